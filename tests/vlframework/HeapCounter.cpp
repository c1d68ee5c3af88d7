#include "HeapCounter.h"

#include <cstddef>

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
}

namespace {
thread_local int tAllocations = 0;
}

extern "C" {
void* __wrap_malloc(size_t size) {
  ++tAllocations;
  return __real_malloc(size);
}
void* __wrap_calloc(size_t count, size_t size) {
  ++tAllocations;
  return __real_calloc(count, size);
}
void* __wrap_realloc(void* block, size_t size) {
  ++tAllocations;
  return __real_realloc(block, size);
}
}

namespace test {

HeapCounter::HeapCounter() : start_(tAllocations) {}
HeapCounter::~HeapCounter() = default;
int HeapCounter::Allocations() const { return tAllocations - start_; }

}  // namespace test
