// The product's hardware model with its real engine on a device without a bus below it: its values,
// latencies, nearest-rate rule, clock sources, configuration applies, a failed open and the external-clock
// poll. What needs the device (open, streaming) is tested with the engine on the emulated interface.
#include <HardwareModel.h>
#include <HardwareModelTable.h>
#include <PoolTags.h>

#include <km/Verifier.h>
#include <sim/Clock.h>

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

#include "DeviceFixture.h"

namespace {

// What the model reported to its device.
class NotifyRecorder final : public DeviceNotify {
 public:
  // Records whether a clock state came with the notification, its selected source, the status and
  // the rate, in call order.
  void NotifyControlChanged(const ClockState* clock, LONG status, ULONG rate) override {
    controlChanged.push_back({clock != nullptr, clock ? clock->selectedSource : 0, status, rate});
  }
  void OnAudioConfigurationChanged() override { ++rebuilds; }
  void NotifyDeviceOpened() override { ++opened; }

  struct Control {
    bool withClock;
    ULONG selected;
    LONG status;
    ULONG rate;
  };
  std::vector<Control> controlChanged;
  int rebuilds = 0;
  int opened = 0;
};

class HardwareModelTest : public ::testing::Test {
 protected:
  // The notify sink is set only after Create, so nothing that construction reports reaches the
  // recorder, as the first test checks.
  HardwareModelTest() : model_(TarvixModel::Create(device_.context(), 3)) { model_->ModelSetNotify(&notify_); }
  ~HardwareModelTest() override {
    // Destroying the model and then checking the object pool tag makes every test also check that
    // the model frees all it allocated.
    TarvixModel::Destroy(model_);
    EXPECT_EQ(kernel::PoolUsageOfTag(POOL_TAG_OBJECT).blocks, 0u);
  }
  // Returns a copy of the model's current audio configuration.
  AudioConfiguration Current() {
    AudioConfiguration configuration;
    model_->ModelGetAudioConfig(&configuration);
    return configuration;
  }

