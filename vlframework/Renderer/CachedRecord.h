// The part of a drawing record (a polyline, a list of coloured rectangles) that renderer caches key on:
// a handle naming this one record object, and the dirty byte its owner sets whenever it changes the
// record and a caching renderer clears when it rebuilds what it keeps.
//
// Handles come from a process-wide counter, so two records never share one while the counter has not
// passed 2^31 (an address cut to 32 bits could collide); a copy is a new record with a handle of its own.
#pragma once

#include <cstdint>

namespace VL {

class CachedRecord {
 public:
  uint8_t GetDirty() const { return dirty_; }
  void SetDirty(uint8_t dirty) { dirty_ = dirty; }
  // The renderers' side: drawing takes the record as it is, and notes that it has seen the change.
  void ClearDirty() const { dirty_ = 0; }

 protected:
  CachedRecord();
  CachedRecord(const CachedRecord& other);
  // The handle stays: it names this object, not its content.
  CachedRecord& operator=(const CachedRecord& other) {
    dirty_ = other.dirty_;
    return *this;
  }
  ~CachedRecord() = default;

  int Handle() const { return handle_; }

 private:
  int handle_;
  mutable uint8_t dirty_ = 0;
};

}  // namespace VL
