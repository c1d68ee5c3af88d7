// Block moves shared by the arrays that keep their elements as raw bytes in a buffer (ArrayBuffer and
// the arrays of references): elements are moved with memmove and never constructed or destroyed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VL {

// Bytes of `count` elements of `size` bytes; a total past 4 GiB throws the out-of-memory exception.
uint32_t ArrayBytes(uint64_t count, size_t size);

// count + added, which must stay within an array's largest count (else the out-of-memory exception).
uint32_t GrownCount(uint32_t count, uint32_t added);

// In storage that already has room for oldCount + added elements: moves [index, oldCount) up by
// `added` and zeroes the `added` elements at index.
void OpenArrayGap(void* data, size_t size, uint32_t index, uint32_t oldCount, uint32_t added);

// Moves [index + removed, oldCount) down to index; the storage is shrunk by the caller.
void CloseArrayGap(void* data, size_t size, uint32_t index, uint32_t removed, uint32_t oldCount);

}  // namespace VL
