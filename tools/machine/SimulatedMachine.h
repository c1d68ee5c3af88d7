// The simulated machine with the product installed: the driver loaded through the PnP manager as the
// installer would leave it, and the emulated interface plugged into the bus port, added and started. What
// the main job and the end-to-end tests build on. No kernel type shows here: user-mode code includes it.
#pragma once

#include <hardware/EmulatedInterface.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim::usb {
class UsbBus;
}

namespace machine {

class SimulatedMachine {
 public:
  explicit SimulatedMachine(const hw::InterfaceOptions& options = hw::InterfaceOptions{});
  // `arrange` changes the interface (its descriptors, say) before it is plugged in. Ready() is false when
  // the driver does not start the device; Unload still removes it and unloads the driver.
  SimulatedMachine(const hw::InterfaceOptions& options, const std::function<void(hw::EmulatedInterface&)>& arrange);
  // Unloads if the owner did not.
  ~SimulatedMachine();
  SimulatedMachine(const SimulatedMachine&) = delete;
  SimulatedMachine& operator=(const SimulatedMachine&) = delete;

  // The device was added and started.
  bool Ready() const { return ready_; }
  // Why a unit did not start, for a program to print once Ready() (or PlugUnit) said so: as the system shows
  // it to a user (audiostack::DriverStartFailureText: "the interface's driver did not start: ..."), or
  // "the interface did not start" when the system knows no more.
  static std::string StartFailure();
  // Lets the machine's queues run dry, removes the device and unloads the driver: true when the driver left
  // no pool behind, by tag. On the manual clock it moves time while the removal waits for the device.
  bool Unload();

  hw::EmulatedInterface& Interface() { return *interface_; }
  sim::usb::UsbBus& Bus() { return *bus_; }
  // Plugs one more unit into a port of its own, added and started; false when the driver does not start
  // it. The units plugged so far stay; Unload removes them all.
  bool PlugUnit(const hw::InterfaceOptions& options = hw::InterfaceOptions{});
  // Pulls the unit's plug: what it had pending fails, and its stack is surprise-removed (and removed once
  // the last file on it is closed).
  void Unplug(size_t unit = 0);
  // Plugs the unit back into its port: the same device, instance and interface paths, the driver's stack
  // started again; false when the driver does not start it. Waits for the unplugged stack's removal, so it
  // runs on a thread of its own while something may still hold a file on the unit.
  bool Replug(size_t unit = 0);
  // Every unit, the first one plugged at construction first.
  size_t Units() const { return 1 + more_.size(); }
  hw::EmulatedInterface& Interface(size_t unit) { return unit == 0 ? *interface_ : *more_[unit - 1].interface; }
  sim::usb::UsbBus& Bus(size_t unit) { return unit == 0 ? *bus_ : *more_[unit - 1].bus; }
  // The top of the device's stack (a DEVICE_OBJECT), for kernel-side tests.
  void* TopDevice();
  // Blocks of pool the driver holds under `tag` now.
  uint64_t PoolBlocks(uint32_t tag) const;
  // What the kernel's debug output holds (every driver's DbgPrint lines so far, in order).
  static std::vector<std::string> DebugLines();

 private:
  struct Unit {
    std::unique_ptr<hw::EmulatedInterface> interface;
    std::unique_ptr<sim::usb::UsbBus> bus;
  };

  // Every unit, the last plugged first; the caller moves a manual clock meanwhile.
  void RemoveUnits();

  void* driver_ = nullptr;
  std::unique_ptr<hw::EmulatedInterface> interface_;
  std::unique_ptr<sim::usb::UsbBus> bus_;
  std::vector<Unit> more_;
  bool ready_ = false;
  bool unloaded_ = false;
};

}  // namespace machine
