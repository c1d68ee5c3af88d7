// A control mutex of the object tree (the device's, a filter's): a kernel mutex that knows its owner, so
// calls that need it held can check, and so the device can tidy up when the last hold ends.
#pragma once

#include <wdm.h>

#include <atomic>

namespace ks {

class ControlMutex {
 public:
  ControlMutex();
  ControlMutex(const ControlMutex&) = delete;
  ControlMutex& operator=(const ControlMutex&) = delete;

  // Passive level; recursive for its owner.
  void Acquire();
  // Answers whether this ended the owner's last hold.
  bool Release();
  bool HeldByCurrentThread() const;

 private:
  KMUTEX mutex_;
  std::atomic<const void*> owner_{nullptr};
  ULONG depth_ = 0;  // changed only by the owner
};

}  // namespace ks
