// The driver object on scripted units: set-up, channel numbering, latencies and buffer sizes, the sample
// rate across units, clock sources and channel information, with the units misbehaving where the kernel
// driver cannot be made to (a unit that refuses a rate the others took, a rate table that keeps changing,
// a clock list longer than its record).
#include <sim/MessageBoxes.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "AggregateAsioDevice.h"
#include "FakeControlFilter.h"

namespace {

using asiotest::FakeUnit;
using asiotest::FakeUnits;
using asiotest::PropertySet;

class DriverObjectTest : public ::testing::Test {
 protected:
  // Makes the driver object over every unit added so far, in order, and sets it up.
  bool SetUpDevices() {
    device = new AggregateAsioDevice(nullptr, nullptr);
    device->NonDelegatingAddRef();
    for (size_t i = 0; i < unitCount; ++i) EXPECT_TRUE(device->FillSlot(FakeUnits::PathOf(i).c_str()));
    return device->SetUpDevices();
  }
  FakeUnit& AddUnit() {
    ++unitCount;
    return units.Add();
  }
  void TearDown() override {
    if (device != nullptr) device->NonDelegatingRelease();
  }
  size_t Count(size_t unit, PropertySet set, uint32_t id) { return units[unit].Requests(set, id).size(); }

  FakeUnits units;  // outlives the device, which closes its handles
  size_t unitCount = 0;
  AggregateAsioDevice* device = nullptr;
};

constexpr uint32_t kA4 = KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE;

// ---- set-up ----

TEST_F(DriverObjectTest, SetUpOpensEveryUnitAndNumbersTheirChannels) {
  AddUnit();
  FakeUnit& second = AddUnit();
  second.info.inputChannels = 4;
  second.info.outputChannels = 0;
  second.inputNames = {u"A", u"B", u"C", u"D"};
  ASSERT_TRUE(SetUpDevices());
  EXPECT_EQ(device->init(nullptr), ASIOTrue);
  int32_t inputs = 0, outputs = 0;
  EXPECT_EQ(device->getChannels(&inputs, &outputs), ASE_OK);
  EXPECT_EQ(inputs, 6);
  EXPECT_EQ(outputs, 2);
  for (size_t unit : {0, 1}) {
    SCOPED_TRACE(unit);
    // The master's rate is set on every unit, stale buffer events are dropped, the clocks are loaded.
    ASSERT_EQ(units[unit].Requests(PropertySet::A, kA4).size(), 1u);
    EXPECT_EQ(units[unit].Requests(PropertySet::A, kA4)[0].data, (std::vector<uint8_t>{0x80, 0xBB, 0, 0}));
    EXPECT_EQ(Count(unit, PropertySet::B, KSPROPERTY_ASIOSESSION_RELEASE_BUFFER_EVENTS), 1u);
    EXPECT_TRUE(units[unit].open);
  }
  EXPECT_EQ(Count(0, PropertySet::B, KSPROPERTY_ASIOSESSION_CLOCK_SOURCES), 1u);  // only the master's
  EXPECT_EQ(Count(1, PropertySet::B, KSPROPERTY_ASIOSESSION_CLOCK_SOURCES), 0u);

  // Global input 3 is the second unit's input 1.
  ASIOChannelInfo info{};
  info.channel = 3;
  info.isInput = ASIOTrue;
  EXPECT_EQ(device->getChannelInfo(&info), ASE_OK);
  EXPECT_STREQ(info.name, "B");
  EXPECT_EQ(units[1].Requests(PropertySet::B, KSPROPERTY_ASIOSESSION_INPUT_CHANNEL_INFO).back().index, 1u);
}

TEST_F(DriverObjectTest, TheMasterIsTheLastOpenUnitWhenTheFirstCannotBeOpened) {
  for (int i = 0; i < 4; ++i) AddUnit().latencies = {10 * i, 20 * i};
  units[3].info.inputChannels = units[3].info.outputChannels = 0;  // closed again and not counted
  // Another program holds the first unit's control filter; it is opened without sharing.
  HANDLE other = CreateFileW(FakeUnits::PathOf(0).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(SetUpDevices());
  CloseHandle(other);
  int32_t input = 0, output = 0;
  EXPECT_EQ(device->getLatencies(&input, &output), ASE_OK);
  EXPECT_EQ(input, 20);  // the third unit's
  EXPECT_EQ(output, 40);
  EXPECT_FALSE(units[3].open);
  EXPECT_EQ(device->getChannels(&input, &output), ASE_OK);
  EXPECT_EQ(input, 4);
  EXPECT_EQ(output, 4);
}

TEST_F(DriverObjectTest, NoUnitThatAnswersFailsTheSetUp) {
  AddUnit().failing.insert({PropertySet::A, KSPROPERTY_DRIVERCONTROL_DEVICE_INFO});
  EXPECT_FALSE(SetUpDevices());
  EXPECT_FALSE(units[0].open);
  EXPECT_EQ(device->init(nullptr), ASIOFalse);
  char text[128];
  device->getErrorMessage(text);
  EXPECT_STREQ(text, "No hardware found or already in use!");
}

TEST_F(DriverObjectTest, AUnitThatRefusesTheRateFailsTheSetUpWithAMessage) {
  AddUnit();
  AddUnit().failing.insert({PropertySet::A, kA4});
  sim::MessageBoxCapture boxes(IDOK);
  EXPECT_FALSE(SetUpDevices());
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].owner, nullptr);
  EXPECT_EQ(boxes.Boxes()[0].caption, u"Vorlane ASIO driver");
  EXPECT_EQ(boxes.Boxes()[0].text,
            u"The ASIO sample rate is not supported by one of the interfaces!\n"
            u"Please check your sync settings in the Control Panel.");
  EXPECT_EQ(boxes.Boxes()[0].type, UINT(MB_OK));
  EXPECT_EQ(device->init(nullptr), ASIOFalse);
}

