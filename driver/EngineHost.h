// What the USB audio engine asks of the hardware model that embeds it: whether the clock follows an
// external source, the clock state, and the device whose lifetime the engine's work items and the
// transport's requests hold. The hardware model implements it; the engine sees only this.
#pragma once

#include <ntddk.h>

#include "ClockRecords.h"

class DeviceLifetime;

class EngineHost {
 public:
  virtual bool ModelIsExternalSync() = 0;
  virtual NTSTATUS ModelGetClockState(ClockState* clock) = 0;
  // The device the model belongs to; null for a model without one.
  virtual DeviceLifetime* ModelLifetime() = 0;

 protected:
  ~EngineHost() = default;
};
