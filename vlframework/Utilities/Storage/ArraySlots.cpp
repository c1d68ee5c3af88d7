#include "Utilities/Storage/ArraySlots.h"

#include <cstring>

#include "Utilities/Exception.h"

namespace VL {

// Size checks and gap moves shared by the byte-buffer arrays. Counts are multiplied and added in
// 64 bits, so an overflowing total throws out-of-memory instead of wrapping.
uint32_t ArrayBytes(uint64_t count, size_t size) {
  // 2^30 elements of 8 bytes make 2^33 bytes, past UINT32_MAX, and throw.
  uint64_t bytes = count * size;
  if (bytes > UINT32_MAX) ThrowOutOfMemory();
  return static_cast<uint32_t>(bytes);
}

uint32_t GrownCount(uint32_t count, uint32_t added) {
  uint64_t total = uint64_t{count} + added;
  // The cap at 0x7FFFFFFF keeps counts returnable as non-negative int results.
  if (total > 0x7FFFFFFF) ThrowOutOfMemory();
  return static_cast<uint32_t>(total);
}

void OpenArrayGap(void* data, size_t size, uint32_t index, uint32_t oldCount, uint32_t added) {
  char* at = static_cast<char*>(data) + size_t{index} * size;
  // memmove is used because the source and target overlap. When index equals oldCount nothing
  // moves, and only the zeroing happens.
  if (oldCount > index) std::memmove(at + size_t{added} * size, at, size_t{oldCount - index} * size);
  std::memset(at, 0, size_t{added} * size);
}

void CloseArrayGap(void* data, size_t size, uint32_t index, uint32_t removed, uint32_t oldCount) {
  uint32_t tail = oldCount - index - removed;
  if (tail == 0) return;
  char* at = static_cast<char*>(data) + size_t{index} * size;
  std::memmove(at, at + size_t{removed} * size, size_t{tail} * size);
}

}  // namespace VL