// A unit streams at most 20 channels a direction (its buffer map's entries), so four units stay within
// the 80 of the channel maps whatever they report.
TEST_F(DriverObjectTest, ChannelCountsStayWithinTheMaps) {
  for (int i = 0; i < 4; ++i) {
    FakeUnit& unit = AddUnit();
    unit.info.inputChannels = 36;
    unit.info.outputChannels = i == 0 ? 0xFFFFFFFF : 21;
    unit.inputNames.assign(36, u"x");
    unit.inputNames[19] = u"last";
  }
  ASSERT_TRUE(SetUpDevices());
  int32_t inputs = 0, outputs = 0;
  device->getChannels(&inputs, &outputs);
  EXPECT_EQ(inputs, 80);
  EXPECT_EQ(outputs, 80);
  ASIOChannelInfo info{};
  info.isInput = ASIOTrue;
  info.channel = 79;  // the fourth unit's input 19
  EXPECT_EQ(device->getChannelInfo(&info), ASE_OK);
  EXPECT_STREQ(info.name, "last");
  EXPECT_EQ(units[3].Requests(PropertySet::B, KSPROPERTY_ASIOSESSION_INPUT_CHANNEL_INFO).back().index, 19u);
  info.channel = 80;
  EXPECT_EQ(device->getChannelInfo(&info), ASE_InvalidParameter);
}

// ---- latencies and buffer sizes ----

TEST_F(DriverObjectTest, LatenciesAndBufferSizesComeFromTheMasterAndFailuresAreReported) {
  AddUnit();
  ASSERT_TRUE(SetUpDevices());
  int32_t values[4] = {};
  EXPECT_EQ(device->getLatencies(&values[0], &values[1]), ASE_OK);
  EXPECT_EQ(values[0], 100);
  EXPECT_EQ(values[1], 200);
  EXPECT_EQ(device->getBufferSize(&values[0], &values[1], &values[2], &values[3]), ASE_OK);
  EXPECT_EQ((std::vector<int32_t>(values, values + 4)), (std::vector<int32_t>{16, 4096, 512, 16}));

  units[0].failing = {{PropertySet::B, KSPROPERTY_ASIOSESSION_LATENCIES},
                      {PropertySet::B, KSPROPERTY_ASIOSESSION_BUFFER_SIZE_INFO}};
  int32_t untouched[4] = {-7, -7, -7, -7};
  EXPECT_EQ(device->getLatencies(&untouched[0], &untouched[1]), ASE_HWMalfunction);
  EXPECT_EQ(device->getBufferSize(&untouched[0], &untouched[1], &untouched[2], &untouched[3]), ASE_HWMalfunction);
  EXPECT_EQ((std::vector<int32_t>(untouched, untouched + 4)), (std::vector<int32_t>{-7, -7, -7, -7}));
  EXPECT_EQ(device->getLatencies(nullptr, &values[1]), ASE_InvalidParameter);
}

