#include "PluggedDevice.h"

#include <km/UserIo.h>
#include <ksmedia.h>

#include <vector>

void PluggedDeviceTest::SetUp() {
  machine_ = std::make_unique<machine::SimulatedMachine>(options_);
  ASSERT_TRUE(machine_->Ready()) << "the driver loaded and the device added and started";
  interface_ = &machine_->Interface();
  bus_ = &machine_->Bus();
  ASSERT_NE(Context(), nullptr);
}

void PluggedDeviceTest::TearDown() {
  if (machine_ == nullptr) return;
  // Lets the queues run dry, waits for a surprise removal to finish, unplugs and unloads.
  EXPECT_TRUE(machine_->Unload()) << "no pool left by tag";
  interface_ = nullptr;
  bus_ = nullptr;
}

std::u16string PluggedDeviceTest::ControlPath() {
  std::vector<std::u16string> paths = kernel::DeviceInterfacePaths(KSCATEGORY_TOPOLOGY);
  return paths.empty() ? std::u16string() : paths.front();
}
