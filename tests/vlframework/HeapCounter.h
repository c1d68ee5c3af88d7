// Counts the heap calls (C and C++) made by this test program's own code and the framework it links (the
// executable is linked with --wrap for malloc, calloc and realloc), so tests can tell whether an
// operation allocated. Under clang's thread sanitizer only the C heap calls are counted (HeapCounter.cpp).
#pragma once

namespace test {

class HeapCounter {
 public:
  HeapCounter();
  ~HeapCounter();
  HeapCounter(const HeapCounter&) = delete;
  HeapCounter& operator=(const HeapCounter&) = delete;

  // Allocations (malloc, calloc, realloc) since construction, on this thread.
  int Allocations() const;

 private:
  int start_;
};

}  // namespace test
