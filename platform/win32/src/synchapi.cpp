#include <sim/Fatal.h>
#include <windows.h>

namespace {

constexpr DWORD kInitialised = 0x53454354;  // "SECT"
constexpr int kSpins = 200;

// A section used before initialisation or after deletion: a programming error that must not pass silently.
void CheckInitialised(LPCRITICAL_SECTION section, const char* call) {
  if (__atomic_load_n(&section->Initialised, __ATOMIC_RELAXED) != kInitialised)
    sim::Fatal("%s: section not initialised or deleted", call);
}

DWORD Owner(LPCRITICAL_SECTION section) { return __atomic_load_n(&section->OwningThread, __ATOMIC_RELAXED); }

// The caller holds the section now (by the count or by the event's hand-over).
void Entered(LPCRITICAL_SECTION section, DWORD self) {
  __atomic_store_n(&section->OwningThread, self, __ATOMIC_RELAXED);
  section->RecursionCount = 1;
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
  section->LockCount = 0;
  section->RecursionCount = 0;
  section->OwningThread = 0;
  sim::InitializeEvent(&section->LockEvent, sim::DispatcherType::SynchronizationEvent, false);
  __atomic_store_n(&section->Initialised, kInitialised, __ATOMIC_RELEASE);
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
  CheckInitialised(section, "EnterCriticalSection");
  const DWORD self = GetCurrentThreadId();
  if (Owner(section) == self) {
    ++section->RecursionCount;
    return;
  }
  // A section is mostly held for a moment: a short spin spares the wait's round trip through the dispatcher.
  for (int spin = 0; spin < kSpins; ++spin) {
    LONG free = 0;
    if (__atomic_compare_exchange_n(&section->LockCount, &free, 1, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
      Entered(section, self);
      return;
    }
    __builtin_ia32_pause();
  }
  // Every thread past the first waits for its turn; each leave that finds a waiter hands over exactly one.
  if (__atomic_fetch_add(&section->LockCount, 1, __ATOMIC_ACQ_REL) != 0)
    sim::WaitForObject(&section->LockEvent, sim::kNever);
  Entered(section, self);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  CheckInitialised(section, "TryEnterCriticalSection");
  const DWORD self = GetCurrentThreadId();
  if (Owner(section) == self) {
    ++section->RecursionCount;
    return TRUE;
  }
  LONG free = 0;
  if (!__atomic_compare_exchange_n(&section->LockCount, &free, 1, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED))
    return FALSE;
  Entered(section, self);
  return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
  CheckInitialised(section, "LeaveCriticalSection");
  if (Owner(section) != GetCurrentThreadId())
    sim::Fatal("LeaveCriticalSection: the calling thread does not own the section");
  if (--section->RecursionCount != 0) return;
  __atomic_store_n(&section->OwningThread, 0u, __ATOMIC_RELAXED);
  if (__atomic_fetch_sub(&section->LockCount, 1, __ATOMIC_ACQ_REL) != 1) sim::SetEvent(&section->LockEvent);
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
  CheckInitialised(section, "DeleteCriticalSection");
  if (Owner(section) != 0) sim::Fatal("DeleteCriticalSection: the section is held");
  __atomic_store_n(&section->Initialised, 0u, __ATOMIC_RELAXED);
}
