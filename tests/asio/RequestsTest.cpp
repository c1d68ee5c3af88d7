// What Sarnel puts on the wire: the record builders' bytes in both pointer widths, and every request as a
// unit's control filter receives it (header, index, data size, data sent), checked against golden bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FakeControlFilter.h"
#include "KernelRequests.h"
#include "PropertyRecords.h"

namespace {

using asiotest::FakeUnit;
using asiotest::FakeUnits;
using asiotest::PropertySet;
using asiotest::WireRequest;

// The sets' GUIDs as they lie in memory: Data1..3 little-endian, Data4 as written.
constexpr const char* kSetA = "174e9b2dc3a5804fb6e173c0d82a9f45";  // {2D9B4E17-A5C3-4F80-B6E1-73C0D82A9F45}
constexpr const char* kSetB = "a2631c8f7e4b954da0c851e6b3f72d09";  // {8F1C63A2-4B7E-4D95-A0C8-51E6B3F72D09}

// Writes two lowercase hex digits per byte in memory order, so a uint32 19 on this little-endian
// machine reads "13000000". The three-character buffer holds the two digits and the terminator
// that snprintf adds.
std::string Hex(const void* data, size_t size) {
  std::string text;
  char digits[3];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(digits, sizeof digits, "%02x", static_cast<const uint8_t*>(data)[i]);
    text += digits;
  }
  return text;
}
std::string Hex(const std::vector<uint8_t>& bytes) { return Hex(bytes.data(), bytes.size()); }
// Only the record's first `size` bytes count; anything past them in `bytes` is left out of the
// text.
std::string Hex(const WireRecord& record) { return Hex(record.bytes, record.size); }
// Spells a 32-bit field as it lies on the wire, for example 15 as "0f000000", so expected headers
// can be built from plain numbers.
std::string Le32(uint32_t value) { return Hex(&value, sizeof value); }

// `size` zero bytes with the given hex runs laid over them at their offsets.
std::string Golden(size_t size, std::vector<std::pair<size_t, std::string>> runs) {
  std::string text(size * 2, '0');
  // Each run overwrites hex.size() characters starting at twice its byte offset. For example,
  // {320, "00080000"} fills characters 640 to 647 with the little-endian 2048. Where runs overlap,
  // a later run replaces an earlier one.
  for (const auto& [offset, hex] : runs) text.replace(offset * 2, hex.size(), hex);
  return text;
}

// A get carries flags "01000000" and a set carries "02000000", as the request table below also
// expects. The indexed form adds the index in little-endian order (0x01020304 gives "04030201")
// and a zero word, making 32 bytes in all.
TEST(PropertyRecordsTest, RequestHeaders) {
  ControlPropertyHeader header = PropertyRecords::Request(KSPROPSETID_AsioSession, 19, kPropertyGet);
  EXPECT_EQ(Hex(&header, sizeof header), std::string(kSetB) + "13000000" + "01000000");
  IndexedPropertyRequest indexed =
      PropertyRecords::IndexedRequest(KSPROPSETID_DriverControl, 15, kPropertyGet, 0x01020304);
  EXPECT_EQ(Hex(&indexed, sizeof indexed), std::string(kSetA) + "0f000000" + "01000000" + "04030201" + "00000000");
}

TEST(PropertyRecordsTest, BufferMapsInBothWidths) {
  UnitBufferHalves halves{};
  halves.buffers[0][0] = reinterpret_cast<void*>(uintptr_t(0x1122334455667788));
  // The high bit is set so that the 64-bit form shows the value zero-extended: "0000008000000000".
  halves.buffers[0][1] = reinterpret_cast<void*>(uintptr_t(0x80000000));
  // Channel 19 half 1 is the last slot: (19 × 2 + 1) × 8 = 312. That places it directly before the
  // count at 320, so 20 channels fill the map.
  halves.buffers[19][1] = reinterpret_cast<void*>(uintptr_t(0x7FFF0010));
  // 64-bit: channel c half h at (c * 2 + h) * 8, the byte count at 320, 4 bytes of padding.
  EXPECT_EQ(Hex(PropertyRecords::BufferSet(PointerWidth::Bits64, halves, 2048)),
            Golden(328, {{0, "8877665544332211"}, {8, "0000008000000000"}, {312, "1000ff7f00000000"},
                         {320, "00080000"}}));
  // 32-bit: the same with 4-byte pointers, the byte count at 160. A 32-bit process's pointers fit.
  halves.buffers[0][0] = reinterpret_cast<void*>(uintptr_t(0x00345678));
  // Here 20 channels × 2 halves × 4 bytes = 160 bytes of pointers, plus the 4-byte count, gives
  // 164. The last slot sits at (19 × 2 + 1) × 4 = 156.
  EXPECT_EQ(Hex(PropertyRecords::BufferSet(PointerWidth::Bits32, halves, 2048)),
            Golden(164, {{0, "78563400"}, {4, "00000080"}, {156, "1000ff7f"}, {160, "00080000"}}));
}

