// Where every framework buffer obtains its memory.
#pragma once

#include <cstdint>

namespace VL {

class IAllocator {
 public:
  virtual void* Malloc(uint32_t size) = 0;                   // uninitialised, or null
  virtual void* Calloc(uint32_t count, uint32_t size) = 0;   // zeroed, or null
  virtual void* Realloc(void* block, uint32_t size) = 0;     // moved or resized, or null (block kept)
  virtual void Free(void* block) = 0;                        // block may be null

 protected:
  ~IAllocator() = default;
};

}  // namespace VL
