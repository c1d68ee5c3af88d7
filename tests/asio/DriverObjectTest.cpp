// The driver object on scripted units: set-up, channel numbering, latencies and buffer sizes, the sample
// rate across units, clock sources and channel information, with the units misbehaving where the kernel
// driver cannot be made to (a unit that refuses a rate the others took, a rate table that keeps changing,
// a clock list longer than its record).
#include <sim/Activity.h>
#include <sim/Clock.h>
#include <sim/MessageBoxes.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <chrono>
#include <limits>
#include <mutex>
#include <thread>

#include "AggregateAsioDevice.h"
#include "FakeControlFilter.h"
#include "HVRN_Halvern.h"
#include "InstalledUnits.h"

namespace {

using asiotest::FakeUnit;
using asiotest::FakeUnits;
using asiotest::PropertySet;

class DriverObjectTest : public ::testing::Test {
 protected:
  void SetUp() override { halvern.Install(); }
  // Makes the driver object over every unit added so far, listed by the library in order; it finds and
  // sets them up as it is built. Answers what `init` answers.
  bool SetUpDevices() {
    for (size_t i = 0; i < unitCount; ++i) halvern.List(FakeUnits::PathOf(i));
    device = new AggregateAsioDevice(nullptr, nullptr);
    device->NonDelegatingAddRef();
    return device->init(nullptr) == ASIOTrue;
  }
  FakeUnit& AddUnit() {
    ++unitCount;
    return units.Add();
  }
  void TearDown() override {
    if (device != nullptr) device->NonDelegatingRelease();
  }
  size_t Count(size_t unit, PropertySet set, uint32_t id) { return units[unit].Requests(set, id).size(); }

