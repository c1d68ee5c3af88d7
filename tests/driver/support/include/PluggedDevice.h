// The driver as the system runs it: the simulated machine (tools/machine) loads it through the PnP manager
// onto the emulated interface's node on a port of the simulated USB bus, added and started, with the
// driver's registry key installed first. Tests
// reach its control filter by the interface path user mode finds. The model's USB audio engine is the real one
// on the emulated interface; with the machine's clock manual, its streams move only when a test advances it.
#pragma once

#include <DeviceContext.h>
#include <HardwareModel.h>
#include <UsbAudioEngine.h>

#include <gtest/gtest.h>
#include <hardware/EmulatedInterface.h>
#include <km/PnpManager.h>
#include <ks.h>
#include <sim/Clock.h>
#include <sim/UsbBus.h>

#include <SimulatedMachine.h>

#include <memory>
#include <string>


class PluggedDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Waits for a surprise removal to finish, unplugs and checks that the driver left no pool behind.
  void TearDown() override;

  kernel::DeviceNode& Node() { return bus_->Node(); }
  PKSDEVICE Device() { return KsGetDeviceForDeviceObject(Node().Top()); }
  DeviceContext* Context() { return DeviceContext::FromDevice(Device()); }
  UsbAudioEngine* Engine() { return Context()->model->ModelGetEngine(); }
  // The control filter's interface path, empty while the device offers none.
  static std::u16string ControlPath();

  // What the emulated interface is made with (a test's constructor may change it).
  hw::InterfaceOptions options_;
  std::unique_ptr<machine::SimulatedMachine> machine_;
  // The machine's interface and bus, once set up.
  hw::EmulatedInterface* interface_ = nullptr;
  sim::usb::UsbBus* bus_ = nullptr;
  sim::ManualClockScope clock_;
};
