// What the device context asks of the kernel-streaming side that publishes its filters: the filter factories
// built for the device's configuration once it starts, and the wave factories again whenever the model
// applies a new audio configuration. The filter factory set implements it; the device sees only this.
#pragma once

#include <ntddk.h>

class DeviceContext;

class DeviceFilters {
 public:
  // Passive level: the wave and MIDI factories for the device's current configurations.
  virtual VOID RebuildAll(DeviceContext* context) = 0;
  // Any level (deferred to a work item above passive level): the wave factories only.
  virtual VOID RebuildWave(DeviceContext* context) = 0;

 protected:
  ~DeviceFilters() = default;
};
