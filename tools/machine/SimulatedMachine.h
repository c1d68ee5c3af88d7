// The simulated machine with the product installed: the driver loaded through the PnP manager as the
// installer would leave it, and the emulated interface plugged into the bus port, added and started. What
// the main job and the end-to-end tests build on. No kernel type shows here: user-mode code includes it.
#pragma once

#include <hardware/EmulatedInterface.h>

#include <cstdint>
#include <memory>

namespace sim::usb {
class UsbBus;
}

namespace machine {

class SimulatedMachine {
 public:
  explicit SimulatedMachine(const hw::InterfaceOptions& options = hw::InterfaceOptions{});
  // Unloads if the owner did not.
  ~SimulatedMachine();
  SimulatedMachine(const SimulatedMachine&) = delete;
  SimulatedMachine& operator=(const SimulatedMachine&) = delete;

  // The device was added and started.
  bool Ready() const { return ready_; }
  // Lets the machine's queues run dry, removes the device and unloads the driver: true when the driver left
  // no pool behind, by tag.
  bool Unload();

  hw::EmulatedInterface& Interface() { return *interface_; }
  sim::usb::UsbBus& Bus() { return *bus_; }
  // The top of the device's stack (a DEVICE_OBJECT), for kernel-side tests.
  void* TopDevice();
  // Blocks of pool the driver holds under `tag` now.
  uint64_t PoolBlocks(uint32_t tag) const;

 private:
  void* driver_ = nullptr;
  std::unique_ptr<hw::EmulatedInterface> interface_;
  std::unique_ptr<sim::usb::UsbBus> bus_;
  bool ready_ = false;
  bool unloaded_ = false;
};

}  // namespace machine