  asiotest::InstalledUnits halvern;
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
  units[0].failing.insert({PropertySet::A, KSPROPERTY_DRIVERCONTROL_DEVICE_INFO});
  units[3].info.inputChannels = units[3].info.outputChannels = 0;  // closed again and not counted
  ASSERT_TRUE(SetUpDevices());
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
  // Every unit's session stops before its rate changes; none was running, so none is started again.
  const auto& log = units[0].log;
  auto stop = std::find_if(log.begin(), log.end(),
                           [](const auto& r) { return r.set == PropertySet::B && r.id == KSPROPERTY_ASIOSESSION_STOP; });
  auto rate = std::find_if(log.begin(), log.end(),
                           [](const auto& r) { return r.set == PropertySet::A && r.id == kA4 && r.data[0] == 0x00; });
  ASSERT_NE(stop, log.end());
  ASSERT_NE(rate, log.end());
  EXPECT_LT(stop - log.begin(), rate - log.begin());
  EXPECT_EQ(Count(0, PropertySet::B, KSPROPERTY_ASIOSESSION_START), 0u);
  EXPECT_EQ(Count(1, PropertySet::B, KSPROPERTY_ASIOSESSION_STOP), 1u);
  EXPECT_EQ(Count(1, PropertySet::B, KSPROPERTY_ASIOSESSION_START), 0u);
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

// ---- buffers (the streaming itself runs against the kernel driver: SarnelMachineTest) ----

TEST_F(DriverObjectTest, CreateBuffersChecksSizeAndChannelsAndLeavesNothingOnRefusal) {
  AddUnit();
  ASSERT_TRUE(SetUpDevices());
  ASIOCallbacks callbacks{};
  EXPECT_EQ(device->start(), ASE_NotPresent);  // no buffers yet

  struct Case {
    const char* what;
    std::vector<std::pair<ASIOBool, int32_t>> channels;
    ASIOError result;
  };
  const Case cases[] = {
      {"an input past the last", {{ASIOTrue, 0}, {ASIOTrue, 2}}, ASE_InvalidParameter},
      {"a negative output", {{ASIOFalse, -1}}, ASE_InvalidParameter},
      {"more outputs than there are", {{ASIOFalse, 0}, {ASIOFalse, 1}, {ASIOFalse, 1}}, ASE_InvalidParameter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ASIOBufferInfo> infos;
    for (auto [input, channel] : c.channels) infos.push_back({input, channel, {nullptr, nullptr}});
    EXPECT_EQ(device->createBuffers(infos.data(), int32_t(infos.size()), 64, &callbacks), c.result);
    EXPECT_EQ(device->start(), ASE_NotPresent);  // nothing kept
  }
  EXPECT_EQ(Count(0, PropertySet::B, KSPROPERTY_ASIOSESSION_MAP_INPUT_BUFFERS), 0u);

  // A size the unit does not take back as asked: the error text says so, not that there is no hardware, nor
  // what the call before was refused for.
  char text[128] = "x";
  device->getErrorMessage(text);
  EXPECT_STREQ(text, "There are no buffers to stream: createBuffers comes first.") << "the last refusal's";
  units[0].failing.insert({PropertySet::A, KSPROPERTY_DRIVERCONTROL_BUFFER_SIZE});
  ASIOBufferInfo one{ASIOTrue, 0, {nullptr, nullptr}};
  EXPECT_EQ(device->createBuffers(&one, 1, 64, &callbacks), ASE_InvalidParameter);
  device->getErrorMessage(text);
  EXPECT_STREQ(text, "The ASIO buffer size is not supported by one of the interfaces!");
  units[0].failing.clear();

  // A unit that cannot map the buffers: the host hears of it and nothing stays mapped or allocated.
  units[0].failing.insert({PropertySet::B, KSPROPERTY_ASIOSESSION_MAP_OUTPUT_BUFFERS});
  EXPECT_EQ(device->createBuffers(&one, 1, 64, &callbacks), ASE_HWMalfunction);
  EXPECT_EQ(Count(0, PropertySet::B, KSPROPERTY_ASIOSESSION_UNMAP_INPUT_BUFFERS), 1u);
  units[0].failing.clear();
}

TEST_F(DriverObjectTest, BuffersAreZeroedHalvesMappedPerUnitAndASecondCreateGivesTheFirstBack) {
  AddUnit();
  AddUnit();
  ASSERT_TRUE(SetUpDevices());
  ASIOCallbacks callbacks{};
  // The host's order is not the channels' order; the second unit's first output is global output 2.
  ASIOBufferInfo infos[] = {{ASIOFalse, 2, {}}, {ASIOTrue, 1, {}}, {ASIOFalse, 0, {}}};
  ASSERT_EQ(device->createBuffers(infos, 3, 32, &callbacks), ASE_OK);
  for (const ASIOBufferInfo& info : infos) {
    ASSERT_NE(info.buffers[0], nullptr);
    EXPECT_EQ(static_cast<int32_t*>(info.buffers[1]) - static_cast<int32_t*>(info.buffers[0]), 32);
    EXPECT_EQ(std::count(static_cast<int32_t*>(info.buffers[0]), static_cast<int32_t*>(info.buffers[0]) + 64, 0), 64);
  }
  auto mapped = [&](size_t unit, uint32_t id, size_t channel, size_t half) {
    const std::vector<uint8_t> record = units[unit].Requests(PropertySet::B, id).back().data;
    uint64_t pointer;
    std::memcpy(&pointer, record.data() + (channel * 2 + half) * 8, 8);
    uint32_t bytesPerHalf;
    std::memcpy(&bytesPerHalf, record.data() + 320, 4);
    EXPECT_EQ(bytesPerHalf, 128u);
    return reinterpret_cast<void*>(pointer);
  };
  EXPECT_EQ(mapped(0, KSPROPERTY_ASIOSESSION_MAP_OUTPUT_BUFFERS, 0, 1), infos[2].buffers[1]);
  EXPECT_EQ(mapped(0, KSPROPERTY_ASIOSESSION_MAP_OUTPUT_BUFFERS, 1, 0), nullptr);
  EXPECT_EQ(mapped(0, KSPROPERTY_ASIOSESSION_MAP_INPUT_BUFFERS, 1, 0), infos[1].buffers[0]);
  EXPECT_EQ(mapped(1, KSPROPERTY_ASIOSESSION_MAP_OUTPUT_BUFFERS, 0, 0), infos[0].buffers[0]);
  EXPECT_EQ(units[1].bufferSize, 32u);

  // The host forgets disposeBuffers: the units let go of the first buffers before new ones are mapped.
  ASIOBufferInfo again{ASIOTrue, 0, {}};
  ASSERT_EQ(device->createBuffers(&again, 1, 64, &callbacks), ASE_OK);
  for (size_t unit : {0, 1}) {
    EXPECT_EQ(Count(unit, PropertySet::B, KSPROPERTY_ASIOSESSION_UNMAP_INPUT_BUFFERS), 1u);
    EXPECT_EQ(Count(unit, PropertySet::B, KSPROPERTY_ASIOSESSION_MAP_INPUT_BUFFERS), 2u);
  }
  EXPECT_EQ(device->disposeBuffers(), ASE_OK);
  EXPECT_EQ(Count(0, PropertySet::B, KSPROPERTY_ASIOSESSION_UNMAP_OUTPUT_BUFFERS), 2u);
  EXPECT_EQ(device->start(), ASE_NotPresent);
}

TEST_F(DriverObjectTest, EveryUnitStreamsTheMasterPacesTheHost) {
  AddUnit();
  AddUnit();
  ASSERT_TRUE(SetUpDevices());
  ASIOCallbacks callbacks{};
  ASIOBufferInfo infos[] = {{ASIOFalse, 0, {}}, {ASIOFalse, 2, {}}};
  ASSERT_EQ(device->createBuffers(infos, 2, 32, &callbacks), ASE_OK);
  ASSERT_EQ(device->start(), ASE_OK);
  EXPECT_EQ(device->start(), ASE_OK);  // no second thread
  // Both units run their own session; only the master hands out the half events.
  EXPECT_TRUE(units[0].sessionStarted);
  EXPECT_TRUE(units[1].sessionStarted);
  EXPECT_EQ(Count(0, PropertySet::B, KSPROPERTY_ASIOSESSION_BUFFER_EVENTS), 1u);
  EXPECT_EQ(Count(1, PropertySet::B, KSPROPERTY_ASIOSESSION_BUFFER_EVENTS), 0u);
  EXPECT_EQ(Count(0, PropertySet::B, KSPROPERTY_ASIOSESSION_START), 1u);
  EXPECT_EQ(device->stop(), ASE_OK);
  EXPECT_FALSE(units[0].sessionStarted);
  EXPECT_FALSE(units[1].sessionStarted);

  // A unit that will not start leaves none running, and the text names it.
  units[1].failing.insert({PropertySet::B, KSPROPERTY_ASIOSESSION_START});
  EXPECT_EQ(device->start(), ASE_HWMalfunction);
  EXPECT_FALSE(units[0].sessionStarted);
  char text[128] = {};
  device->getErrorMessage(text);
  EXPECT_STREQ(text, "Interface 2 could not start streaming at 48000 Hz: its driver refused.");
  EXPECT_EQ(device->stop(), ASE_OK);

  // Another client moved the second unit, whose driver takes the rate back and stays where it is: the text
  // names that, not the error an earlier call left on the host's thread.
  units[1].failing.clear();
  units[1].rateIndex = 0;
  units[1].keepsItsRate = true;
  SetLastError(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(device->start(), ASE_HWMalfunction);
  device->getErrorMessage(text);
  EXPECT_STREQ(text, "Interface 2 cannot return to 48000 Hz: another client keeps it at 44100 Hz.");
}

// A start a unit refuses leaves the buffer-switch thread waiting; a start that then goes through begins
// the stall clock afresh: the host hears of a stall only once the new session's halves have stayed away for
// the whole bound (these units never set them), not when the wait the thread began before runs out.
TEST_F(DriverObjectTest, AStartAfterARefusedOneBeginsItsStallClockAfresh) {
  sim::ManualClockScope clock;
  const auto run = [](int ms) {
    for (int step = 0; step < ms; step += 10) sim::AdvanceClock(10 * sim::kTicksPerMillisecond);
  };
  AddUnit();
  ASSERT_TRUE(SetUpDevices());
  static std::atomic<int> resets;
  resets = 0;
  ASIOCallbacks callbacks{};
  callbacks.asioMessage = [](int32_t selector, int32_t, void*, double*) -> int32_t {
    if (selector == kAsioResetRequest) ++resets;
    return 0;
  };
  ASIOBufferInfo info{ASIOFalse, 0, {}};
  ASSERT_EQ(device->createBuffers(&info, 1, 32, &callbacks), ASE_OK);
  units[0].failing.insert({PropertySet::B, KSPROPERTY_ASIOSESSION_START});
  ASSERT_EQ(device->start(), ASE_HWMalfunction);
  run(1500);
  units[0].failing.clear();
  ASSERT_EQ(device->start(), ASE_OK);
  run(1500);
  EXPECT_EQ(resets, 0) << "1.5 s into the session";
  run(1000);
  EXPECT_EQ(resets, 1) << "2.5 s into the session";
  EXPECT_EQ(device->stop(), ASE_OK);
}

// The buffer-switch thread on the manual clock, with the master's half events set by the test: one every
// 10 ms, each served before the next. Counts the host's buffer switches and reset requests.
class StallTest : public DriverObjectTest {
 protected:
  void Start() {
    ASSERT_TRUE(SetUpDevices());
    resets = 0;
    switches = 0;
    callbacks.bufferSwitch = [](int32_t, ASIOBool) { ++switches; };
    callbacks.asioMessage = [](int32_t selector, int32_t, void*, double*) -> int32_t {
      if (selector == kAsioResetRequest) ++resets;
      return 0;
    };
    ASIOBufferInfo info{ASIOFalse, 0, {}};
    ASSERT_EQ(device->createBuffers(&info, 1, 32, &callbacks), ASE_OK);
    ASSERT_EQ(device->start(), ASE_OK);
    const std::vector<asiotest::WireRequest> set = units[0].Requests(PropertySet::B, KSPROPERTY_ASIOSESSION_BUFFER_EVENTS);
    ASSERT_FALSE(set.empty());
    std::memcpy(events, set.back().data.data(), sizeof events);
  }
  void Halves(int ms) {
    for (int step = 0; step < ms; step += 10) {
      sim::AdvanceClock(10 * sim::kTicksPerMillisecond);
      const int before = switches;
      SetEvent(reinterpret_cast<HANDLE>(events[half++ % 2]));
      for (int wait = 0; wait < 1000 && switches == before; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The thread's requests after the switch are done too.
    sim::Settle();
  }
  void Quiet(int ms) {
    for (int step = 0; step < ms; step += 10) sim::AdvanceClock(10 * sim::kTicksPerMillisecond);
  }

  static inline std::atomic<int> resets{0};
  static inline std::atomic<int> switches{0};
  ASIOCallbacks callbacks{};
  uint64_t events[2] = {};
  int half = 0;
  // A request a unit holds while `hold` is set, and whether one is held: here, not in the test's body,
  // since the device still asks its units as it is released after the body.
  std::atomic<bool> hold{false};
  std::atomic<bool> held{false};
};

// A rate change asked the host for a reset, yet the master's halves went on (its one read of whether the
// session runs failed): the sessions run, and when the halves stop for good, later, that stop is told too.
TEST_F(StallTest, AStallAfterTheHalvesWentOnPastARateChangesResetIsTold) {
  sim::ManualClockScope clock;
  AddUnit();
  ASSERT_NO_FATAL_FAILURE(Start());
  Halves(300);
  {
    std::lock_guard<std::mutex> guard(units[0].lock);
    units[0].sessionRunning = 1;
    units[0].failing.insert({PropertySet::B, KSPROPERTY_ASIOSESSION_RUNNING});
  }
  ASSERT_EQ(device->setSampleRate(96000), ASE_OK);
  {
    std::lock_guard<std::mutex> guard(units[0].lock);
    units[0].failing.clear();
  }
  EXPECT_EQ(resets, 1) << "the rate change could not tell that the session runs again";
  Halves(1000);
  EXPECT_EQ(resets, 1);
  Quiet(3000);
  EXPECT_EQ(resets, 2) << "the halves stopped for good, a second time";
  EXPECT_EQ(device->stop(), ASE_OK);
}

// A paced unit stands still and the host was told. A host call that changes the session (canSampleRate,
// held here in its request to the master) stands still on purpose meanwhile: the thread takes that neither
// for the unit moving again nor as a reason to tell the same stall a second time.
TEST_F(StallTest, AHostCallDuringAToldStallDoesNotTellItAgain) {
  sim::ManualClockScope clock;
  AddUnit();
  AddUnit();  // paced by the master; its position never moves
  units[0].arriving = [this](const asiotest::WireRequest& request) {
    if (!hold || request.set != PropertySet::B || request.id != KSPROPERTY_ASIOSESSION_SAMPLE_RATE) return;
    held = true;
    while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  ASSERT_NO_FATAL_FAILURE(Start());
  Halves(2500);
  ASSERT_EQ(resets, 1) << "the paced unit stood still";
  hold = true;
  std::thread host([&] { device->canSampleRate(44100); });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Halves(300);
  hold = false;
  host.join();
  Halves(3000);
  EXPECT_EQ(resets, 1) << "the same unit, standing still since";
  EXPECT_EQ(device->stop(), ASE_OK);
}

// ---- future ----

// The monitor parameters as the library last took them for a unit.
bool MonitorValue(const DeviceRecord& record, ParamID id, VL::Variant* value) {
  HVRN_Halvern proxy(test::kHalvernPath);
  proxy.ConnectDevice(record, nullptr, nullptr);
  return proxy.GetParamValue(id, *value) >= 0;
}

constexpr int32_t Code(const char (&code)[5]) {
  return int32_t(uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
                 uint32_t(uint8_t(code[3])));
}

TEST_F(DriverObjectTest, FutureSelectors) {
  AddUnit();
  ASSERT_TRUE(SetUpDevices());
  uint32_t value = 0;
  struct Case {
    int32_t selector;
    void* record;
    ASIOError result;
  };
  const Case cases[] = {
      {kAsioEnableTimeCodeRead, nullptr, ASE_SUCCESS}, {kAsioDisableTimeCodeRead, nullptr, ASE_SUCCESS},
      {kAsioCanInputMonitor, nullptr, ASE_SUCCESS},    {kAsioCanTimeInfo, nullptr, ASE_SUCCESS},
      {kAsioCanTimeCode, nullptr, ASE_SUCCESS},        {kAsioTransport, nullptr, ASE_NotPresent},
      {kAsioSetInputGain, nullptr, ASE_NotPresent},    {kAsioGetOutputMeter, nullptr, ASE_NotPresent},
      {12345, nullptr, ASE_NotPresent},                {Code("PT02"), nullptr, ASE_SUCCESS},
      {Code("PT03"), &value, ASE_InvalidParameter},    {Code("PT07"), &value, ASE_InvalidParameter},
      // Records the host left out are refused, not read.
      {kAsioSetInputMonitor, nullptr, ASE_InvalidParameter}, {Code("Dg02"), nullptr, ASE_InvalidParameter},
      {Code("PT01"), nullptr, ASE_InvalidParameter},   {Code("PT08"), nullptr, ASE_InvalidParameter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    EXPECT_EQ(device->future(c.selector, c.record), c.result);
  }

  // The status-message enable is the host's to write and read back.
  value = 5;
  EXPECT_EQ(device->future(Code("PT05"), &value), ASE_SUCCESS);
  value = 0;
  EXPECT_EQ(device->future(Code("PT06"), &value), ASE_SUCCESS);
  EXPECT_EQ(value, 5u);

  struct RateReport {
    int32_t cachedRate, unitRate, clockSource, clockFlag;
  } report{};
  units[0].failing.insert({PropertySet::A, KSPROPERTY_DRIVERCONTROL_CLOCK_STATUS});
  EXPECT_EQ(device->future(Code("Dg02"), &report), ASE_SUCCESS);
  EXPECT_EQ(report.cachedRate, 48000);
  EXPECT_EQ(report.unitRate, 48000);
  EXPECT_EQ(report.clockFlag, 1);  // no clock status: not locked

  // "PT08": the name's size first, then the name.
  struct NameRequest {
    int32_t channel, isInput;
    char* name;
    uint32_t capacity;
  } name{1, ASIOFalse, nullptr, 0};
  EXPECT_EQ(device->future(Code("PT08"), &name), ASE_NoMemory);
  EXPECT_EQ(name.capacity, 6u);  // "Out 2" and its terminator
  char text[6];
  name.name = text;
  EXPECT_EQ(device->future(Code("PT08"), &name), ASE_SUCCESS);
  EXPECT_STREQ(text, "Out 2");
  name.capacity = 0;
  EXPECT_EQ(device->future(Code("PT08"), &name), ASE_InvalidParameter);

  // "PT01": the master's information, its texts pointed at.
  struct InfoResult {
    uint32_t value1, value2;
    const char* name;
    const void* text1;
    const void* text2;
    uint32_t value3;
  } result{};
  struct InfoRequest {
    int32_t unused;
    InfoResult* result;
    uint32_t capacity, value;
  } info{0, &result, sizeof result - 1, 0};
  EXPECT_EQ(device->future(Code("PT01"), &info), ASE_NoMemory);
  info.capacity = sizeof result;
  EXPECT_EQ(device->future(Code("PT01"), &info), ASE_SUCCESS);
  EXPECT_EQ(info.value, 1u);
  EXPECT_STREQ(result.name, "Tarvix");

  // A refusal's text tells a selector this driver does not know from a unit that did not answer.
  char message[128] = {};
  units[0].failing.insert({PropertySet::A, KSPROPERTY_DRIVERCONTROL_DEVICE_INFO});
  EXPECT_EQ(device->future(Code("PT01"), &info), ASE_NotPresent);
  device->getErrorMessage(message);
  EXPECT_STREQ(message, "Interface 1's information could not be read.");
  EXPECT_EQ(device->future(12345, nullptr), ASE_NotPresent);
  device->getErrorMessage(message);
  EXPECT_STREQ(message, "future selector 12345 is not supported.");
}

// Hours of streaming pass 2^32 frames; the host's 64-bit halves must carry, not wrap.
TEST_F(DriverObjectTest, KernelPositionsReachTheHostInTwoHalvesThatCarryPast32Bits) {
  AddUnit();
  ASSERT_TRUE(SetUpDevices());
  ASSERT_EQ(device->future(Code("Dg03"), nullptr), ASE_SUCCESS);  // positions from the driver from now on
  struct Case {
    uint64_t frames, nanoseconds;
  };
  const Case cases[] = {{0xFFFFFFC0ull, 0xFFFFFFFFull}, {0x100000000ull, 0x100000000ull},
                        {0x100000040ull, 0x2540BE400ull}, {0xFFFFFFFF00000001ull, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    units[0].samplePosition = {c.frames, c.nanoseconds};
    ASIOSamples samples{};
    ASIOTimeStamp stamp{};
    ASSERT_EQ(device->getSamplePosition(&samples, &stamp), ASE_OK);
    EXPECT_EQ((uint64_t(samples.hi) << 32) | samples.lo, c.frames);
    EXPECT_EQ((uint64_t(stamp.hi) << 32) | stamp.lo, c.nanoseconds);
  }
}

TEST_F(DriverObjectTest, MonitoringWritesThroughTheLibraryOnlyWhatChanged) {
  AddUnit();
  ASSERT_TRUE(SetUpDevices());
  DeviceRecord unit = test::Record(1);
  VL::Variant value;
  // The set-up switched both off once.
  ASSERT_TRUE(MonitorValue(unit, PARAM_MONITOR_MODE, &value));
  EXPECT_FALSE(value.ToBool());
  halvern.halvern.ClearLog();

  uint32_t on = 1;
  EXPECT_EQ(device->future(Code("PT09"), &on), ASE_SUCCESS);
  EXPECT_EQ(device->future(Code("PT09"), &on), ASE_SUCCESS);
  EXPECT_EQ(halvern.halvern.Log(), "SetParamValue -251\n");  // the second is no change

  // On then off through the worker ends off, though the worker is still writing on when off is asked.
  halvern.halvern.ClearLog();
  halvern.halvern.HoldCalls("SetParamValue");
  uint32_t off = 0;
  EXPECT_EQ(device->future(Code("Gd02"), &on), ASE_SUCCESS);
  ASSERT_EQ(halvern.halvern.WaitForHeldCall(60000), 1);  // the worker may be held up for seconds: a hang
  EXPECT_EQ(device->future(Code("Gd02"), &off), ASE_SUCCESS);
  halvern.halvern.HoldCalls("");
  // The worker's second write follows; nothing else writes the mode meanwhile. Only a hang outlasts the minute.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (halvern.halvern.Log() != "SetParamValue -250\nSetParamValue -250\n" &&
         std::chrono::steady_clock::now() < giveUp)
    Sleep(1);
  EXPECT_EQ(halvern.halvern.Log(), "SetParamValue -250\nSetParamValue -250\n");
  ASSERT_TRUE(MonitorValue(unit, PARAM_MONITOR_MODE, &value));
  EXPECT_FALSE(value.ToBool());
}

TEST_F(DriverObjectTest, MonitorGainsStayFiniteAndNameTheUnitsChannel) {
  AddUnit();
  AddUnit();
  ASSERT_TRUE(SetUpDevices());
  ASIOCallbacks callbacks{};
  ASIOBufferInfo input{ASIOTrue, 3, {}};  // the second unit's input 1
  ASSERT_EQ(device->createBuffers(&input, 1, 32, &callbacks), ASE_OK);
  auto gains = [&](size_t unit) {
    VL::Variant value;
    MonitorGainsRecord record{};
    if (MonitorValue(test::Record(uint8_t(unit + 1)), PARAM_INPUT_MONITOR_GAINS, &value)) {
      int size = 0;
      const void* data = value.GetData(size);
      if (data != nullptr && size == int(sizeof record)) std::memcpy(&record, data, sizeof record);
    }
    return record;
  };
  struct Case {
    const char* what;
    ASIOInputMonitor monitor;
    double left, right;
  };
  const Case cases[] = {
      {"unity, pan left", {0, 0, 0x20000000, ASIOTrue, 0}, 0.0, -200.0},
      {"gain 0", {0, 0, 0, ASIOTrue, 0x40000000}, -200.0, -200.0},
      {"negative pan", {0, 0, 0x20000000, ASIOTrue, -5}, 0.0, -200.0},
      {"off", {0, 0, 0x20000000, ASIOFalse, 0}, -200.0, -200.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(device->future(kAsioSetInputMonitor, const_cast<ASIOInputMonitor*>(&c.monitor)), ASE_SUCCESS);
    MonitorGainsRecord record = gains(1);
    EXPECT_NEAR(record.leftGainDb, c.left, 1e-9);
    EXPECT_NEAR(record.rightGainDb, c.right, 1e-9);
    EXPECT_EQ(record.channel, 1);
  }
  // Every input: the created ones.
  ASIOInputMonitor all{-1, 0, 0x10000000, ASIOTrue, 0x7FFFFFFF};
  EXPECT_EQ(device->future(kAsioSetInputMonitor, &all), ASE_SUCCESS);
  EXPECT_NEAR(gains(1).rightGainDb, 20 * std::log10(0.5), 1e-6);
}