TEST(PropertyRecordsTest, EventPairsAndNotificationEventsInBothWidths) {
  HANDLE half0 = reinterpret_cast<HANDLE>(uintptr_t(0x124));
  // This value has its high bit set, so each width must show it zero-extended rather than
  // sign-extended.
  HANDLE half1 = reinterpret_cast<HANDLE>(uintptr_t(0x8000abc8));
  EXPECT_EQ(Hex(PropertyRecords::EventPair(PointerWidth::Bits64, half0, half1)),
            "2401000000000000" "c8ab008000000000");
  // In 32-bit width the two handles fill the first 8 bytes and 8 zero bytes follow, so the pair
  // stays 16 bytes in both widths. NotifyEvent likewise stays 8 bytes.
  EXPECT_EQ(Hex(PropertyRecords::EventPair(PointerWidth::Bits32, half0, half1)),
            "24010000" "c8ab0080" "0000000000000000");
  EXPECT_EQ(Hex(PropertyRecords::NotifyEvent(PointerWidth::Bits64, half1)), "c8ab008000000000");
  EXPECT_EQ(Hex(PropertyRecords::NotifyEvent(PointerWidth::Bits32, half1)), "c8ab0080" "00000000");
}

class RequestsTest : public ::testing::Test {
 protected:
  // Adds one fake unit and opens its control filter with share mode 0, as the driver opens it.
  // Every test then reads what that unit logged.
  void SetUp() override {
    units.Add();
    filter = CreateFileW(FakeUnits::PathOf(0).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr);
    ASSERT_NE(filter, INVALID_HANDLE_VALUE);
  }
  void TearDown() override { CloseHandle(filter); }
  FakeUnit& Unit() { return units[0]; }

  FakeUnits units;
  HANDLE filter = INVALID_HANDLE_VALUE;
};

// Describes one request that KernelRequests can send: the call to make, and the header, data size
// and leading data bytes that the fake filter must log for it.
struct RequestRow {
  const char* name;
  std::function<bool(HANDLE)> send;
  const char* set;  // kSetA or kSetB
  uint32_t id;
  uint32_t flags;
  uint32_t index;        // indexed requests (32 bytes) only
  bool indexed;
  // The byte count of the data buffer that the filter received along with the request.
  size_t dataSize;
  std::string dataSent;  // hex of the first bytes of the data as sent; "" when the data is not looked at
};

