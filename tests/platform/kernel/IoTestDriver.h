// A small function driver for the I/O manager's tests. Its AddDevice attaches one device above the PDO and
// registers one device interface (reference string "filter"), which START enables; it records every
// request it sees in a log and answers as the test tells it. It passes PnP and power requests down as a
// function driver must, and takes its device away on IRP_MN_REMOVE_DEVICE after waiting on its remove
// lock.
#pragma once

#include <ntddk.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

// {5E1F7A30-2C4B-4D8E-9A61-0B3C5D7E9F12}
DEFINE_GUID(IO_TEST_INTERFACE, 0x5e1f7a30, 0x2c4b, 0x4d8e, 0x9a, 0x61, 0x0b, 0x3c, 0x5d, 0x7e, 0x9f, 0x12);

class IoTestDriver {
 public:
  // DriverEntry has no context: the test's driver is this one, for the driver's life.
  IoTestDriver();
  ~IoTestDriver();

  static NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);

  std::vector<std::string> Log();
  void ClearLog();
  void Record(std::string entry);

  // What the driver answers.
  NTSTATUS startAnswer = STATUS_SUCCESS;  // once the bus below has started the device
  NTSTATUS queryStopAnswer = STATUS_SUCCESS;
  NTSTATUS queryRemoveAnswer = STATUS_SUCCESS;
  NTSTATUS createAnswer = STATUS_SUCCESS;
  // Device-control requests go here (when set); the answer is completed with Information unchanged.
  std::function<NTSTATUS(PIRP irp, PIO_STACK_LOCATION stack)> onDeviceControl;
  // Leaves the device's pool block allocated at removal (the unload check must catch it).
  bool leakAtRemove = false;

  std::u16string registryPath;
  PDRIVER_OBJECT driverObject = nullptr;
  PDEVICE_OBJECT fdo = nullptr;
  UNICODE_STRING symbolicLink{};
  // The last created file's view as the driver saw it.
  std::u16string lastFileName;
  PFILE_OBJECT lastRelatedFile = nullptr;
  KPROCESSOR_MODE lastCreateMode = KernelMode;
  BOOLEAN lastCreateThirtyTwoBit = FALSE;

  static IoTestDriver* current;

 private:
  std::mutex mutex_;
  std::vector<std::string> log_;
};

// The device extension.
struct IoTestDevice {
  PDEVICE_OBJECT self;
  PDEVICE_OBJECT lower;
  IO_REMOVE_LOCK removeLock;
  void* poolBlock;
};

#include <km/PnpManager.h>
#include <km/UserIo.h>

#include <gtest/gtest.h>

#include <memory>

// The test driver loaded, and one device node (on a default PDO) for it.
class IoStackTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Adds and starts the device.
  void StartDevice();
  // Opens the driver's interface from user mode.
  NTSTATUS Open(HANDLE* handle, ACCESS_MASK access = GENERIC_READ | GENERIC_WRITE, ULONG share = 0,
                bool thirtyTwoBit = false, std::u16string_view path = kPath);

  static kernel::DeviceDescription Description();
  static constexpr std::u16string_view kPath =
      u"\\\\?\\usb#vid_1234&pid_5678#7#{5e1f7a30-2c4b-4d8e-9a61-0b3c5d7e9f12}\\filter";

  IoTestDriver driver;
  PDRIVER_OBJECT driverObject = nullptr;
  std::unique_ptr<kernel::DeviceNode> node;
};
