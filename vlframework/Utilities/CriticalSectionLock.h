// Holds a critical section for a scope: entered on construction, left on destruction, also when an
// exception leaves the scope. A null section means the guarded object has no lock (the guard does
// nothing).
#pragma once

#include <synchapi.h>

namespace VL {

class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CRITICAL_SECTION* section) : section_(section) {
    if (section_) EnterCriticalSection(section_);
  }
  ~CriticalSectionLock() {
    if (section_) LeaveCriticalSection(section_);
  }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CRITICAL_SECTION* section_;
};

}  // namespace VL
