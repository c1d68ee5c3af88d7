// A pool of fixed-size blocks for one class of parameter record: allocations of exactly that size take
// the most recently freed block, or a new one; blocks go back to the pool, never to the heap, while the
// pool lives. Other sizes come from the heap.
//
// Every pointer handed out, pooled or not, sits right after a header whose last 32-bit word is the
// block's index in the block list (kNotPooled for heap blocks), so Free can tell the two kinds apart by
// reading only memory that belongs to the allocation. The header keeps the heap's alignment.
//
// A pool is used by one thread at a time and must outlive every record it handed out; its destruction
// gives all blocks back to the heap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Utilities/Storage/ArrayBuffer.h"

namespace VL {

// The pool of blocks of one size, growing its two lists Grow entries at a time.
template <uint32_t Grow>
class ReusePool {
 public:
  // A block: header, then room for one record.
  struct Buf;
  static constexpr size_t kHeader = alignof(std::max_align_t);
  static constexpr uint32_t kNotPooled = 0xFFFFFFFF;

  explicit ReusePool(size_t blockSize);
  ~ReusePool();
  ReusePool(const ReusePool&) = delete;
  ReusePool& operator=(const ReusePool&) = delete;

  // The room of a block for a request of the pool's size, else a heap block with the same header.
  // Throws the out-of-memory exception when the heap has nothing.
  void* Allocate(size_t size);
  // Gives back a pointer from Allocate (null is ignored).
  void Free(void* pointer);

  uint32_t GetBlockCount() const { return static_cast<uint32_t>(blocks_.GetCount()); }
  uint32_t GetFreeCount() const { return static_cast<uint32_t>(freeIndices_.GetCount()); }

 private:
  size_t blockSize_;
  ArrayBuffer<Buf*, Grow, 1600, 1, 8, &GetSystemAllocator> blocks_;
  ArrayBuffer<unsigned int, Grow, 1600, 1, 8, &GetSystemAllocator> freeIndices_;
};

extern template class ReusePool<4>;

// The pool of the records of class P, one process-wide object per class.
template <class P, uint32_t Grow>
class ReuseAllocator : public ReusePool<Grow> {
 public:
  using Buf = typename ReusePool<Grow>::Buf;
  ReuseAllocator() : ReusePool<Grow>(sizeof(P)) {}
};

}  // namespace VL
