/*
 * Tests an emulated audio interface's control endpoint through a toy host. Each table row builds a
 * fresh device, configures it, sends one control request, and then checks three things: whether
 * the request stalls, what a get returns, and the sample rate and clock selector value left
 * afterwards. Clock rows treat the device as a UAC2 clock source behind a one-pin selector.
 * Standard rows cover configuration, interface and endpoint requests. A last test drives one
 * device through unconfigured, configured, alternate selected, reconfigured and deconfigured
 * states in that order.
 */
#include <vector>

#include <gtest/gtest.h>
#include <hardware/EmulatedInterface.h>

#include "ToyHost.h"

namespace {

using hw::EmulatedInterface;
using hwtest::ToyHost;

constexpr uint16_t kSource = hw::kClockSourceId << 8 | 1;  // entity 0x29 addressed through interface 1
constexpr uint16_t kSelector = hw::kClockSelectorId << 8 | 1;
// wValue carries the control selector in its high byte and the channel in its low byte, so these
// constants address channel 0, the master channel; a row ORs in 1 to reach channel 1.
constexpr uint16_t kFrequency = UAC2_CS_SAM_FREQ_CONTROL << 8;
constexpr uint16_t kValid = UAC2_CS_CLOCK_VALID_CONTROL << 8;
constexpr uint16_t kSelect = UAC2_CX_CLOCK_SELECTOR_CONTROL << 8;

// The defaults for rateAfter and selectorAfter are the state a configured device starts in, so
// stalling and read-only rows expect no change.
struct Row {
  const char* what;
  uint8_t type;
  uint8_t request;
  uint16_t value;
  uint16_t index;
  std::vector<uint8_t> data;    // the data stage of a set, or zeros of wLength for a get
  bool stalls;
  std::vector<uint8_t> answer;  // what a get returns
  uint32_t rateAfter = 48000;
  uint8_t selectorAfter = 1;
};

// Builds the expected RANGE answer: a two-byte little-endian subrange count, then min, max and
// resolution for each rate as four-byte little-endian values. The count is written as 4, so it
// assumes kSampleRates holds four rates; that makes 2 + 4 × 12 = 50 bytes.
std::vector<uint8_t> RangeBlock() {
  std::vector<uint8_t> block = {4, 0};
  for (uint32_t rate : hw::kSampleRates) {
    for (uint32_t v : {rate, rate, 0u}) {
      for (int i = 0; i < 4; ++i) block.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
  }
  return block;
}

// A fresh device per row keeps one row's set from changing what the next row sees. The table
// expects Control to leave only the returned bytes in data: the RANGE row sends 64 zero bytes and
// expects the 50-byte block back.
void RunRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    EmulatedInterface device;
    ToyHost host(device);
    ASSERT_TRUE(host.SetConfiguration(1));
    std::vector<uint8_t> data = row.data;
    const hw::ControlResult result = host.Control(row.type, row.request, row.value, row.index, data);
    EXPECT_EQ(result.stalled, row.stalls) << row.what;
    // Bit 7 of bmRequestType marks a device-to-host request, the only kind with an answer to
    // compare.
    if (!row.stalls && (row.type & 0x80) != 0) {
      EXPECT_EQ(data, row.answer) << row.what;
    }
    EXPECT_EQ(device.SampleRate(), row.rateAfter) << row.what;
    EXPECT_EQ(device.ClockSelectorValue(), row.selectorAfter) << row.what;
  }
}

TEST(ClockRequests, AnswerAsAUac2ClockAndStallTheRest) {
  using namespace hwtest;
  const std::vector<uint8_t> four(4), one(1);
  // Rates are little-endian. 48000 is 0xBB80, giving {0x80, 0xBB, 0, 0}; cut to two bytes it
  // leaves {0x80, 0xBB}. 44100 is 0xAC44 and 96000 is 0x017700.
  RunRows({
      // Sampling frequency at the clock source.
      {"get rate", kGetClass, UAC2_REQUEST_CUR, kFrequency, kSource, four, false, {0x80, 0xBB, 0, 0}},
      {"get rate through interface 0", kGetClass, UAC2_REQUEST_CUR, kFrequency, hw::kClockSourceId << 8, four, false,
       {0x80, 0xBB, 0, 0}},
      {"get rate cut to 2 bytes", kGetClass, UAC2_REQUEST_CUR, kFrequency, kSource, {0, 0}, false, {0x80, 0xBB}},
      {"set 44100", kSetClass, UAC2_REQUEST_CUR, kFrequency, kSource, {0x44, 0xAC, 0, 0}, false, {}, 44100},
      {"set 96000", kSetClass, UAC2_REQUEST_CUR, kFrequency, kSource, {0x00, 0x77, 0x01, 0}, false, {}, 96000},
      {"set an unlisted rate", kSetClass, UAC2_REQUEST_CUR, kFrequency, kSource, {0x22, 0x56, 0, 0}, true, {}},
      {"set with 3 bytes", kSetClass, UAC2_REQUEST_CUR, kFrequency, kSource, {0x44, 0xAC, 0}, true, {}},
      {"range lists the four rates", kGetClass, UAC2_REQUEST_RANGE, kFrequency, kSource, std::vector<uint8_t>(64),
       false, RangeBlock()},
      {"range cut to its count", kGetClass, UAC2_REQUEST_RANGE, kFrequency, kSource, {0, 0}, false, {4, 0}},
      {"set range", kSetClass, UAC2_REQUEST_RANGE, kFrequency, kSource, {0x44, 0xAC, 0, 0}, true, {}},
      // Clock validity is read-only.
      {"get clock valid", kGetClass, UAC2_REQUEST_CUR, kValid, kSource, one, false, {1}},
      {"set clock valid", kSetClass, UAC2_REQUEST_CUR, kValid, kSource, {1}, true, {}},
      // The selector counts its pins from 1; it has one.
      {"get selector", kGetClass, UAC2_REQUEST_CUR, kSelect, kSelector, one, false, {1}},
      {"set selector 1", kSetClass, UAC2_REQUEST_CUR, kSelect, kSelector, {1}, false, {}},
      {"set selector 0", kSetClass, UAC2_REQUEST_CUR, kSelect, kSelector, {0}, true, {}},
      {"set selector 2", kSetClass, UAC2_REQUEST_CUR, kSelect, kSelector, {2}, true, {}},
      {"set selector with 2 bytes", kSetClass, UAC2_REQUEST_CUR, kSelect, kSelector, {1, 0}, true, {}},
      // Everything else stalls.
      {"unknown entity", kGetClass, UAC2_REQUEST_CUR, kFrequency, 0x3001, four, true, {}},
      {"interface itself (entity 0)", kGetClass, UAC2_REQUEST_CUR, kFrequency, 0x0001, four, true, {}},
      {"channel 1 of a master-only control", kGetClass, UAC2_REQUEST_CUR, kFrequency | 1, kSource, four, true, {}},
      {"unknown control selector", kGetClass, UAC2_REQUEST_CUR, 0x0300, kSource, four, true, {}},
      {"memory request", kGetClass, UAC2_REQUEST_MEM, kFrequency, kSource, four, true, {}},
      {"interface outside the function", kGetClass, UAC2_REQUEST_CUR, kFrequency, hw::kClockSourceId << 8 | 7, four,
       true, {}},
      {"vendor request", 0xC1, 0x01, kFrequency, kSource, four, true, {}},
      {"class request to the device", 0xA0, UAC2_REQUEST_CUR, kFrequency, kSource, four, true, {}},
      {"device command (bRequest 0, wIndex 4)", kSetClass, 0, 1, 4, {}, true, {}},
  });
}