// The output targets are static so that the capture-free lambdas can name them and so that they
// outlive the returned rows. The two event handles are only values put on the wire, so the lambdas
// that use them capture them by copy.
std::vector<RequestRow> EveryRequest() {
  static ClockSourceList clocks;
  static uint32_t u32;
  static SamplePositionRecord position;
  static LatenciesRecord latencies;
  static BufferSizeInfoRecord sizes;
  static DeviceInfoRecord info;
  static DriverVersionRecord version;
  static SampleRateStateRecord state;
  static SampleRateByIndexRecord byIndex;
  static char name[32];
  static int32_t group;
  static const UnitBufferHalves halves{};
  const HANDLE event0 = reinterpret_cast<HANDLE>(uintptr_t(0x40));
  const HANDLE event1 = reinterpret_cast<HANDLE>(uintptr_t(0x44));
  using K = KernelRequests;
  return {
      // set B
      {"B.0 get", [](HANDLE f) { return K::GetClockSources(f, &clocks); }, kSetB, 0, 1, 0, false, 580, ""},
      {"B.0 set", [](HANDLE f) { return K::SelectClockSource(f, 3); }, kSetB, 0, 2, 0, false, 580,
       "00000000" "03000000" "00000000"},
      {"B.1 get", [](HANDLE f) { return K::GetSessionRunning(f, &u32); }, kSetB, 1, 1, 0, false, 4, "01000000"},
      {"B.3 set", [](HANDLE f) { return K::MapInputBuffers(f, PropertyRecords::BufferSet(kOwnPointerWidth, halves, 256)); },
       kSetB, 3, 2, 0, false, 328, ""},
      {"B.4 set", [](HANDLE f) { return K::MapOutputBuffers(f, PropertyRecords::BufferSet(kOwnPointerWidth, halves, 256)); },
       kSetB, 4, 2, 0, false, 328, ""},
      {"B.5 set", [=](HANDLE f) { return K::SetBufferEvents(f, event0, event1); }, kSetB, 5, 2, 0, false, 16,
       "4000000000000000" "4400000000000000"},
      {"B.6 set", [](HANDLE f) { return K::ReleaseBufferEvents(f); }, kSetB, 6, 2, 0, false, 4, "01000000"},
      {"B.7 set", [](HANDLE f) { return K::UnmapInputBuffers(f); }, kSetB, 7, 2, 0, false, 4, "01000000"},
      {"B.8 set", [](HANDLE f) { return K::UnmapOutputBuffers(f); }, kSetB, 8, 2, 0, false, 4, "01000000"},
      {"B.9 set", [](HANDLE f) { return K::ReportHalfDone(f, 1); }, kSetB, 9, 2, 0, false, 4, "01000000"},
      {"B.10 set", [](HANDLE f) { return K::StartSession(f); }, kSetB, 10, 2, 0, false, 4, "01000000"},
      {"B.11 set", [](HANDLE f) { return K::StopSession(f); }, kSetB, 11, 2, 0, false, 4, "01000000"},
      {"B.12 get", [](HANDLE f) { return K::GetStatus(f, &u32); }, kSetB, 12, 1, 0, false, 4, ""},
      {"B.15 get", [](HANDLE f) { return K::GetSamplePosition(f, &position); }, kSetB, 15, 1, 0, false, 16, ""},
      {"B.16 get", [](HANDLE f) { return K::GetChannelInfo(f, true, 1, name, &group); }, kSetB, 16, 1, 1, true, 132,
       ""},
      {"B.17 get", [](HANDLE f) { return K::GetChannelInfo(f, false, 0, name, &group); }, kSetB, 17, 1, 0, true, 132,
       ""},
      {"B.18 set", [](HANDLE f) { return K::CanRunAtSampleRate(f, 48000); }, kSetB, 18, 2, 0, false, 4, "80bb0000"},
      {"B.19 get", [](HANDLE f) { return K::GetLatencies(f, &latencies); }, kSetB, 19, 1, 0, false, 8, ""},
      {"B.20 get", [](HANDLE f) { return K::GetBufferSizeInfo(f, &sizes); }, kSetB, 20, 1, 0, false, 16, ""},
      // set A
      {"A.0 get", [](HANDLE f) { return K::GetDeviceInfo(f, &info); }, kSetA, 0, 1, 0, false, 344, ""},
      {"A.1 get", [](HANDLE f) { return K::GetDriverVersion(f, &version); }, kSetA, 1, 1, 0, false, 36, ""},
      {"A.4 set", [](HANDLE f) { return K::SetSampleRate(f, 96000); }, kSetA, 4, 2, 0, false, 4, "00770100"},
      {"A.4 get", [](HANDLE f) { return K::GetSampleRate(f, &u32); }, kSetA, 4, 1, 0, false, 4, ""},
      {"A.5 set", [](HANDLE f) { return K::SetBufferSize(f, 64); }, kSetA, 5, 2, 0, false, 4, "40000000"},
      {"A.5 get", [](HANDLE f) { return K::GetBufferSize(f, &u32); }, kSetA, 5, 1, 0, false, 4, ""},
      {"A.7 set", [=](HANDLE f) { return K::SetNotifyEvent(f, event1); }, kSetA, 7, 2, 0, false, 8,
       "4400000000000000"},
      {"A.8 set", [](HANDLE f) { return K::ReleaseNotifyEvent(f); }, kSetA, 8, 2, 0, false, 4, "01000000"},
      {"A.10 get", [](HANDLE f) { return K::GetClockStatus(f, &u32); }, kSetA, 10, 1, 0, false, 4, ""},
      {"A.14 get", [](HANDLE f) { return K::GetSampleRateState(f, &state); }, kSetA, 14, 1, 0, false, 16,
       "01000000" "00000000" "00000000" "00000000"},
      {"A.15 get", [](HANDLE f) { return K::GetSampleRateByIndex(f, 2, &byIndex); }, kSetA, 15, 1, 2, true, 12, ""},
  };
}