// ---- sample rate ----

TEST_F(DriverObjectTest, CanSampleRateAsksEveryUnit) {
  AddUnit();
  AddUnit().refusedRates = {88200};
  ASSERT_TRUE(SetUpDevices());
  EXPECT_EQ(device->canSampleRate(96000.0), ASE_OK);
  EXPECT_EQ(device->canSampleRate(88200.0), ASE_NoClock);  // the second unit refuses
  EXPECT_EQ(device->canSampleRate(44100.9), ASE_OK);      // whole hertz: 44100
  EXPECT_EQ(units[1].Requests(PropertySet::B, KSPROPERTY_ASIOSESSION_SAMPLE_RATE).back().data,
            (std::vector<uint8_t>{0x44, 0xAC, 0, 0}));

  // Rates no unit can run at are refused without asking.
  size_t asked = Count(0, PropertySet::B, KSPROPERTY_ASIOSESSION_SAMPLE_RATE);
  for (double rate : {std::nan(""), -48000.0, 0.5, 1e12, std::numeric_limits<double>::infinity()})
    EXPECT_EQ(device->canSampleRate(rate), ASE_NoClock) << rate;
  EXPECT_EQ(Count(0, PropertySet::B, KSPROPERTY_ASIOSESSION_SAMPLE_RATE), asked);
}

TEST_F(DriverObjectTest, GetSampleRateReadsAgainWhileTheRateTableChanges) {
  FakeUnit& unit = AddUnit();
  ASSERT_TRUE(SetUpDevices());
  size_t before = Count(0, PropertySet::A, KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE_STATE);
  unit.rateIndex = 3;
  unit.tableChangesDuringRead = 1;  // the first pair disagrees, the second agrees
  ASIOSampleRate rate = 0;
  EXPECT_EQ(device->getSampleRate(&rate), ASE_OK);
  EXPECT_EQ(rate, 96000.0);
  EXPECT_EQ(Count(0, PropertySet::A, KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE_STATE) - before, 2u);
  EXPECT_EQ(unit.Requests(PropertySet::A, KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE_BY_INDEX).back().index, 3u);

  // A table that changes under every read makes the rate unreadable after a bounded number of rounds.
  unit.tableChangesDuringRead = 1000;
  before = Count(0, PropertySet::A, KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE_STATE);
  EXPECT_EQ(device->getSampleRate(&rate), ASE_NoClock);
  EXPECT_EQ(Count(0, PropertySet::A, KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE_STATE) - before,
            size_t(AggregateAsioDevice::kSampleRateReads));

  unit.tableChangesDuringRead = 0;
  unit.failing.insert({PropertySet::A, KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE_BY_INDEX});
  EXPECT_EQ(device->getSampleRate(&rate), ASE_NoClock);
}

TEST_F(DriverObjectTest, SetSampleRateSwitchesEveryUnitInsideAStoppedSession) {
  AddUnit();
  AddUnit();
  ASSERT_TRUE(SetUpDevices());
  EXPECT_EQ(device->setSampleRate(96000.0), ASE_OK);
  EXPECT_EQ(units[0].CurrentRate(), 96000u);
  EXPECT_EQ(units[1].CurrentRate(), 96000u);
  // The master's session stops first; it was not running, so it is not started again.
  const auto& log = units[0].log;
  auto stop = std::find_if(log.begin(), log.end(),
                           [](const auto& r) { return r.set == PropertySet::B && r.id == KSPROPERTY_ASIOSESSION_STOP; });
  auto rate = std::find_if(log.begin(), log.end(),
                           [](const auto& r) { return r.set == PropertySet::A && r.id == kA4 && r.data[0] == 0x00; });
  ASSERT_NE(stop, log.end());
  ASSERT_NE(rate, log.end());
  EXPECT_LT(stop - log.begin(), rate - log.begin());
  EXPECT_EQ(Count(0, PropertySet::B, KSPROPERTY_ASIOSESSION_START), 0u);
  EXPECT_EQ(Count(1, PropertySet::B, KSPROPERTY_ASIOSESSION_STOP), 0u);  // the master's session only
}