TEST(StandardRequests, ConfigurationAndInterfaces) {
  using namespace hwtest;
  const std::vector<uint8_t> one(1), two(2);
  // 0x81 is an interface-recipient get and 0x02 an endpoint-recipient set. Right after configuring
  // every alternate is 0, so the capture endpoint is not selected and its halt clear stalls, while
  // endpoint 0 accepts one.
  RunRows({
      {"get configuration", kGetStandard, USB_REQUEST_GET_CONFIGURATION, 0, 0, one, false, {1}},
      {"unknown configuration", kSetStandard, USB_REQUEST_SET_CONFIGURATION, 2, 0, {}, true, {}},
      {"get interface", 0x81, USB_REQUEST_GET_INTERFACE, 0, 2, one, false, {0}},
      {"get interface of none", 0x81, USB_REQUEST_GET_INTERFACE, 0, 4, one, true, {}},
      {"set an alternate that exists", kSetInterfaceRecipient, USB_REQUEST_SET_INTERFACE, 1, 2, {}, false, {}},
      {"set an alternate that does not", kSetInterfaceRecipient, USB_REQUEST_SET_INTERFACE, 2, 2, {}, true, {}},
      {"get status", kGetStandard, USB_REQUEST_GET_STATUS, 0, 0, two, false, {0, 0}},
      {"clear halt of endpoint 0", 0x02, USB_REQUEST_CLEAR_FEATURE, USB_FEATURE_ENDPOINT_STALL, 0, {}, false, {}},
      {"clear halt of an unselected endpoint", 0x02, USB_REQUEST_CLEAR_FEATURE, USB_FEATURE_ENDPOINT_STALL,
       hw::kCaptureEndpoint, {}, true, {}},
      {"sync frame", 0x82, USB_REQUEST_SYNC_FRAME, 0, hw::kCaptureEndpoint, two, true, {}},
      {"descriptor of an interface", 0x81, USB_REQUEST_GET_DESCRIPTOR, 0x2100, 0, std::vector<uint8_t>(9), true, {}},
  });
}

// Runs on one device throughout, because reconfiguring must undo the alternate chosen before it.
TEST(StandardRequests, ConfigurationResetsTheAlternates) {
  EmulatedInterface device;
  ToyHost host(device);
  std::vector<uint8_t> four(4);
  EXPECT_TRUE(host.Control(hwtest::kGetClass, UAC2_REQUEST_CUR, kFrequency, kSource, four).stalled)
      << "no class requests while unconfigured";
  ASSERT_TRUE(host.SetConfiguration(1));
  ASSERT_TRUE(host.SetInterface(hw::kCaptureInterface, 1));
  EXPECT_EQ(device.AlternateSetting(hw::kCaptureInterface), 1);
  std::vector<uint8_t> none;
  // Unlike the table row that stalls, this halt clear follows alternate 1 selecting the capture
  // endpoint.
  EXPECT_FALSE(host.Control(0x02, USB_REQUEST_CLEAR_FEATURE, USB_FEATURE_ENDPOINT_STALL, hw::kCaptureEndpoint, none)
                   .stalled)
      << "the selected endpoint accepts a halt clear";
  // Setting the same configuration value again still returns every interface to alternate 0.
  ASSERT_TRUE(host.SetConfiguration(1));
  EXPECT_EQ(device.AlternateSetting(hw::kCaptureInterface), 0);
  // Value 0 takes the device back to the unconfigured state.
  ASSERT_TRUE(host.SetConfiguration(0));
  EXPECT_EQ(device.ConfigurationValue(), 0);
}

}  // namespace
