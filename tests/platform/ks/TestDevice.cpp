/*
 * Loads the test driver through its DriverEntry, puts it on a new root device node with a fixed
 * instance id, then adds and starts that node. Ready() is true only when both steps succeed. The
 * path getters return the first interface path of a category. The hardware-side calls find the
 * first open streaming filter's pin through the device's log, then hand it to the driver's own
 * helpers.
 */
#include "TestDevice.h"

#include <km/PnpManager.h>
#include <km/UserIo.h>
#include <km/Verifier.h>

#include "TestDriver.h"

namespace kstest {
namespace {

std::u16string FirstPath(const GUID& category) {
  std::vector<std::u16string> paths = kernel::DeviceInterfacePaths(category);
  // No registered interface gives an empty path rather than an error.
  return paths.empty() ? std::u16string() : paths.front();
}

}  // namespace

TestDevice::TestDevice() {
  PDRIVER_OBJECT driver = nullptr;
  // On failure, driver_ and node_ stay null and ready_ stays false.
  if (!NT_SUCCESS(kernel::LoadDriver(DriverEntry, u"KsTest", &driver))) return;
  driver_ = driver;
  kernel::DeviceDescription description;
  description.instanceId = u"ROOT\\KSTEST\\0000";
  description.hardwareIds = {u"ROOT\\KSTEST"};
  node_ = std::make_unique<kernel::DeviceNode>(description);
  // Start runs only after AddDevice succeeds, because && short-circuits.
  ready_ = NT_SUCCESS(node_->AddDevice(driver)) && NT_SUCCESS(node_->Start());
}

TestDevice::~TestDevice() { Unload(); }

bool TestDevice::Unload() {
  // Drains first, then drops the node to remove the device, and only then unloads the driver.
  kernel::Drain();
  node_.reset();
  bool clean = true;
  if (driver_) clean = kernel::UnloadDriver(static_cast<PDRIVER_OBJECT>(driver_));
  // Clearing driver_ makes a later call, such as the destructor's after an explicit Unload, skip
  // UnloadDriver and answer true.
  driver_ = nullptr;
  return clean;
}

std::u16string TestDevice::ControlPath() const { return FirstPath(KSCATEGORY_TOPOLOGY); }
std::u16string TestDevice::StreamPath() const { return FirstPath(KSCATEGORY_CAPTURE); }

static PKSDEVICE DeviceOf(const kernel::DeviceNode& node) { return KsGetDeviceForDeviceObject(node.Top()); }

bool TestDevice::FinishOldestClone(unsigned long pinId, long status, unsigned long fill, unsigned char pattern) const {
  // Yields null when the streaming filter has no open instance or that pin is not open; the
  // hardware call then answers false.
  PKSPIN pin = FirstStreamPin(DeviceOf(*node_), pinId);
  return pin && kstest::FinishOldestClone(pin, status, fill, pattern);
}

unsigned long TestDevice::CloneCount(unsigned long pinId) const {
  PKSPIN pin = FirstStreamPin(DeviceOf(*node_), pinId);
  return pin ? kstest::CloneCount(pin) : 0;
}

int TestDevice::BagFrees() const { return LogOf(DeviceOf(*node_)).bagFrees; }

}  // namespace kstest
