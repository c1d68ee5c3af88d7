// Stand-ins for units' control filters on the user-mode device path, for the tests of Sarnel's requests
// and of the driver object's answers where the kernel driver cannot be made to misbehave: each unit
// answers sets A and B from a state the test scripts, logs every request exactly as it arrived, and is
// opened by one handle at a time, as the control filter is.
#pragma once

#include <ControlFilterRecords.h>
#include <sim/UserIo.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace asiotest {

enum class PropertySet { A, B };

// One request as the unit received it.
struct WireRequest {
  std::vector<uint8_t> request;  // the input buffer
  std::vector<uint8_t> data;     // the output buffer as the caller filled it, before the unit answered
  PropertySet set;
  uint32_t id;
  uint32_t flags;
  uint32_t index;  // of an indexed (32-byte) request, else 0
};

struct FakeUnit {
  FakeUnit();

  // ---- what the unit answers ----
  DeviceInfoRecord info;  // 2 in, 2 out, "Tarvix"
  DriverVersionRecord version;
  std::vector<uint32_t> rates{44100, 48000, 88200, 96000};
  uint32_t rateIndex = 1;
  uint32_t sequence = 7;
  // Rate-state reads after which the rate table changes before the rate-by-index read.
  int tableChangesDuringRead = 0;
  std::set<uint32_t> refusedRates;  // A.4 set and B.18 refuse these too
  bool keepsItsRate = false;        // takes an A.4 set and stays at the rate it has
  uint32_t bufferSize = 512;
  ClockSourceList clocks;  // one current source "Internal"; count may be set past the list
  LatenciesRecord latencies{100, 200};
  BufferSizeInfoRecord bufferSizeInfo{16, 4096, 512, 16};
  std::vector<std::u16string> inputNames{u"In 1", u"In 2"};
  std::vector<std::u16string> outputNames{u"Out 1", u"Out 2"};
  int32_t channelGroup = 0;
  uint32_t sessionRunning = 0;
  SamplePositionRecord samplePosition{0, 0};
  // Items that fail whatever they carry.
  std::set<std::pair<PropertySet, uint32_t>> failing;
  // Called on the caller's thread as each request arrives, before it is logged and answered: a test may
  // hold one there while other threads' requests go on.
  std::function<void(const WireRequest&)> arriving;
  // Taken while a request is logged and answered: the buffer-switch thread and the host's threads ask at
  // once. A test that changes what the unit answers while they may ask takes it too.
  mutable std::mutex lock;

  // ---- what happened ----
  std::vector<WireRequest> log;
  bool sessionStarted = false;
  bool open = false;

  // The requests of one item, in order.
  std::vector<WireRequest> Requests(PropertySet set, uint32_t id) const;
  uint32_t CurrentRate() const { return rates[rateIndex]; }

  // Answers one request; false for a failure.
  bool Answer(const WireRequest& request, uint8_t* data, uint32_t size);
};

// Installs the device opener for the fake units while it lives; one at a time.
class FakeUnits {
 public:
  FakeUnits();
  ~FakeUnits();
  FakeUnits(const FakeUnits&) = delete;
  FakeUnits& operator=(const FakeUnits&) = delete;

  FakeUnit& Add();
  FakeUnit& operator[](size_t index) { return *units_[index]; }
  // "\\?\fake#unit<index>#{...}\control"
  static std::u16string PathOf(size_t index);

 private:
  static DWORD Open(void* context, const sim::DeviceOpenRequest& request, HANDLE* handle);

  std::vector<std::unique_ptr<FakeUnit>> units_;
};

}  // namespace asiotest
