// A growable byte buffer whose contents are seen as P (char* for text and bytes, the element pointer type
// for arrays). Grow is the capacity granularity in bytes, Slack the unused bytes a shrinking Resize
// tolerates (see BufferCore); Allocator is asked for the allocator at every call.
#pragma once

#include <type_traits>

#include "Utilities/Storage/BufferCore.h"

namespace VL {

template <uint32_t Grow, uint32_t Slack, class P, IAllocator* (*Allocator)()>
class BufferT : public BufferCore {
  static_assert(Grow > 0 && std::is_pointer_v<P>);

 public:
  BufferT() = default;
  // A buffer of `size` bytes; a larger `capacity` is reserved only while the shrink rule allows it.
  BufferT(uint32_t size, uint32_t capacity, bool zeroFill) { Construct(size, capacity, zeroFill, Instance()); }
  virtual ~BufferT() { FreeWith(Allocator()); }

  uint32_t Allocate(uint32_t size) override { return AllocateWith(size, Instance()); }
  uint32_t Resize(uint32_t size) override { return ResizeWith(size, Instance()); }

  P Data() const { return static_cast<P>(GetData()); }

 private:
  static Policy Instance() { return Policy{Grow, Slack, Allocator()}; }
};

}  // namespace VL
