// The layer's objects live in non-paged pool under their own tags, so the verifier's accounts cover them.
#pragma once

#include <wdm.h>

#include <new>
#include <utility>

namespace ks {

// Null when pool runs out.
template <typename T, typename... Args>
T* PoolNew(ULONG tag, Args&&... args) {
  static_assert(alignof(T) <= 16);
  void* memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(T), tag);
  return memory ? new (memory) T(std::forward<Args>(args)...) : nullptr;
}

template <typename T>
void PoolDelete(T* object, ULONG tag) {
  if (!object) return;
  object->~T();
  ExFreePoolWithTag(object, tag);
}

}  // namespace ks
