/*
 * Defines the core's own process objects: the shared empty strings and two critical sections. Each
 * is a function-level ProcessObject static of its accessor. The VL_BUILD_PROCESS_OBJECT lines at
 * the end register each accessor with its row, so the run-time builds the object at that row
 * before main, or earlier if some code calls the accessor first.
 */
#include "Utilities/ProcessObjects.h"

#include "Utilities/ProcessObject.h"

namespace VL {
namespace {

struct EmptyStrings {
  StringT<char, WCHAR> narrow;
  StringT<WCHAR, char> wide;
};

class CriticalSection {
 public:
  // The section is initialised and deleted with the object, so the lock lives exactly as long as
  // its row.
  CriticalSection() { InitializeCriticalSection(&section_); }
  ~CriticalSection() { DeleteCriticalSection(&section_); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  CRITICAL_SECTION* Get() { return &section_; }

 private:
  CRITICAL_SECTION section_;
};

EmptyStrings& GetEmptyStrings() {
  static ProcessObject<EmptyStrings> strings(ProcessObjectRow::kEmptyStrings);
  return *strings;
}

}  // namespace

const StringT<char, WCHAR>& GetEmptyNarrowString() { return GetEmptyStrings().narrow; }
const StringT<WCHAR, char>& GetEmptyWideString() { return GetEmptyStrings().wide; }

CRITICAL_SECTION* GetNotificationPoolLock() {
  static ProcessObject<CriticalSection> lock(ProcessObjectRow::kNotificationPoolLock);
  return lock->Get();
}

CRITICAL_SECTION* GetNotificationQueueLock() {
  static ProcessObject<CriticalSection> lock(ProcessObjectRow::kNotificationQueueLock);
  return lock->Get();
}

// Registering accessors rather than objects means an earlier call builds the object at that
// moment, and this builder then only finds it already built.
VL_BUILD_PROCESS_OBJECT(kEmptyStrings, GetEmptyStrings);
VL_BUILD_PROCESS_OBJECT(kNotificationPoolLock, GetNotificationPoolLock);
VL_BUILD_PROCESS_OBJECT(kNotificationQueueLock, GetNotificationQueueLock);

}  // namespace VL
