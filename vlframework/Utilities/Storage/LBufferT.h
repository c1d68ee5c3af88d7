// The reference-counted byte buffer: text of every string, bytes of variants and registry values.
// Objects are created only by Create and live as long as a holder refers to them. Its CreateCopy is the
// copy that copy-on-write makes.
#pragma once

#include "Utilities/Storage/BufferT.h"
#include "Utilities/Storage/LIBuffer.h"
#include "Utilities/Storage/SystemAllocator.h"

namespace VL {

template <uint32_t Grow, uint32_t Slack, class P, IAllocator* (*Allocator)()>
class LBufferT final : public BufferT<Grow, Slack, P, Allocator>, public LIBuffer {
 public:
  // A new buffer of `size` bytes (see BufferT), held once by the result.
  static RCPtr<LIBuffer> Create(uint32_t size, uint32_t capacity, bool zeroFill);

  RCPtr<LRefCountedObject> CreateCopy() const override;
  RCPtr<LIBuffer> CopyRange(uint32_t size, uint32_t offset) const override;

 private:
  LBufferT(uint32_t size, uint32_t capacity, bool zeroFill);
  ~LBufferT() override;
};

// Characters of a string: shrinking by up to 128 bytes keeps the block.
using LStringBuffer = LBufferT<1, 128, char*, &GetSystemAllocator>;
// Raw bytes of a variant or registry value: every change of size reallocates to exactly that size.
using LByteBuffer = LBufferT<1, 0, char*, &GetSystemAllocator>;

extern template class LBufferT<1, 128, char*, &GetSystemAllocator>;
extern template class LBufferT<1, 0, char*, &GetSystemAllocator>;

}  // namespace VL

VL_TYPE_NAME(VL::LStringBuffer, "class VL::LBufferT<1,128,8,char *,&VL::GetSystemAllocator>");
VL_TYPE_NAME(VL::LByteBuffer, "class VL::LBufferT<1,0,8,char *,&VL::GetSystemAllocator>");