TEST_F(DriverObjectTest, SetSampleRateRestoresTheUnitsWhenALaterUnitRefuses) {
  AddUnit();
  AddUnit();
  ASSERT_TRUE(SetUpDevices());
  // The second unit says it can run at 96 kHz but refuses the change (another client streams on it).
  units[1].failing.insert({PropertySet::A, kA4});
  EXPECT_EQ(device->setSampleRate(96000.0), ASE_NoClock);
  EXPECT_EQ(units[0].CurrentRate(), 48000u);  // switched, then put back
  auto changes = units[0].Requests(PropertySet::A, kA4);
  ASSERT_EQ(changes.size(), 3u);  // set-up, 96 kHz, 48 kHz again
  EXPECT_EQ(changes[2].data, (std::vector<uint8_t>{0x80, 0xBB, 0, 0}));

  // A rate a unit cannot run at is refused before anything changes.
  units[1].refusedRates = {44100};
  EXPECT_EQ(device->setSampleRate(44100.0), ASE_NoClock);
  EXPECT_EQ(units[0].Requests(PropertySet::A, kA4).size(), 3u);
}

// ---- clock sources ----

ClockSourceEntry Source(int32_t index, bool current, const char* name) {
  ClockSourceEntry entry{index, index, 0, current ? 1 : 0, {}};
  std::strncpy(entry.name, name, sizeof entry.name);
  return entry;
}

