#include <synchapi.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// A lock call that fails means a section used before initialisation or after deletion, or left by a
// thread that does not own it: a programming error that must not pass silently.
void Check(int error, const char* call) {
  if (error == 0) return;
  std::fprintf(stderr, "%s failed (error %d): section not initialised, deleted or not owned\n", call, error);
  std::abort();
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // Error checking comes with the recursive kind: unlocking a section the thread does not own fails.
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  Check(pthread_mutex_init(&section->mutex, &attributes), "InitializeCriticalSection");
  pthread_mutexattr_destroy(&attributes);
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
  Check(pthread_mutex_lock(&section->mutex), "EnterCriticalSection");
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  int error = pthread_mutex_trylock(&section->mutex);
  if (error == EBUSY) return FALSE;
  Check(error, "TryEnterCriticalSection");
  return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
  Check(pthread_mutex_unlock(&section->mutex), "LeaveCriticalSection");
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
  Check(pthread_mutex_destroy(&section->mutex), "DeleteCriticalSection");
}
