// Holds a kernel mutex for a scope (passive level; a mutex is recursive for its holder).
#pragma once

#include <ntddk.h>

class MutexHold {
 public:
  explicit MutexHold(PKMUTEX mutex) : mutex_(mutex) { KeWaitForSingleObject(mutex_, Executive, KernelMode, FALSE, nullptr); }
  ~MutexHold() { KeReleaseMutex(mutex_, FALSE); }
  MutexHold(const MutexHold&) = delete;
  MutexHold& operator=(const MutexHold&) = delete;

 private:
  PKMUTEX mutex_;
};
