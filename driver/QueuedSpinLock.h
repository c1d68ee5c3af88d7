// Holds an in-stack queued spin lock for a scope: the caller runs at DISPATCH_LEVEL until it ends.
#pragma once

#include <ntddk.h>

class QueuedSpinLock {
 public:
  explicit QueuedSpinLock(PKSPIN_LOCK lock) { KeAcquireInStackQueuedSpinLock(lock, &handle_); }
  ~QueuedSpinLock() { KeReleaseInStackQueuedSpinLock(&handle_); }
  QueuedSpinLock(const QueuedSpinLock&) = delete;
  QueuedSpinLock& operator=(const QueuedSpinLock&) = delete;

 private:
  KLOCK_QUEUE_HANDLE handle_;
};
