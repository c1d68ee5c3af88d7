// What the USB audio engine asks of the hardware model that embeds it: whether the clock follows an
// external source, the clock state, the device whose lifetime the engine's work items and the transport's
// requests hold, and to offer the rates anew once the device's clock turned out too fast for one. The
// hardware model implements it; the engine sees only this.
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
  // Passive level, the engine's mutex not held: offers only the rates the device carries (the engine's
  // CarriedRates), with a new configuration when they are not the ones offered now. Kept as it is while
  // the engine streams.
  virtual VOID ModelOfferCarriedRates() = 0;

 protected:
  ~EngineHost() = default;
};
