/*
 * Manages one heap block through the allocator handed in with each call's Policy, keeping block_,
 * size_ and capacity_ in step. Capacity is the size rounded up to a multiple of grow. AllocateWith
 * replaces the block without keeping its contents. ResizeWith reallocates only when growing past
 * capacity or when the unused bytes exceed max(slack, grow - 1). Failed allocations throw
 * out-of-memory with the old block still held, and FreeWith clears all three fields.
 */
#include "Utilities/Storage/BufferCore.h"

#include <winerror.h>

#include <algorithm>
#include <cstring>

#include "Utilities/Exception.h"

namespace VL {

namespace {

uint32_t RoundUp(uint32_t size, uint32_t grow) {
  // Rounds up to a multiple of grow in 64 bits: size 10 with grow 4 gives 12.
  uint64_t rounded = (uint64_t{size} + grow - 1) / grow * grow;
  if (rounded > UINT32_MAX) ThrowOutOfMemory();
  return static_cast<uint32_t>(rounded);
}

}  // namespace

void BufferCore::Construct(uint32_t size, uint32_t capacity, bool zeroFill, const Policy& policy) {
  // A block is taken here only when capacity exceeds size; otherwise Resize sizes the buffer.
  if (capacity > size) {
    block_ = policy.allocator->Malloc(capacity);
    if (!block_) ThrowOutOfMemory();
    capacity_ = capacity;
  }
  try {
    Resize(size);
  } catch (...) {
    FreeWith(policy.allocator);  // a buffer whose construction fails is never destroyed
    throw;
  }
  // Only size bytes are zeroed, not the spare capacity.
  if (size != 0 && zeroFill) std::memset(block_, 0, size);
}

uint32_t BufferCore::AllocateWith(uint32_t size, const Policy& policy) {
  if (size == 0) {
    FreeWith(policy.allocator);
    return 0;
  }
  uint32_t capacity = RoundUp(size, policy.grow);
  // When the rounded capacity is unchanged, the old block and its bytes are kept. A different
  // capacity takes a fresh block without copying, unlike ResizeWith.
  if (capacity != capacity_) {
    // Take the new block before giving the old one back, so a failure leaves the buffer whole.
    void* block = policy.allocator->Malloc(capacity);
    if (!block) ThrowOutOfMemory();
    policy.allocator->Free(block_);
    block_ = block;
    capacity_ = capacity;
  }
  size_ = size;
  return size;
}

uint32_t BufferCore::ResizeWith(uint32_t size, const Policy& policy) {
  // A buffer with no block has nothing to keep, so it takes the Allocate path.
  if (capacity_ == 0) return Allocate(size);
  // With grow 8 and slack 0 the limit is 7. Shrinking a 16-byte block to size 9 keeps it, with 7
  // bytes unused, while size 8 reallocates to 8.
  uint32_t limit = std::max(policy.slack, policy.grow - 1);
  if (size > capacity_ || capacity_ - size > limit) {
    uint32_t capacity = RoundUp(size, policy.grow);
    // Only size 0 rounds to 0, and the block is then freed instead of reallocated to nothing.
    if (capacity == 0) {
      FreeWith(policy.allocator);
      return 0;
    }
    void* block = policy.allocator->Realloc(block_, capacity);
    if (!block) ThrowOutOfMemory();  // the old block is still valid and still ours
    block_ = block;
    capacity_ = capacity;
  }
  size_ = size;
  return size;
}

void BufferCore::FreeWith(IAllocator* allocator) {
  if (block_) allocator->Free(block_);
  block_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

HRESULT BufferCore::Fill8(uint8_t value, uint32_t offset, int32_t count) {
  if (offset > size_) return E_INVALIDARG;
  // A negative count fills from offset to the end. The bound check adds in 64 bits, so a large
  // count cannot wrap past it.
  uint64_t bytes = count < 0 ? size_ - offset : uint64_t(count);
  if (offset + bytes > size_) return E_INVALIDARG;
  if (bytes) std::memset(static_cast<char*>(block_) + offset, value, bytes);
  return S_OK;
}

HRESULT BufferCore::Fill16(uint16_t value, uint32_t offset, int32_t count) {
  if (offset > size_) return E_INVALIDARG;
  // A negative count takes only whole 2-byte units: 7 bytes from offset 0 give 3 units, and the
  // odd byte is left as it was.
  uint64_t units = count < 0 ? (size_ - offset) / 2 : uint64_t(count);
  if (offset + 2 * units > size_) return E_INVALIDARG;
  // The offset need not be even: write each unit bytewise.
  char* target = static_cast<char*>(block_) + offset;
  for (uint64_t i = 0; i < units; ++i) std::memcpy(target + 2 * i, &value, 2);
  return S_OK;
}

}  // namespace VL
