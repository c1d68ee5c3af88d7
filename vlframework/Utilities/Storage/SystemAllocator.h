// The one process allocator: the C run-time heap.
#pragma once

#include "Utilities/Storage/IAllocator.h"

namespace VL {

class SystemAllocator final : public IAllocator {
 public:
  void* Malloc(uint32_t size) override;
  void* Calloc(uint32_t count, uint32_t size) override;
  void* Realloc(void* block, uint32_t size) override;
  void Free(void* block) override;
};

// The process's SystemAllocator; it has no state, so it is safe from any thread.
IAllocator* GetSystemAllocator();

}  // namespace VL
