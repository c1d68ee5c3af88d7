#include "ServerCounts.h"

#include <interlocked.h>

namespace {

LONG g_activeObjects = 0;
// Interlocked like the object count: factories of one process may be used from different threads.
LONG g_locks = 0;

}  // namespace

void ServerCounts::ObjectCreated() { InterlockedIncrement(&g_activeObjects); }

void ServerCounts::ObjectDestroyed() { InterlockedDecrement(&g_activeObjects); }

void ServerCounts::LockServer(BOOL lock) {
  if (lock)
    InterlockedIncrement(&g_locks);
  else
    InterlockedDecrement(&g_locks);
}

bool ServerCounts::CanUnload() {
  return __atomic_load_n(&g_locks, __ATOMIC_SEQ_CST) <= 0 && __atomic_load_n(&g_activeObjects, __ATOMIC_SEQ_CST) == 0;
}
