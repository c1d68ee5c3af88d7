// The user-mode entry end to end, as a client program uses it: CreateFileW on an interface path,
// DeviceIoControl, events by handle, KsCreatePin and CloseHandle.
#include <windows.h>

#include <ks.h>
#include <ksmedia.h>
#include <sim/Win32Process.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "TestDevice.h"

namespace kstest {
namespace {

// {7C1D5E20-4B8A-4F3C-9E61-2A0D8B5C3F17}: the test driver's control set (TestDriver.h).
DEFINE_GUID(kControlSet, 0x7C1D5E20L, 0x4B8A, 0x4F3C, 0x9E, 0x61, 0x2A, 0x0D, 0x8B, 0x5C, 0x3F, 0x17);
// Item ids of the control set, matching ControlItem in TestDriver.h: kValue is a ULONG kept per
// filter, kFire raises the control event, and kCaller answers {32-bit caller, requestor mode}.
constexpr ULONG kValue = 0, kFire = 2, kCaller = 5;

class UserModeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(device_.Ready()); }
  // The 32-bit flag is cleared here because a test sets it, and it would otherwise carry into the
  // next test. Unload must leave no pool by tag.
  void TearDown() override {
    sim::SetThirtyTwoBitProcess(false);
    EXPECT_TRUE(device_.Unload()) << "no pool left by tag";
  }

  // A share of 0 asks for exclusive access. OPEN_EXISTING makes a path that names no interface
  // fail instead of creating anything.
  static HANDLE Open(const std::u16string& path, DWORD share) {
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  // The input is a bare KSPROPERTY, 24 bytes, as the control items expect. The caller's buffer is
  // the output, and its size decides whether a get succeeds.
  static BOOL Property(HANDLE filter, ULONG id, ULONG flags, void* data, DWORD size, DWORD* returned) {
    KSPROPERTY request{};
    request.Set = kControlSet;
    request.Id = id;
    request.Flags = flags;
    return DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof(request), data, size, returned, nullptr);
  }

  TestDevice device_;
};

