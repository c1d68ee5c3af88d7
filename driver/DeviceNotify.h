// What the hardware model reports upward to its device: the device context implements it.
#pragma once

#include <winnt.h>

#include "ClockRecords.h"

class DeviceNotify {
 public:
  // Event set A on every open control filter. The arguments describe the new clock state; the device does
  // not use them. A null clock means the status was re-measured without a state change.
  virtual void NotifyControlChanged(const ClockState* clock, LONG clockStatus, ULONG rate) = 0;
  // The model applied a new audio configuration: rebuild the wave filter factories.
  virtual void OnAudioConfigurationChanged() = 0;
  // The model was opened (start, power-up): event set C on every open control filter.
  virtual void NotifyDeviceOpened() = 0;

 protected:
  ~DeviceNotify() = default;
};
