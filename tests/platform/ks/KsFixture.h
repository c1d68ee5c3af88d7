// The test driver loaded on a device node of the PnP manager and started, and the calls a user-mode client
// makes on its filters and pins.
#pragma once

#include <gtest/gtest.h>

#include <km/PnpManager.h>
#include <km/UserIo.h>

#include <memory>
#include <string>
#include <vector>

#include "TestDevice.h"
#include "TestDriver.h"

namespace kstest {

struct Answer {
  NTSTATUS status;
  ULONG_PTR information;
};

// One frame of a stream request and its buffer.
struct Frame {
  KSSTREAM_HEADER header;
  std::vector<UCHAR> data;
};

class KsFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  PKSDEVICE Device() const { return KsGetDeviceForDeviceObject(device_->Node().Top()); }
  kstest::Log& DriverLog() const { return LogOf(Device()); }
  kernel::DeviceNode& Node() { return device_->Node(); }
  // The user-mode path of the interface `index` of a category.
  std::u16string PathOf(const GUID& category, size_t index = 0) const;

  // Opens a path; share 0 is exclusive.
  NTSTATUS Open(const std::u16string& path, HANDLE* handle, ULONG share = FILE_SHARE_READ | FILE_SHARE_WRITE);
  HANDLE OpenControl();
  HANDLE OpenStream();
  void Close(HANDLE handle);

  // IOCTL_KS_PROPERTY with the KSPROPERTY followed by `extra` request bytes.
  Answer Property(HANDLE handle, const GUID& set, ULONG id, ULONG flags, void* data, ULONG dataLength,
                  const std::vector<UCHAR>& extra = {});
  Answer Control(HANDLE handle, ULONG code, void* input, ULONG inputLength, void* output, ULONG outputLength);

  // A PCM format for the streaming pins: 2 channels, 32-bit containers at `rate`.
  static std::vector<UCHAR> PcmFormat(ULONG rate = 48000);
  NTSTATUS CreatePin(HANDLE filter, ULONG pinId, const std::vector<UCHAR>& format, HANDLE* pin,
                     ACCESS_MASK access = GENERIC_READ | GENERIC_WRITE);
  NTSTATUS SetState(HANDLE pin, KSSTATE state);
  // The KSPIN of the filter factory "Stream"'s first filter's first pin of `pinId`.
  PKSPIN StreamPin(ULONG pinId) const;

  kernel::UserCaller caller_;
  std::unique_ptr<TestDevice> device_;
};

}  // namespace kstest
