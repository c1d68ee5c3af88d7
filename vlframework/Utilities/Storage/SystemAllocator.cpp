/*
 * Implements the allocator interface by passing each call straight to the matching C run-time heap
 * function.
 */
#include "Utilities/Storage/SystemAllocator.h"

#include <cstdlib>

namespace VL {

void* SystemAllocator::Malloc(uint32_t size) { return std::malloc(size); }
void* SystemAllocator::Calloc(uint32_t count, uint32_t size) { return std::calloc(count, size); }
void* SystemAllocator::Realloc(void* block, uint32_t size) { return std::realloc(block, size); }
void SystemAllocator::Free(void* block) { std::free(block); }

IAllocator* GetSystemAllocator() {
  // Built on the first call; every call after that returns this same object's address.
  static SystemAllocator allocator;
  return &allocator;
}

}  // namespace VL
