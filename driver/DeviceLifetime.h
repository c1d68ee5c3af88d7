// What work done on a device's behalf needs of the device: whether it is started, a reference of its remove
// lock while the work is armed, queued or running, and the device object work items are allocated on. The
// device context implements it; timers and the engine's work items see only this.
#pragma once

#include <ntddk.h>

// Reasons the device passes when it closes the hardware model (and with it the engine).
enum ModelCloseReason : ULONG {
  ModelCloseStartFailed = 0,
  ModelCloseStop = 5,
  ModelCloseSurpriseRemoval = 6,
  ModelClosePowerDown = 8,
};

class DeviceLifetime {
 public:
  // Work runs for the device only while this holds. Any level.
  virtual bool IsStarted() const = 0;
  // One reference of the device's remove lock; true only when it was granted. Up to DISPATCH_LEVEL.
  virtual bool AcquireLifetime() = 0;
  virtual VOID ReleaseLifetime() = 0;
  // The device's functional device object, or null.
  virtual PDEVICE_OBJECT FunctionalDevice() const = 0;
  // The remove lock itself, for a part that hands it on (the transport's requests hold it).
  virtual PIO_REMOVE_LOCK RemoveLock() = 0;

 protected:
  ~DeviceLifetime() = default;
};