TEST_F(UserModeTest, SecondExclusiveOpenFailsWhileSharedOpensSucceed) {
  std::u16string path = device_.ControlPath();
  HANDLE exclusive = Open(path, 0);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  // While the exclusive handle is open, a second exclusive open fails with a sharing violation.
  EXPECT_EQ(Open(path, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(CloseHandle(exclusive));

  // Opens that share read and write can stand side by side.
  HANDLE a = Open(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
  HANDLE b = Open(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(a, INVALID_HANDLE_VALUE);
  ASSERT_NE(b, INVALID_HANDLE_VALUE);
  // A path naming no registered interface fails with ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(Open(u"\\\\?\\root#nothing#{00000000-0000-0000-0000-000000000000}", 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(CloseHandle(a));
  EXPECT_TRUE(CloseHandle(b));
}

TEST_F(UserModeTest, PropertiesAnswerThroughDeviceIoControl) {
  HANDLE filter = Open(device_.ControlPath(), 0);
  ASSERT_NE(filter, INVALID_HANDLE_VALUE);
  ULONG value = 1234;
  // It starts at 99, so the check below shows that the get itself wrote the size.
  DWORD returned = 99;
  ASSERT_TRUE(Property(filter, kValue, KSPROPERTY_TYPE_SET, &value, sizeof(value), &returned));
  value = 0;
  ASSERT_TRUE(Property(filter, kValue, KSPROPERTY_TYPE_GET, &value, sizeof(value), &returned));
  EXPECT_EQ(value, 1234u);
  EXPECT_EQ(returned, sizeof(ULONG));

  UCHAR small[3];
  // Three bytes are below the 4 a kValue get needs, so the call fails with
  // ERROR_INSUFFICIENT_BUFFER.
  EXPECT_FALSE(Property(filter, kValue, KSPROPERTY_TYPE_GET, small, sizeof(small), &returned));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // A get with no buffer is a size query: it fails with ERROR_MORE_DATA and still reports, in
  // returned, the 4 bytes it needs.
  EXPECT_FALSE(Property(filter, kValue, KSPROPERTY_TYPE_GET, nullptr, 0, &returned));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(returned, sizeof(ULONG)) << "the size a get needs";
  EXPECT_TRUE(CloseHandle(filter));
}

TEST_F(UserModeTest, ThirtyTwoBitProcessIsSeenByTheDriver) {
  // Makes the caller look like a 32-bit process, so the first ULONG of the kCaller answer reads 1.
  sim::SetThirtyTwoBitProcess(true);
  HANDLE filter = Open(device_.ControlPath(), 0);
  ASSERT_NE(filter, INVALID_HANDLE_VALUE);
  ULONG answer[2] = {};
  DWORD returned = 0;
  ASSERT_TRUE(Property(filter, kCaller, KSPROPERTY_TYPE_GET, answer, sizeof(answer), &returned));
  EXPECT_EQ(answer[0], 1u);
  EXPECT_TRUE(CloseHandle(filter));
}

TEST_F(UserModeTest, EventFiresIntoTheUsersEventHandle) {
  HANDLE filter = Open(device_.ControlPath(), 0);
  // Manual reset and created unsignalled, so a zero-timeout wait can poll it without resetting it.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  KSEVENT request{};
  request.Set = kControlSet;
  // The zeroed request leaves Id 0, the event of the control set that kFire generates.
  request.Flags = KSEVENT_TYPE_ENABLE;
  KSEVENTDATA data{};
  data.NotificationType = KSEVENTF_EVENT_HANDLE;
  data.EventHandle.Event = event;
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(filter, IOCTL_KS_ENABLE_EVENT, &request, sizeof(request), &data, sizeof(data),
                              &returned, nullptr));
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ULONG unused = 0;
  // kFire generates the event on this filter, and the handle is already signalled when the call
  // returns.
  ASSERT_TRUE(Property(filter, kFire, KSPROPERTY_TYPE_SET, &unused, sizeof(unused), &returned));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(filter));
  EXPECT_TRUE(CloseHandle(event));
}

TEST_F(UserModeTest, PinCreatedByKsCreatePinStreamsAFrame) {
  HANDLE filter = Open(device_.StreamPath(), FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(filter, INVALID_HANDLE_VALUE);
  // KsCreatePin takes the KSPIN_CONNECT followed directly by the data format, hence one struct
  // holding both.
  struct {
    KSPIN_CONNECT connect;
    KSDATAFORMAT_WAVEFORMATEX format;
  } create{};
  create.connect.Interface.Set = KSINTERFACESETID_Standard;
  create.connect.Medium.Set = KSMEDIUMSETID_Standard;
  // Pin 0 is the capture pin with passive-level processing.
  create.connect.PinId = 0;
  create.connect.Priority = {KSPRIORITY_NORMAL, 1};
  // FormatSize covers the KSDATAFORMAT header plus the WAVEFORMATEX behind it.
  create.format.DataFormat.FormatSize = sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX);
  create.format.DataFormat.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
  create.format.DataFormat.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  create.format.DataFormat.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
  // Two 16-bit channels give a block of 4 bytes, so 48000 frames a second make 48000 * 4 = 192000
  // bytes a second.
  create.format.WaveFormatEx = {WAVE_FORMAT_PCM, 2, 48000, 48000 * 4, 4, 16, 0};
  HANDLE pin = nullptr;
  ASSERT_EQ(KsCreatePin(filter, &create.connect, GENERIC_READ, &pin), static_cast<DWORD>(ERROR_SUCCESS));

  KSPROPERTY request{};
  request.Set = KSPROPSETID_Connection;
  request.Id = KSPROPERTY_CONNECTION_STATE;
  request.Flags = KSPROPERTY_TYPE_SET;
  KSSTATE state = KSSTATE_RUN;
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(pin, IOCTL_KS_PROPERTY, &request, sizeof(request), &state, sizeof(state), &returned,
                              nullptr));
  std::vector<UCHAR> buffer(64);
  KSSTREAM_HEADER header{};
  header.Size = sizeof(header);
  header.FrameExtent = static_cast<ULONG>(buffer.size());
  header.Data = buffer.data();
  std::atomic<BOOL> read{FALSE};
  // The read stays pending until a clone of its frame is finished, so it runs on its own thread
  // while this one plays the hardware.
  std::thread client([&] {
    DWORD bytes = 0;
    read = DeviceIoControl(pin, IOCTL_KS_READ_STREAM, nullptr, 0, &header, sizeof(header), &bytes, nullptr);
  });
  while (device_.CloneCount(0) == 0) std::this_thread::yield();
  // Finishes pin 0's clone with status 0, writing 40 of the 64 bytes as 0x77. DataUsed therefore
  // reads 40 and buffer[39] holds the pattern.
  ASSERT_TRUE(device_.FinishOldestClone(0, 0, 40, 0x77));
  client.join();
  EXPECT_TRUE(read);
  EXPECT_EQ(header.DataUsed, 40u);
  EXPECT_EQ(buffer[39], 0x77);
  EXPECT_TRUE(CloseHandle(pin));
  EXPECT_TRUE(CloseHandle(filter));
}

}  // namespace
}  // namespace kstest
