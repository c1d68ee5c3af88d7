/*
 * Defines how LBufferT objects are created and copied, and compiles the string and byte instances
 * here so other files link to them through the extern declarations.
 */
#include "Utilities/Storage/LBufferT.h"

#include <algorithm>
#include <cstring>

namespace VL {

template <uint32_t Grow, uint32_t Slack, class P, IAllocator* (*Allocator)()>
LBufferT<Grow, Slack, P, Allocator>::LBufferT(uint32_t size, uint32_t capacity, bool zeroFill)
    : BufferT<Grow, Slack, P, Allocator>(size, capacity, zeroFill) {}

template <uint32_t Grow, uint32_t Slack, class P, IAllocator* (*Allocator)()>
LBufferT<Grow, Slack, P, Allocator>::~LBufferT() = default;

template <uint32_t Grow, uint32_t Slack, class P, IAllocator* (*Allocator)()>
RCPtr<LIBuffer> LBufferT<Grow, Slack, P, Allocator>::Create(uint32_t size, uint32_t capacity, bool zeroFill) {
  return RCPtr<LIBuffer>(new LBufferT(size, capacity, zeroFill));
}

template <uint32_t Grow, uint32_t Slack, class P, IAllocator* (*Allocator)()>
RCPtr<LRefCountedObject> LBufferT<Grow, Slack, P, Allocator>::CreateCopy() const {
  uint32_t size = this->GetSize();
  // Capacity 0 and no zero fill, since the copy overwrites every byte.
  RCPtr<LIBuffer> copy = Create(size, 0, false);
  if (size) std::memcpy(copy->GetData(), this->GetData(), size);
  return RCPtr<LRefCountedObject>(copy);
}

template <uint32_t Grow, uint32_t Slack, class P, IAllocator* (*Allocator)()>
RCPtr<LIBuffer> LBufferT<Grow, Slack, P, Allocator>::CopyRange(uint32_t size, uint32_t offset) const {
  // Zero filled so bytes past this buffer's end read as zero: offset 10 and size 8 from a 14-byte
  // buffer copy 4 bytes and leave 4 zeros.
  RCPtr<LIBuffer> copy = Create(size, 0, true);
  uint32_t available = this->GetSize();
  // An offset at or past the end copies nothing, giving an all-zero buffer.
  if (offset < available) {
    uint32_t bytes = std::min(size, available - offset);
    if (bytes) std::memcpy(copy->GetData(), static_cast<const char*>(this->GetData()) + offset, bytes);
  }
  return copy;
}

template class LBufferT<1, 128, char*, &GetSystemAllocator>;
template class LBufferT<1, 0, char*, &GetSystemAllocator>;

}  // namespace VL
