/*
 * Test fixture that loads the driver against an emulated USB device and tears it down, checking
 * that no pool is left. SetUp creates the registry key first, then loads the driver. It then
 * builds the emulated interface and the bus on top of it, and adds and starts the device node.
 */
#include "PluggedDevice.h"

#include <DriverEntry.h>
#include <km/UserIo.h>
#include <km/Verifier.h>
#include <ksmedia.h>
#include <sim/RegistryStore.h>

#include <vector>

namespace {

// The driver's key as the installer leaves it (the driver creates only the product's own sub-key).
void InstallDriverKey() {
  const std::u16string drivers = u"\\Registry\\Machine\\Software\\Wow6432Node\\Ostrand\\Audio\\Drivers";
  sim::RegistryStore& store = sim::RegistryStore::Instance();
  sim::RegHandle key;
  ASSERT_EQ(store.CreateKey(0, drivers, KEY_ALL_ACCESS, sim::RegView::Native, key), sim::RegStatus::Ok);
  store.CloseKey(key);
}

}  // namespace

void PluggedDeviceTest::SetUp() {
  InstallDriverKey();
  ASSERT_EQ(kernel::LoadDriver(DriverEntry, u"OstrandAudio", &driver_), STATUS_SUCCESS);
  interface_ = std::make_unique<hw::EmulatedInterface>(options_);
  bus_ = std::make_unique<sim::usb::UsbBus>(*interface_);
  ASSERT_EQ(Node().AddDevice(driver_), STATUS_SUCCESS);
  ASSERT_EQ(Node().Start(), STATUS_SUCCESS);
  ASSERT_NE(Context(), nullptr);
}

void PluggedDeviceTest::TearDown() {
  kernel::Drain();
  if (Node().State() == kernel::DeviceNodeState::SurpriseRemoved) Node().WaitRemoved();
  // The bus is released before the interface it was built on.
  bus_.reset();
  interface_.reset();
  EXPECT_TRUE(kernel::UnloadDriver(driver_)) << "no pool left by tag";
}

std::u16string PluggedDeviceTest::ControlPath() {
  // Returns the first topology-category interface path, or an empty string when none is
  // registered.
  std::vector<std::u16string> paths = kernel::DeviceInterfacePaths(KSCATEGORY_TOPOLOGY);
  return paths.empty() ? std::u16string() : paths.front();
}
