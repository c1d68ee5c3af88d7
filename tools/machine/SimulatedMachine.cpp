/*
 * Builds the simulated machine in order: the driver's registry key, the driver loaded through the
 * kernel's loader, the emulated interface (optionally rearranged first), and finally its bus node,
 * added and started. Each further unit shares the driver and keeps its own interface and bus.
 * Unload drains the kernel's queues, removes the units with the last one plugged going first, and
 * unloads the driver. On the manual clock the removal runs on a machine thread while the caller
 * advances time in 10 ms steps, for at most 60 s of machine time.
 */
#include "SimulatedMachine.h"

#include <DriverEntry.h>
#include <DriverStartFailures.h>
#include <km/DebugPrint.h>
#include <km/PnpManager.h>
#include <km/Verifier.h>
#include <sim/Clock.h>
#include <sim/Fatal.h>
#include <sim/MachineThread.h>
#include <sim/RegistryStore.h>
#include <sim/UsbBus.h>

#include <atomic>

namespace machine {
namespace {

// The driver's key as the installer leaves it (the driver creates only the product's own sub-key).
bool InstallDriverKey() {
  const std::u16string drivers = u"\\Registry\\Machine\\Software\\Wow6432Node\\Ostrand\\Audio\\Drivers";
  sim::RegistryStore& store = sim::RegistryStore::Instance();
  sim::RegHandle key;
  // A failure here stops construction before the driver is loaded.
  if (store.CreateKey(0, drivers, KEY_ALL_ACCESS, sim::RegView::Native, key) != sim::RegStatus::Ok) return false;
  store.CloseKey(key);
  return true;
}

}  // namespace

SimulatedMachine::SimulatedMachine(const hw::InterfaceOptions& options) : SimulatedMachine(options, nullptr) {}

SimulatedMachine::SimulatedMachine(const hw::InterfaceOptions& options,
                                   const std::function<void(hw::EmulatedInterface&)>& arrange) {
  PDRIVER_OBJECT driver = nullptr;
  // Either failure returns with driver_ null and ready_ false, so Unload then reports false
  // without removing anything.
  if (!InstallDriverKey() || kernel::LoadDriver(DriverEntry, u"OstrandAudio", &driver) != STATUS_SUCCESS) return;
  driver_ = driver;
  interface_ = std::make_unique<hw::EmulatedInterface>(options);
  // Runs before the bus exists, so its changes are in place when the device is plugged in.
  if (arrange) arrange(*interface_);
  bus_ = std::make_unique<sim::usb::UsbBus>(*interface_);
  // By short-circuit, Start runs only after AddDevice has succeeded.
  ready_ = bus_->Node().AddDevice(driver) == STATUS_SUCCESS && bus_->Node().Start() == STATUS_SUCCESS;
}

SimulatedMachine::~SimulatedMachine() {
  if (!unloaded_) Unload();
}

bool SimulatedMachine::PlugUnit(const hw::InterfaceOptions& options) {
  if (!ready_) return false;
  Unit unit;
  unit.interface = std::make_unique<hw::EmulatedInterface>(options);
  unit.bus = std::make_unique<sim::usb::UsbBus>(*unit.interface);
  // driver_ is kept as void* so that the header shows no kernel type; it is cast back here.
  bool started = unit.bus->Node().AddDevice(static_cast<PDRIVER_OBJECT>(driver_)) == STATUS_SUCCESS &&
                 unit.bus->Node().Start() == STATUS_SUCCESS;
  // The unit is kept even when it did not start, so Unload still removes it and later unit indices
  // stay the same.
  more_.push_back(std::move(unit));
  return started;
}

void SimulatedMachine::Unplug(size_t unit) { Bus(unit).Unplug(); }

bool SimulatedMachine::Replug(size_t unit) {
  return ready_ && Bus(unit).Replug(static_cast<PDRIVER_OBJECT>(driver_)) == STATUS_SUCCESS;
}

void* SimulatedMachine::TopDevice() { return bus_->Node().Top(); }

uint64_t SimulatedMachine::PoolBlocks(uint32_t tag) const { return kernel::PoolUsageOfTag(tag).blocks; }

std::string SimulatedMachine::StartFailure() {
  const std::string why = audiostack::DriverStartFailureText();
  return why.empty() ? "the interface did not start" : why;
}

std::vector<std::string> SimulatedMachine::DebugLines() { return kernel::DebugPrintLines(); }

bool SimulatedMachine::Unload() {
  // Set first, so the destructor does not unload a second time, even when there was no driver.
  unloaded_ = true;
  if (!driver_) return false;
  kernel::Drain();
  if (sim::IsManualClock()) {
    // Removal waits for the device (a stream stopping drains its transfers, a stop the driver put off runs
    // when its time comes): on the manual clock someone must move time meanwhile.
    std::atomic<bool> removed{false};
    sim::MachineThread removal("machine unload", [&] {
      RemoveUnits();
      removed = true;
    });
    // The limit is in machine time: 60 s taken in 10 ms steps is at most 6000 advances.
    const sim::Ticks limit = sim::Now() + 60 * sim::kTicksPerSecond;
    while (!removed && sim::Now() < limit) sim::AdvanceClock(10 * sim::kTicksPerMillisecond);
    if (!removed) sim::Fatal("machine: the units are still being removed after 60 s of machine time");
  } else {
    RemoveUnits();
  }
  return kernel::UnloadDriver(static_cast<PDRIVER_OBJECT>(driver_));
}

void SimulatedMachine::RemoveUnits() {
  // The last unit plugged goes first; its bus goes before its interface.
  while (!more_.empty()) {
    Unit& unit = more_.back();
    // A surprise-removed node is removed only once its last file is closed, so the bus is freed
    // only after that wait.
    if (unit.bus->Node().State() == kernel::DeviceNodeState::SurpriseRemoved) unit.bus->Node().WaitRemoved();
    unit.bus.reset();
    more_.pop_back();
  }
  if (bus_->Node().State() == kernel::DeviceNodeState::SurpriseRemoved) bus_->Node().WaitRemoved();
  bus_.reset();
  // The first unit's interface is freed after its bus, just as each other unit's is.
  interface_.reset();
}

}  // namespace machine