TEST_F(RequestsTest, EveryRequestOnTheWire) {
  Unit().clocks.count = 4;  // B.0 set picks source 3
  for (const RequestRow& row : EveryRequest()) {
    SCOPED_TRACE(row.name);
    // The log is cleared for each row, so each call's single request is checked on its own.
    Unit().log.clear();
    EXPECT_TRUE(row.send(filter));
    ASSERT_EQ(Unit().log.size(), 1u);
    const WireRequest& sent = Unit().log[0];
    std::string header = std::string(row.set) + Le32(row.id) + Le32(row.flags);
    // An indexed request's header is extended by the index and a zero word. Every other request's
    // header is exactly set, id and flags.
    EXPECT_EQ(Hex(sent.request), row.indexed ? header + Le32(row.index) + "00000000" : header);
    EXPECT_EQ(sent.data.size(), row.dataSize);
    // An empty dataSent means the data's content is not compared; only its size is checked.
    if (!row.dataSent.empty()) {
      EXPECT_EQ(Hex(sent.data).substr(0, row.dataSent.size()), row.dataSent);
    }
  }
}

// Both INVALID_HANDLE_VALUE and null count as a closed slot. Each call must return false without
// reaching Windows, which the unchanged last error and the empty unit log both show.
TEST_F(RequestsTest, AClosedSlotSendsNothing) {
  for (HANDLE closed : {INVALID_HANDLE_VALUE, HANDLE(nullptr)}) {
    for (const RequestRow& row : EveryRequest()) {
      SCOPED_TRACE(row.name);
      // Cleared before each call, so that only a call made by this row could change the last
      // error.
      SetLastError(ERROR_SUCCESS);
      EXPECT_FALSE(row.send(closed));
      EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));  // no call was made
    }
  }
  EXPECT_TRUE(Unit().log.empty());
}

TEST_F(RequestsTest, ChannelNamesAreNarrowedAndCut) {
  Unit().inputNames = {u"In 1", u"0123456789abcdefghijklmnopqrstuvwxyzABCD"};  // 40 characters
  Unit().outputNames = {u"Ausgang \u00C4\u0141"};  // low bytes: 0xC4, 0x41
  Unit().channelGroup = 3;
  char name[32];
  // Filled with 'x' so that a missing terminator or a stale byte would show in the comparisons.
  std::memset(name, 'x', sizeof name);
  int32_t group = -1;
  ASSERT_TRUE(KernelRequests::GetChannelInfo(filter, true, 1, name, &group));
  EXPECT_STREQ(name, "0123456789abcdefghijklmnopqrstu");  // its first 31 characters
  EXPECT_EQ(group, 3);
  ASSERT_TRUE(KernelRequests::GetChannelInfo(filter, false, 0, name, &group));
  // Each UTF-16 unit keeps only its low byte, so U+0141 becomes 'A'.
  EXPECT_STREQ(name, "Ausgang \xC4" "A");

  // A channel the unit does not have: the name is cleared, the group left alone.
  std::memset(name, 'x', sizeof name);
  group = 77;
  // The unit lists only two input names, indices 0 and 1, so channel 2 does not exist.
  EXPECT_FALSE(KernelRequests::GetChannelInfo(filter, true, 2, name, &group));
  EXPECT_EQ(std::string(name, sizeof name), std::string(32, '\0'));
  EXPECT_EQ(group, 77);
}

}  // namespace
