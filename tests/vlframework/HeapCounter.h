// Counts the heap calls (C and C++) made by this test program's own code and the framework it links (the
// executable is linked with --wrap for malloc, calloc and realloc), and the bytes they asked for, so tests
// can tell whether an operation allocated, and how much. Under clang's thread sanitizer only the C heap
// calls are counted (HeapCounter.cpp).
#pragma once

#include <cstddef>

namespace test {

class HeapCounter {
 public:
  HeapCounter();
  ~HeapCounter();
  HeapCounter(const HeapCounter&) = delete;
  HeapCounter& operator=(const HeapCounter&) = delete;

  // Allocations (malloc, calloc, realloc) since construction, on this thread.
  int Allocations() const;
  // The bytes those calls asked for (a realloc counts its whole new size).
  size_t Bytes() const;

 private:
  int start_;
  size_t startBytes_;
};

}  // namespace test
