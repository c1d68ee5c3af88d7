#include <sim/Fatal.h>
#include <windows.h>

#include <cerrno>

namespace {

// A lock call that fails means a section used before initialisation or after deletion: a programming
// error that must not pass silently.
void Check(int error, const char* call) {
  if (error != 0) sim::Fatal("%s failed (error %d): section not initialised or deleted", call, error);
}

DWORD Owner(LPCRITICAL_SECTION section) { return __atomic_load_n(&section->owner, __ATOMIC_RELAXED); }

// Runs with the mutex held.
void Entered(LPCRITICAL_SECTION section, DWORD self) {
  __atomic_store_n(&section->owner, self, __ATOMIC_RELAXED);
  ++section->recursion;
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  Check(pthread_mutex_init(&section->mutex, &attributes), "InitializeCriticalSection");
  pthread_mutexattr_destroy(&attributes);
  section->owner = 0;
  section->recursion = 0;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
  Check(pthread_mutex_lock(&section->mutex), "EnterCriticalSection");
  Entered(section, GetCurrentThreadId());
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  int error = pthread_mutex_trylock(&section->mutex);
  if (error == EBUSY) return FALSE;
  Check(error, "TryEnterCriticalSection");
  Entered(section, GetCurrentThreadId());
  return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
  // Checked before the host mutex sees it, so the fault reads the same in every build.
  if (Owner(section) != GetCurrentThreadId())
    sim::Fatal("LeaveCriticalSection: the calling thread does not own the section");
  if (--section->recursion == 0) __atomic_store_n(&section->owner, 0u, __ATOMIC_RELAXED);
  Check(pthread_mutex_unlock(&section->mutex), "LeaveCriticalSection");
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
  if (Owner(section) != 0) sim::Fatal("DeleteCriticalSection: the section is held");
  Check(pthread_mutex_destroy(&section->mutex), "DeleteCriticalSection");
}
