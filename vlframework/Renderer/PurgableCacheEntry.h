// One entry of a PurgableObjectCache: the key's id, the cached object (one reference, null when empty),
// the cache clock at its last use and how often it was used since it was last cleared.
#pragma once

#include <cstdint>

#include "ObjectBase/ConstRCPtr.h"

namespace VL {

template <class T, class Id>
class PurgableCacheEntry {
 public:
  PurgableCacheEntry() = default;
  PurgableCacheEntry(const PurgableCacheEntry&) = delete;
  PurgableCacheEntry& operator=(const PurgableCacheEntry&) = delete;
  virtual ~PurgableCacheEntry() = default;

  virtual bool IsEmpty() const { return !object; }
  // Releases the object; the id stays.
  void Clear() {
    lastUse = 0;
    useCount = 0;
    object = nullptr;
  }

  Id id{};
  ConstRCPtr<T> object;
  uint32_t lastUse = 0;
  uint32_t useCount = 0;
};

}  // namespace VL
