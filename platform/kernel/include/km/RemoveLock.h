// Remove locks: a count of the work in flight on a device (requests, timers, work items, transfers) that
// removal waits to drain. IoReleaseRemoveLockAndWaitEx marks the lock removed, so every later acquire answers
// STATUS_DELETE_PENDING, then waits until every holder has released.
//
// The verifier follows each lock's holders by tag: releasing more often than acquired, releasing with a tag
// that holds nothing (after removal too), using a lock never initialized and passing the high-water mark
// are failures naming the call.
#pragma once

#include <km/Sync.h>

typedef struct _IO_REMOVE_LOCK_COMMON_BLOCK {
  BOOLEAN Removed;
  BOOLEAN Reserved[3];
  volatile LONG IoCount;  // 1 + the acquisitions held, until removal drops the 1
  KEVENT RemoveEvent;
} IO_REMOVE_LOCK_COMMON_BLOCK;

typedef struct _IO_REMOVE_LOCK {
  IO_REMOVE_LOCK_COMMON_BLOCK Common;
} IO_REMOVE_LOCK, *PIO_REMOVE_LOCK;

// Any IRQL up to DISPATCH_LEVEL, except the wait (passive level). Tag identifies a holder (often the IRP);
// null is a tag like any other. AllocateTag, MaxLockedMinutes, HighWatermark and RemlockSize are accepted
// and, apart from a high-water mark the holders may not pass (verifier), not used.
VOID IoInitializeRemoveLockEx(PIO_REMOVE_LOCK Lock, ULONG AllocateTag, ULONG MaxLockedMinutes, ULONG HighWatermark,
                              ULONG RemlockSize);
NTSTATUS IoAcquireRemoveLockEx(PIO_REMOVE_LOCK RemoveLock, PVOID Tag, PCSTR File, ULONG Line, ULONG RemlockSize);
VOID IoReleaseRemoveLockEx(PIO_REMOVE_LOCK RemoveLock, PVOID Tag, ULONG RemlockSize);
// The caller holds one acquisition under Tag, which this releases along with the lock's own count.
VOID IoReleaseRemoveLockAndWaitEx(PIO_REMOVE_LOCK RemoveLock, PVOID Tag, ULONG RemlockSize);

#define IoInitializeRemoveLock(Lock, Tag, Maxmin, HighWater) \
  IoInitializeRemoveLockEx(Lock, Tag, Maxmin, HighWater, sizeof(IO_REMOVE_LOCK))
#define IoAcquireRemoveLock(RemoveLock, Tag) \
  IoAcquireRemoveLockEx(RemoveLock, Tag, __FILE__, __LINE__, sizeof(IO_REMOVE_LOCK))
#define IoReleaseRemoveLock(RemoveLock, Tag) IoReleaseRemoveLockEx(RemoveLock, Tag, sizeof(IO_REMOVE_LOCK))
#define IoReleaseRemoveLockAndWait(RemoveLock, Tag) \
  IoReleaseRemoveLockAndWaitEx(RemoveLock, Tag, sizeof(IO_REMOVE_LOCK))