TEST_F(DriverObjectTest, ClockSourcesAreBoundedByTheCapacityAndTheRecord) {
  FakeUnit& unit = AddUnit();
  ASSERT_TRUE(SetUpDevices());
  const ASIOClockSource untouched{-5, -5, -5, -5, "untouched"};
  ASIOClockSource clocks[16];
  auto reset = [&] { std::fill(std::begin(clocks), std::end(clocks), untouched); };

  struct Row {
    const char* what;
    uint32_t listed;   // the kernel's count
    int32_t capacity;  // the host's
    int32_t expectedCount;
    int written;
  } rows[] = {
      {"capacity 0 writes nothing", 3, 0, 3, 0},
      {"capacity 2 of 3", 3, 2, 3, 2},
      {"capacity above the count", 3, 16, 3, 3},
      {"a count past the record's twelve entries", 50, 16, 12, 12},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    unit.clocks = {};
    for (int i = 0; i < 12; ++i) unit.clocks.entries[i] = Source(i, i == 1, "Source");
    unit.clocks.count = row.listed;
    reset();
    int32_t count = row.capacity;
    EXPECT_EQ(device->getClockSources(clocks, &count), ASE_OK);
    EXPECT_EQ(count, row.expectedCount);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(clocks[i].index, i < row.written ? i : -5) << i;
    if (row.written > 1) {
      EXPECT_EQ(clocks[1].isCurrentSource, ASIOTrue);
    }
  }

  // A name without its terminator reaches the host terminated.
  std::memset(unit.clocks.entries[0].name, 'N', sizeof unit.clocks.entries[0].name);
  int32_t count = 1;
  device->getClockSources(clocks, &count);
  EXPECT_EQ(std::string(clocks[0].name), std::string(31, 'N'));

  // The master's list cannot be read: one source that points the user to the control panel.
  unit.failing.insert({PropertySet::B, KSPROPERTY_ASIOSESSION_CLOCK_SOURCES});
  reset();
  count = 4;
  EXPECT_EQ(device->getClockSources(clocks, &count), ASE_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(clocks[0].index, 0);
  EXPECT_EQ(clocks[0].associatedChannel, -1);
  EXPECT_EQ(clocks[0].associatedGroup, -1);
  EXPECT_EQ(clocks[0].isCurrentSource, ASIOTrue);
  EXPECT_STREQ(clocks[0].name, "See Control Panel");
  EXPECT_EQ(clocks[1].index, -5);
  reset();
  count = 0;
  device->getClockSources(clocks, &count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(clocks[0].index, -5);

  EXPECT_EQ(device->getClockSources(clocks, nullptr), ASE_InvalidParameter);
  count = 2;
  EXPECT_EQ(device->getClockSources(nullptr, &count), ASE_InvalidParameter);
}

TEST_F(DriverObjectTest, SetClockSourceReportsWhatTheUnitDid) {
  FakeUnit& unit = AddUnit();
  unit.clocks.count = 2;
  unit.clocks.entries[1] = Source(1, false, "External");
  ASSERT_TRUE(SetUpDevices());  // loads the list: two sources
  EXPECT_EQ(device->setClockSource(1), ASE_OK);
  EXPECT_EQ(unit.clocks.entries[1].isCurrentSource, 1);
  auto selections = unit.Requests(PropertySet::B, KSPROPERTY_ASIOSESSION_CLOCK_SOURCES);
  EXPECT_EQ(selections.back().flags, 2u);
  EXPECT_EQ(selections.back().data[4], 1);

  // The unit refuses to select the source it runs on already: nothing to change, no failure.
  EXPECT_EQ(device->setClockSource(1), ASE_OK);
  // Sources the list does not have are refused without asking the unit.
  size_t asked = unit.log.size();
  EXPECT_EQ(device->setClockSource(2), ASE_NotPresent);
  EXPECT_EQ(device->setClockSource(-1), ASE_NotPresent);
  EXPECT_EQ(unit.log.size(), asked);
  // A selection the unit refuses for a source it does not run on is reported.
  unit.failing.insert({PropertySet::B, KSPROPERTY_ASIOSESSION_CLOCK_SOURCES});
  EXPECT_EQ(device->setClockSource(0), ASE_NotPresent);
}

// ---- channel information ----

TEST_F(DriverObjectTest, ChannelInformation) {
  FakeUnit& unit = AddUnit();
  unit.inputNames = {u"0123456789abcdefghijklmnopqrstuvwxyzABCD"};  // 40 characters; input 1 has no name
  unit.channelGroup = 2;
  ASSERT_TRUE(SetUpDevices());
  ASIOChannelInfo info{};
  info.isInput = ASIOTrue;
  EXPECT_EQ(device->getChannelInfo(&info), ASE_OK);
  EXPECT_STREQ(info.name, "0123456789abcdefghijklmnopqrstu");  // 31 of them
  EXPECT_EQ(info.channelGroup, 2);
  EXPECT_EQ(info.type, ASIOSTInt32LSB);
  EXPECT_EQ(info.isActive, ASIOFalse);  // no buffers were made

  info.channel = 1;  // the unit has no name for it: empty, group 0, still answered
  std::memset(info.name, 'x', sizeof info.name);
  EXPECT_EQ(device->getChannelInfo(&info), ASE_OK);
  EXPECT_STREQ(info.name, "");
  EXPECT_EQ(info.channelGroup, 0);

  for (int32_t channel : {-1, 2}) {
    info.channel = channel;
    EXPECT_EQ(device->getChannelInfo(&info), ASE_InvalidParameter) << channel;
  }
  EXPECT_EQ(device->getChannelInfo(nullptr), ASE_InvalidParameter);
}

TEST_F(DriverObjectTest, DriverVersionFromTheMaster) {
  FakeUnit& unit = AddUnit();
  ASSERT_TRUE(SetUpDevices());
  EXPECT_EQ(device->getDriverVersion(), 6029);
  unit.failing.insert({PropertySet::A, KSPROPERTY_DRIVERCONTROL_VERSION});
  EXPECT_EQ(device->getDriverVersion(), 0);
}

}  // namespace
