// A storm of random property requests on the control filter from user mode, as a program that holds the
// handle may send them: random sets (the driver's own, the layer's, unknown ones), items, flags, request and
// data lengths (up to 2^32 - 1), contents and buffers that end at an inaccessible page. Seeded, so a failure
// repeats, and bounded, so the suite stays quick. The machine must answer every request, and afterwards a
// plain request still works and the driver unloads with no pool left (the fixture checks). The concurrent
// form sends from several threads on one handle and on handles of their own.
#include <ControlFilterRecords.h>
#include <km/UserIo.h>
#include <ks.h>
#include <ksmedia.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sim/HandleTable.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "PluggedDevice.h"

namespace {

// {00000000-1111-2222-3333-444455556666}: a set nobody serves.
DEFINE_GUID(kUnknownSet, 0x00000000L, 0x1111, 0x2222, 0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66);

const GUID* const kSets[] = {&KSPROPSETID_DriverControl, &KSPROPSETID_AsioSession, &KSPROPSETID_DeviceRequest,
                             &KSPROPSETID_MidiPorts,     &KSPROPSETID_Pin,         &KSPROPSETID_Topology,
                             &KSPROPSETID_General,       &kUnknownSet};
const ULONG kFlags[] = {KSPROPERTY_TYPE_GET, KSPROPERTY_TYPE_SET, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET, 0,
                        KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY, 0xFFFFFFFF};

// A read-write region whose last byte is followed by an inaccessible page: a buffer placed at its end runs
// into the guard as soon as a length passes it.
class GuardedRegion {
 public:
  static constexpr size_t kBytes = 64 * 1024;
  GuardedRegion() {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    base_ = static_cast<UCHAR*>(
        mmap(nullptr, kBytes + page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (base_ != MAP_FAILED) mprotect(base_ + kBytes, page_, PROT_NONE);
  }
  ~GuardedRegion() {
    if (base_ != MAP_FAILED) munmap(base_, kBytes + page_);
  }
  GuardedRegion(const GuardedRegion&) = delete;
  GuardedRegion& operator=(const GuardedRegion&) = delete;
  bool Ready() const { return base_ != MAP_FAILED; }
  // `bytes` (at most kBytes) ending right at the guard.
  UCHAR* EndingAt(size_t bytes) { return base_ + kBytes - bytes; }

 private:
  size_t page_ = 0;
  UCHAR* base_;
};

// One random request; answers its status.
NTSTATUS StormRequest(HANDLE handle, std::mt19937& random, GuardedRegion& requests, GuardedRegion& data) {
  auto pick = [&](ULONG below) { return static_cast<ULONG>(random() % below); };
  // Mostly sizes the items take, sometimes any size, sometimes lengths near 2^32.
  auto length = [&](ULONG usual) -> ULONG {
    switch (pick(8)) {
      case 0:
        return 0;
      case 1:
        return 0xFFFFFFFF - pick(16);
      case 2:
        return pick(GuardedRegion::kBytes + 64);
      default:
        return usual + pick(9) - 4;
    }
  };
  const ULONG requestLength = length(pick(2) != 0 ? 24 : 32);
  const ULONG dataLength = length(1u << pick(10));
  // The buffers hold random bytes with a valid header most of the time; a length past them meets the guard.
  const size_t requestRoom = std::min<size_t>(requestLength, GuardedRegion::kBytes);
  const size_t dataRoom = std::min<size_t>(dataLength, GuardedRegion::kBytes);
  UCHAR* request = requests.EndingAt(std::max<size_t>(requestRoom, sizeof(KSPROPERTY)));
  UCHAR* payload = data.EndingAt(std::max<size_t>(dataRoom, 1));
  for (size_t i = 0; i < std::max<size_t>(requestRoom, sizeof(KSPROPERTY)); ++i) request[i] = static_cast<UCHAR>(random());
  for (size_t i = 0; i < dataRoom; ++i) payload[i] = static_cast<UCHAR>(random());
  if (pick(8) != 0) {
    KSPROPERTY header{};
    header.Set = *kSets[pick(ARRAYSIZE(kSets))];
    header.Id = pick(24);
    header.Flags = kFlags[pick(ARRAYSIZE(kFlags))];
    // A wait (set B id 13) pends until its handle closes: the storm does not wait.
    if (header.Set == KSPROPSETID_AsioSession && header.Id == KSPROPERTY_ASIOSESSION_WAIT_NOTIFICATION) header.Id = 12;
    std::memcpy(request, &header, sizeof header);
  }
  ULONG_PTR information = 0;
  return kernel::UserDeviceIoControl(handle, IOCTL_KS_PROPERTY, request, requestLength,
                                     pick(16) != 0 ? payload : nullptr, dataLength, kernel::UserCaller{pick(4) == 0},
                                     &information);
}

class PropertyStormTest : public PluggedDeviceTest {
 protected:
  // Full speed: a control request waits for no stream completion while the clock stands still.
  PropertyStormTest() { options_.speed = hw::UsbSpeed::Full; }

  HANDLE Open(bool thirtyTwoBit = false) {
    HANDLE handle = nullptr;
    EXPECT_EQ(kernel::UserCreateFile(ControlPath(), nullptr, GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, kernel::UserCaller{thirtyTwoBit}, &handle),
              STATUS_SUCCESS);
    return handle;
  }
  // The storm left the driver answering: a plain get on a fresh handle.
  void ExpectAnswering() {
    HANDLE handle = Open();
    KSPROPERTY request{KSPROPSETID_AsioSession, KSPROPERTY_ASIOSESSION_RUNNING, KSPROPERTY_TYPE_GET};
    ULONG running = 0xDEADBEEF;
    ULONG_PTR information = 0;
    EXPECT_EQ(kernel::UserDeviceIoControl(handle, IOCTL_KS_PROPERTY, &request, sizeof request, &running,
                                          sizeof running, kernel::UserCaller{}, &information),
              STATUS_SUCCESS);
    EXPECT_NE(running, 0xDEADBEEFu);
    EXPECT_TRUE(sim::CloseHandle(handle));
  }
};

TEST_F(PropertyStormTest, RandomRequestsAreAnsweredAndLeaveNothingBehind) {
  GuardedRegion requests, data;
  ASSERT_TRUE(requests.Ready() && data.Ready());
  std::mt19937 random(20261215);
  HANDLE handle = Open();
  for (int i = 0; i < 4000; ++i) {
    // A fresh handle now and then, of either width: every handle's state is torn down at its close.
    if (i % 500 == 499) {
      EXPECT_TRUE(sim::CloseHandle(handle));
      handle = Open(i % 1000 == 999);
    }
    StormRequest(handle, random, requests, data);
  }
  EXPECT_TRUE(sim::CloseHandle(handle));
  ExpectAnswering();
}

TEST_F(PropertyStormTest, RandomRequestsFromSeveralThreads) {
  constexpr int kThreads = 4;
  HANDLE shared = Open();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      GuardedRegion requests, data;
      if (!requests.Ready() || !data.Ready()) return;
      std::mt19937 random(7000 + t);
      // Half the threads share one handle, the others have their own.
      HANDLE handle = t % 2 == 0 ? shared : Open();
      for (int i = 0; i < 400; ++i) StormRequest(handle, random, requests, data);
      if (handle != shared) {
        EXPECT_TRUE(sim::CloseHandle(handle));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(sim::CloseHandle(shared));
  ExpectAnswering();
}

}  // namespace
