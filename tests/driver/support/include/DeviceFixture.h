// A device context with only its state, remove lock and functional device object: enough for the parts
// that run work on behalf of a device (timers, the hardware model's poll, the USB engine's work items)
// without the device stack.
#pragma once

#include <DeviceContext.h>

class BareDevice {
 public:
  // `functionalDevice`: a device object of the test's own (one attached to a device stack, for parts that
  // send requests down); null gives a detached one of the fixture's.
  explicit BareDevice(PDEVICE_OBJECT functionalDevice = nullptr);
  ~BareDevice();
  BareDevice(const BareDevice&) = delete;
  BareDevice& operator=(const BareDevice&) = delete;

  DeviceContext* context() { return context_; }
  void SetState(LONG state) { context_->state = state; }
  // References held on the remove lock.
  LONG RemoveLockHeld() const { return context_->removeLock.Common.IoCount - 1; }

 private:
  DEVICE_OBJECT functionalDevice_{};
  DeviceContext* context_;
  alignas(DeviceContext) unsigned char storage_[sizeof(DeviceContext)];
};

// Manual clock: moves time to the next whole second, so the timers' clock-interrupt grid lines up with it.
void AlignClockToSecond();