  BareDevice device_;
  NotifyRecorder notify_;
  HardwareModel* model_;
};

TEST_F(HardwareModelTest, ConstructionAppliesTheProductsFirstConfigurations) {
  AudioConfiguration configuration = Current();
  EXPECT_EQ(configuration.sequence, 0u);
  EXPECT_EQ(configuration.inputChannels, 2u);
  EXPECT_EQ(configuration.outputChannels, 2u);
  EXPECT_EQ(configuration.inputSampleBytes, 4);
  EXPECT_EQ(configuration.inputKinds[1], CHANNEL_KIND_LINE);
  EXPECT_EQ(std::u16string(configuration.outputNames[1]), u"Out 2");
  // ASSERT stops the test before rates[3] is read from a shorter list.
  ASSERT_EQ(configuration.rateCount, 4u);
  EXPECT_EQ(configuration.rates[3], 96000u);
  EXPECT_EQ(configuration.rateMinBufferFrames[2], 128u);
  EXPECT_EQ(configuration.maxBufferFrames, 4096u);
  EXPECT_EQ(configuration.defaultBufferFrames, 512u);
  EXPECT_EQ(model_->ModelGetEngine()->ring.captureStartDelay, 15u);
  EXPECT_EQ(model_->ModelGetCaptureDelay(), 3u);
  MidiConfiguration midi;
  model_->ModelGetMidiConfig(&midi);
  EXPECT_EQ(midi.sequence, 0u);
  EXPECT_EQ(midi.inputCount + midi.outputCount, 0u);
  EXPECT_FALSE(model_->ModelIsStarted());
  EXPECT_EQ(model_->ModelGetLastClockStatus(), 0);
  EXPECT_EQ(notify_.rebuilds, 0) << "nobody listened while the model was built";
}

TEST_F(HardwareModelTest, ProductValues) {
  EXPECT_EQ(std::u16string(model_->ModelGetHardwareId()), u"USB\\VID_3A7C&PID_0201");
  EXPECT_EQ(model_->ModelGetVendorId(), 0x3A7Cu);
  EXPECT_EQ(model_->ModelGetProductId(), 0x0201u);
  EXPECT_EQ(std::u16string(model_->ModelGetProductNameW()), u"Tarvix");
  EXPECT_STREQ(model_->ModelGetProductNameA(), "Tarvix");
  EXPECT_EQ(model_->ModelGetDeviceInfoField16(), 533u);
  EXPECT_EQ(model_->ModelGetDeviceInfoField340(), 96u);
  ULONG a, b;
  model_->ModelGetMaxChannels(&a, &b);
  EXPECT_EQ(a, 2u);
  EXPECT_EQ(b, 2u);
  model_->ModelGetMidiPortCounts(&a, &b);
  EXPECT_EQ(a + b, 0u);
  EXPECT_EQ(model_->ModelGetScratchFrames(), 128u);
  const ULONG granularity[] = {32, 32, 64, 64};
  // One granularity per rate index, matching the four rates of the configuration.
  for (ULONG i = 0; i < 4; ++i) EXPECT_EQ(model_->ModelGetRateGranularity(i), granularity[i]);
  EXPECT_EQ(model_->ModelCommand(1), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(model_->ModelSetSpdifMode(true), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(model_->ModelApplySetting(true, 1), E_FAIL);
  ULONG option = 7;
  EXPECT_EQ(model_->ModelQueryOption(&option), E_NOTIMPL);
  // The option is cleared to 0 even though the query answers E_NOTIMPL.
  EXPECT_EQ(option, 0u);
  // Filled with 0xAA so the check below shows that all 1024 bytes were zeroed.
  std::vector<UCHAR> block(1024, 0xAA);
  EXPECT_EQ(model_->ModelGetDataBlock(block.data()), STATUS_SUCCESS);
  EXPECT_EQ(std::vector<UCHAR>(1024, 0), block);
  // A null block is accepted and still succeeds.
  EXPECT_EQ(model_->ModelGetDataBlock(nullptr), STATUS_SUCCESS);
  EXPECT_FALSE(model_->ModelIsUnavailable());
}

TEST_F(HardwareModelTest, Latencies) {
  struct Row {
    ULONG rate, delay, extra, in, out;
  } rows[] = {
      // period 50; out 75 + 38; in 50 x (3 - 1) + 75 + 39
      {48000, 3, 0, 214, 113},
      {48000, 3, 10, 224, 123},
      // period 46; delay 1 adds no period: in = out = 69, plus 48 each
      {44100, 1, 0, 117, 117},
      // delay 0 counts as no period, not as minus one
      {48000, 0, 0, 114, 113},
      // period 99 at 96000: out 148 + 20, in 99 x 2 + 148 + 21
      {96000, 3, 0, 367, 168},
      // not a listed rate: the nearest rate's period (48000: 50), no table row
      {50000, 3, 0, 175, 75},
  };
  for (const Row& row : rows) {
    // The capture delay feeds the input latency, so it is set before each row.
    model_->ModelSetCaptureDelay(row.delay);
    ULONG in = 0, out = 0;
    EXPECT_EQ(model_->ModelGetLatencies(row.rate, row.extra, &in, &out), STATUS_SUCCESS);
    EXPECT_EQ(in, row.in) << row.rate << " Hz, delay " << row.delay << ", extra " << row.extra;
    EXPECT_EQ(out, row.out) << row.rate << " Hz, delay " << row.delay << ", extra " << row.extra;
  }
}

TEST_F(HardwareModelTest, NearestRate) {
  struct Row {
    ULONG rate, index;
  } rows[] = {
      {46000, 0},   // 1900 below 48000's 2000
      {46050, 0},   // 1950 either way: the tie goes to the lower rate
      {46100, 1},
      {48000, 1},   // equal wins at once
      {92100, 2},   // 3900 either way
      {92200, 3},
      {100000, 3},  // above the last: the last
      {40000, 0},   // below the first: the first
      {0, 0},
  };
  for (const Row& row : rows) {
    // Starts at 99 so the check shows it was overwritten with the configuration's sequence 0.
    ULONG sequence = 99;
    EXPECT_EQ(model_->ModelNearestRate(row.rate, &sequence), row.index) << row.rate;
    EXPECT_EQ(sequence, 0u);
  }
}

TEST_F(HardwareModelTest, ApplyingAConfiguration) {
  AudioConfiguration configuration;
  model_->ModelBuildAudioConfig(0, &configuration);
  EXPECT_EQ(model_->ModelApplyAudioConfig(&configuration), 1) << "the same sequence is applied already";
  EXPECT_EQ(notify_.rebuilds, 0);

  // Sequence 5 differs from the applied 0, so it is applied and the device is told once.
  model_->ModelBuildAudioConfig(5, &configuration);
  EXPECT_EQ(model_->ModelApplyAudioConfig(&configuration), 0);
  EXPECT_EQ(notify_.rebuilds, 1);
  EXPECT_EQ(Current().sequence, 5u);

  AudioConfiguration tooMany = configuration;
  const ULONG fiveRates[] = {32000, 44100, 48000, 88200, 96000};
  tooMany.sequence = 6;
  tooMany.rateCount = 5;
  tooMany.rates = fiveRates;
  // A five-rate list is refused with E_INVALIDARG, and the applied configuration and rebuild count
  // stay as they were.
  EXPECT_EQ(model_->ModelApplyAudioConfig(&tooMany), E_INVALIDARG);
  EXPECT_EQ(Current().sequence, 5u);
  EXPECT_EQ(notify_.rebuilds, 1);
}

TEST_F(HardwareModelTest, AConfigurationTheRingCannotTakeIsReplacedByAnEmptyOne) {
  // A longer capture delay needs a larger render ring, whose allocation fails.
  model_->ModelSetCaptureDelay(10);
  // Only the next allocation of the sample-plane tag fails.
  kernel::FailNextAllocations(POOL_TAG_SAMPLE_PLANE, 1);
  AudioConfiguration configuration;
  model_->ModelBuildAudioConfig(7, &configuration);
  EXPECT_EQ(model_->ModelApplyAudioConfig(&configuration), -3);
  // A count of 0 ends the injected failures for the rest of the test.
  kernel::FailNextAllocations(POOL_TAG_SAMPLE_PLANE, 0);
  AudioConfiguration applied = Current();
  // The empty configuration's sequence is the requested one plus 0x7FFFFFFF: 7 + 0x7FFFFFFF =
  // 0x80000006.
  EXPECT_EQ(applied.sequence, 7u + 0x7FFFFFFF);
  EXPECT_EQ(applied.inputChannels + applied.outputChannels, 0u);
  EXPECT_EQ(applied.rateCount, 4u) << "the rates stay";
  // Falling back to the empty configuration sends no rebuild notification.
  EXPECT_EQ(notify_.rebuilds, 0);
}

// The device has no bus below it: the engine's transport cannot open.
TEST_F(HardwareModelTest, AFailedOpenLeavesTheModelStoppedAndReportsNothing) {
  EXPECT_EQ(model_->ModelOpen(), STATUS_NO_SUCH_DEVICE);
  EXPECT_FALSE(model_->ModelIsStarted());
  EXPECT_FALSE(model_->ModelGetEngine()->IsOpen());
  EXPECT_EQ(notify_.opened, 0);
  EXPECT_TRUE(notify_.controlChanged.empty());
  ULONG version[4];
  // With no device descriptor read, all four parts come back 0.
  model_->ModelGetFirmwareVersion(&version[0], &version[1], &version[2], &version[3]);
  EXPECT_EQ(version[0] + version[1] + version[2] + version[3], 0u) << "no device descriptor";
}

TEST_F(HardwareModelTest, ClockSources) {
  EXPECT_EQ(model_->ModelSelectClockSource(0), STATUS_UNSUCCESSFUL) << "source 0 is selected already";
  EXPECT_EQ(model_->ModelSelectClockSource(1), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(model_->ModelSelectClockSource(-2), STATUS_UNSUCCESSFUL);
  EXPECT_TRUE(notify_.controlChanged.empty());
  EXPECT_EQ(model_->Owner(), device_.context());

  ClockSourceList list;
  // Filled with 0x5A so any entry the call leaves alone stays visible.
  memset(&list, 0x5A, sizeof(list));
  EXPECT_EQ(model_->ModelGetClockSource(&list), 0);
  EXPECT_EQ(list.count, 1u);
  EXPECT_EQ(list.entries[0].index, 0);
  EXPECT_EQ(list.entries[0].isCurrentSource, 1);
  EXPECT_STREQ(list.entries[0].name, "Internal");
  EXPECT_EQ(list.entries[1].index, 0x5A5A5A5A) << "other entries are left as they are";

  ClockState clock;
  EXPECT_EQ(model_->ModelGetClockState(&clock), STATUS_SUCCESS);
  EXPECT_EQ(clock.sequence, 0u);
  EXPECT_EQ(clock.sourceCount, 1u);
  EXPECT_EQ(clock.selectedSource, 0u);
  UCHAR id[16];
  // Filled with 1 so the check below shows the call zeroed all 16 bytes.
  memset(id, 1, sizeof(id));
  EXPECT_EQ(model_->ModelGetClockSourceId(0, id), STATUS_SUCCESS);
  EXPECT_EQ(std::vector<UCHAR>(id, id + 16), std::vector<UCHAR>(16, 0));
  // Index 1 is beyond the single clock source.
  EXPECT_EQ(model_->ModelGetClockSourceId(1, id), STATUS_UNSUCCESSFUL);
}

TEST_F(HardwareModelTest, SupportedRates) {
  // 88200 is reported as supported and 32000 is not.
  EXPECT_TRUE(model_->ModelIsRateSupported(88200));
  EXPECT_FALSE(model_->ModelIsRateSupported(32000));
}

}  // namespace
