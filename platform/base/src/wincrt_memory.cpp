/*
 * Provides aligned allocation on top of posix_memalign. An alignment that is not a power of two
 * fails with EINVAL, a zero size is allocated as one byte, and blocks are released through free.
 */
#include <wincrt.h>

void* _aligned_malloc(size_t size, size_t alignment) {
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
    errno = EINVAL;
    return nullptr;
  }
  // posix_memalign wants at least a pointer's alignment.
  if (alignment < sizeof(void*)) alignment = sizeof(void*);
  void* block = nullptr;
  int error = posix_memalign(&block, alignment, size != 0 ? size : 1);
  if (error != 0) {
    errno = error;
    return nullptr;
  }
  return block;
}

void _aligned_free(void* block) { free(block); }
