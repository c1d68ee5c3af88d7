/*
 * Implements the block pool. Each block is one malloc'd piece: a header whose last 32-bit word
 * holds the block's index in the block list, followed by the room handed out. Allocate takes the
 * most recently freed index before it creates a new block, and requests of any other size get a
 * heap block marked kNotPooled. Free pushes a pooled block's index back onto the free list and
 * gives a heap block straight back to the heap. Only ReusePool<4> is built here.
 */
#include "Utilities/Storage/ReuseAllocator.h"

#include <cstdlib>
#include <cstring>

#include "Utilities/Exception.h"

namespace VL {

template <uint32_t Grow>
struct ReusePool<Grow>::Buf {
  alignas(kHeader) unsigned char header[kHeader];  // the index is in the last 4 bytes

  void* Room() { return header + kHeader; }
  static Buf* Of(void* room) { return reinterpret_cast<Buf*>(static_cast<unsigned char*>(room) - kHeader); }
  uint32_t Index() const {
    uint32_t index;
    std::memcpy(&index, header + kHeader - sizeof index, sizeof index);
    return index;
  }
  void SetIndex(uint32_t index) { std::memcpy(header + kHeader - sizeof index, &index, sizeof index); }

  static Buf* Create(size_t size, uint32_t index) {
    // This check keeps kHeader + size from wrapping past SIZE_MAX before the malloc.
    if (size > SIZE_MAX - kHeader) ThrowOutOfMemory();
    void* block = std::malloc(kHeader + size);
    if (!block) ThrowOutOfMemory();
    Buf* buf = static_cast<Buf*>(block);
    buf->SetIndex(index);
    return buf;
  }
};

template <uint32_t Grow>
ReusePool<Grow>::ReusePool(size_t blockSize) : blockSize_(blockSize), blocks_(1), freeIndices_(1) {
  // Reserve the lists' first storage, so the first records cost no list growth.
  blocks_.SetCount(0);
  freeIndices_.SetCount(0);
}

template <uint32_t Grow>
ReusePool<Grow>::~ReusePool() {
  for (int i = 0; i < blocks_.GetCount(); ++i) std::free(blocks_[static_cast<uint32_t>(i)]);
}

template <uint32_t Grow>
void* ReusePool<Grow>::Allocate(size_t size) {
  if (size != blockSize_) return Buf::Create(size, kNotPooled)->Room();
  uint32_t spare = GetFreeCount();
  if (spare != 0) {
    // The free list works as a stack, so the most recently freed index is taken first.
    uint32_t index = freeIndices_[spare - 1];
    freeIndices_.SetCount(spare - 1);
    return blocks_[index]->Room();
  }
  uint32_t index = GetBlockCount();
  Buf* buf = Buf::Create(blockSize_, index);
  // If recording the new block throws, the block is freed before the exception goes on, so it does
  // not leak.
  try {
    blocks_.Add(buf);
  } catch (...) {
    std::free(buf);
    throw;
  }
  return buf->Room();
}

template <uint32_t Grow>
void ReusePool<Grow>::Free(void* pointer) {
  if (!pointer) return;
  Buf* buf = Buf::Of(pointer);
  uint32_t index = buf->Index();
  // A block counts as pooled only if its index is in range and the list entry at that index is
  // this very block. A heap block (kNotPooled) falls through to std::free.
  if (index < GetBlockCount() && blocks_[index] == buf) {
    uint32_t spare = GetFreeCount();
    freeIndices_.SetCount(spare + 1);
    freeIndices_[spare] = index;
    return;
  }
  std::free(buf);
}

template class ReusePool<4>;

}  // namespace VL
