#include "HeapCounter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
}

namespace {
thread_local int tAllocations = 0;
thread_local size_t tBytes = 0;
}

extern "C" {
void* __wrap_malloc(size_t size) {
  ++tAllocations;
  tBytes += size;
  return __real_malloc(size);
}
void* __wrap_calloc(size_t count, size_t size) {
  ++tAllocations;
  tBytes += count * size;
  return __real_calloc(count, size);
}
void* __wrap_realloc(void* block, size_t size) {
  ++tAllocations;
  tBytes += size;
  return __real_realloc(block, size);
}
}

// The C++ heap as well: the run-time's own operator new calls malloc inside the shared library, where the
// wrapping does not reach. Every plain form is replaced together, so each new meets its own delete (the
// aligned forms stay the run-time's, in pairs). clang's thread sanitizer links its own operator new and
// delete into the program, not as replaceable (weak) ones, so there only the C heap calls are counted: its
// builds run the programs for their races, the other builds check the counts.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VL_HEAP_COUNTER_KEEPS_RUNTIME_NEW 1
#endif
#endif
#ifndef VL_HEAP_COUNTER_KEEPS_RUNTIME_NEW
void* operator new(size_t size) {
  if (void* block = malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return malloc(size == 0 ? 1 : size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return malloc(size == 0 ? 1 : size); }
void operator delete(void* block) noexcept { free(block); }
void operator delete[](void* block) noexcept { free(block); }
void operator delete(void* block, size_t) noexcept { free(block); }
void operator delete[](void* block, size_t) noexcept { free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { free(block); }
#endif

namespace test {

HeapCounter::HeapCounter() : start_(tAllocations), startBytes_(tBytes) {}
HeapCounter::~HeapCounter() = default;
int HeapCounter::Allocations() const { return tAllocations - start_; }
size_t HeapCounter::Bytes() const { return tBytes - startBytes_; }

}  // namespace test
