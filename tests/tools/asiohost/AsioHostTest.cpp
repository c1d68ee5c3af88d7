// The ASIO host's whole path, as the main job runs it: the product installed, the driver found in the
// registry and loaded, streaming on the emulated interface whose inputs hear its outputs. The machine runs
// on the manual clock, so seconds of stream take no real time and no buffer switch can be late.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <AudioStackClient.h>
#include <SimulatedMachine.h>
#include <hardware/EmulatedInterface.h>
#include <ksmedia.h>
#include <sim/Clock.h>
#include <sim/Fatal.h>
#include <sim/MachineThread.h>

#include "HostSession.h"
#include "LoopbackStream.h"
#include "ProductInstall.h"

namespace {

// The samples come back after the round trip the driver reports, less the margin of its period. The driver
// writes each period of output (capture delay + 1) x P frames ahead of the capture clock, P being its
// period at the rate (46, 50, 91, 99 frames); the interface starts its playback converter a millisecond's
// whole frames after its first packet's interval began (44, 48, 88, 96) and then adds both converters'
// delays. The reported figures add up to 2 x buffer + (capture delay + 1) x P + 2 x (P / 2) + both
// converters' delays: they count P, its half rounded down for each direction, for that millisecond. So the
// round trip is 2 frames shorter at every rate, whatever the clock's phase at the start. With implicit
// feedback the output keeps the capture clock's pace sample for sample, so the round trip holds for the
// whole stream.
void ExpectRoundTripAsReported(const asiohost::StreamReport& report) {
  // Every input that hears a sounding output came back, all with the one round trip checked below.
  EXPECT_EQ(asiohost::RoundTripFault(report), "");
  EXPECT_EQ(report.measuredLatency, report.inputLatency + report.outputLatency - 2);
}

// What the host calls a fault of the round trips: an input whose unit runs a period off the others (each
// sample right for its own round trip), or an input that heard nothing although its output played. An
// output that played only silence needs no input to come back.
TEST(RoundTripFaultTest, NamesInputsOffTheOthersOrSilent) {
  struct Row {
    std::vector<int64_t> latencies;
    std::vector<bool> played;
    std::string fault;
  } rows[] = {
      {{789, 789, 789, 789}, {true, true, true, true}, ""},
      {{789, 789, 661, 661}, {true, true, true, true},
       "input 2 came back after 661 frames, input 0 after 789; input 3 came back after 661 frames, input 0 after 789"},
      {{789, 789, -1, 789}, {true, true, true, true}, "input 2 heard nothing"},
      {{-1, 789}, {false, true}, ""},  // a silent output channel of a played file
      {{-1, -1}, {true, true}, "input 0 heard nothing; input 1 heard nothing"},
  };
  for (const Row& row : rows) {
    asiohost::StreamReport report;
    report.channelLatency = row.latencies;
    report.channelPlayed = row.played;
    EXPECT_EQ(asiohost::RoundTripFault(report), row.fault) << testing::PrintToString(row.latencies);
  }
}

// The signal made a run at a time, several samples per step, is the signal frame by frame: whatever the
// run's start and length (the steps' tails included), on either channel, and never silence.
TEST(TestSignalTest, ARunIsTheSignalFrameByFrame) {
  for (int32_t channel : {0, 1, 3}) {
    for (uint64_t first : {uint64_t{0}, uint64_t{5}, uint64_t{1} << 31, (uint64_t{1} << 32) - 3}) {
      for (uint64_t frames : {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 128}) {
        std::vector<int32_t> run(frames + 1, 0x55);
        asiohost::LoopbackStream::SignalRun(channel, first, run.data(), frames);
        for (uint64_t i = 0; i < frames; ++i) {
          ASSERT_EQ(run[i], asiohost::LoopbackStream::Signal(channel, first + i))
              << "channel " << channel << ", frame " << first << " + " << i << " of " << frames;
          ASSERT_NE(run[i], 0);
          ASSERT_EQ(run[i] & 0xFF, 0);
        }
        EXPECT_EQ(run[frames], 0x55) << "nothing past the run";
      }
    }
  }
  // Neighbouring frames and the channels of a frame differ.
  EXPECT_NE(asiohost::LoopbackStream::Signal(0, 100), asiohost::LoopbackStream::Signal(0, 101));
  EXPECT_NE(asiohost::LoopbackStream::Signal(0, 100), asiohost::LoopbackStream::Signal(1, 100));
}

class AsioHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(machine_.Ready());
    std::string error;
    ASSERT_TRUE(asiohost::InstallProduct(SARNEL_FILE, HALVERN_FILE, &error)) << error;
    session_.emplace(asiohost::kDriverName);
    ASSERT_TRUE(session_->Open()) << session_->Error();
  }
  void TearDown() override {
    // The driver is released before the machine unloads it.
    session_.reset();
    EXPECT_TRUE(machine_.Unload()) << "no pool left by tag";
  }

  // The driver made again, as a host makes it, once `units` units in all are plugged in.
  void OpenWithUnits(int units) {
    asiohost::RunOnHostThread([&] { session_.reset(); }, 10);
    while (machine_.Units() < size_t(units)) ASSERT_TRUE(machine_.PlugUnit());
    asiohost::RunOnHostThread([&] { session_.emplace(asiohost::kDriverName); }, 10);
    ASSERT_TRUE(session_->Open()) << session_->Error();
  }
  // Streams on a host thread while this thread steps the clock.
  bool Stream(double rate, const asiohost::StreamSettings& settings, double seconds, asiohost::StreamReport* report) {
    bool streamed = false;
    asiohost::RunOnHostThread([&] { streamed = session_->Stream(rate, settings, seconds, report); }, seconds + 10);
    return streamed;
  }
  // The same, calling `step` with the machine's time since the stream began each time the clock moved on.
  bool StreamWhile(double rate, const asiohost::StreamSettings& settings, double seconds,
                   asiohost::StreamReport* report, const std::function<void(sim::Ticks)>& step) {
    std::atomic<bool> done{false};
    bool streamed = false;
    const sim::Ticks began = sim::Now();
    {
      sim::MachineThread host("asio host", [&] {
        streamed = session_->Stream(rate, settings, seconds, report);
        done = true;
      });
      while (!done && sim::Now() - began < static_cast<sim::Ticks>((seconds + 10) * sim::kTicksPerSecond)) {
        sim::AdvanceClock(sim::kTicksPerMillisecond);
        step(sim::Now() - began);
      }
      // Joining a stuck host would hang.
      if (!done) sim::Fatal("asiohost test: the host's stream still runs %.1f s after its end", 10.0);
    }
    return streamed;
  }

  sim::ManualClockScope clock_;
  machine::SimulatedMachine machine_;
  // The driver found in the registry and loaded.
  std::optional<asiohost::HostSession> session_;
};

TEST_F(AsioHostTest, TheDriverIsFoundLoadedAndDescribesTheInterface) {
  asiohost::DriverFacts facts = session_->Facts();
  EXPECT_EQ(facts.name, "Vorlane ASIO");
  EXPECT_EQ(facts.inputs, 2);
  EXPECT_EQ(facts.outputs, 2);
  EXPECT_EQ(facts.rates, (std::vector<double>{44100, 48000, 88200, 96000}));
  EXPECT_LE(facts.minSize, 64);
  EXPECT_GE(facts.maxSize, 64);
  EXPECT_GE(facts.preferredSize, facts.minSize);
  EXPECT_LE(facts.preferredSize, facts.maxSize);
}

TEST_F(AsioHostTest, TenSecondsComeBackSampleExactWithTheReportedLatency) {
  asiohost::StreamSettings settings;
  settings.bufferSize = 64;
  asiohost::StreamReport report;
  ASSERT_TRUE(Stream(48000, settings, 10, &report)) << session_->Error();

  EXPECT_EQ(report.errors, 0u) << report.firstError;
  ExpectRoundTripAsReported(report);
  // Every frame of both inputs after the round trip, give or take the last half.
  const uint64_t switches = 10 * 48000 / 64;
  // All but the few the start takes.
  EXPECT_LE(report.bufferSwitches, switches);
  EXPECT_GE(report.bufferSwitches, switches - switches / 100);
  EXPECT_NEAR(double(report.samplesChecked), 2.0 * double(report.bufferSwitches * 64 - report.measuredLatency), 2 * 64);
  EXPECT_EQ(report.missedSwitches, 0u);
  EXPECT_EQ(report.resetRequests, 0u);
}

// The check itself: inputs that carry the interface's own generator instead of the outputs come back wrong,
// every sample the host compares after the first sound it hears, and the first error names its input.
TEST_F(AsioHostTest, InputsThatDoNotCarryTheOutputsBackAreReportedWrongSampleBySample) {
  machine_.Interface().GenerateRamp();
  asiohost::StreamSettings settings;
  settings.bufferSize = 64;
  asiohost::StreamReport report;
  ASSERT_TRUE(Stream(48000, settings, 0.5, &report)) << session_->Error();
  EXPECT_GT(report.samplesChecked, 2u * 64 * 100);
  EXPECT_EQ(report.errors, report.samplesChecked);
  EXPECT_EQ(report.firstError.rfind("input 0 frame ", 0), 0u) << report.firstError;
  EXPECT_GE(report.lastErrorFrame, report.bufferSwitches * 64 - 64);
}

TEST_F(AsioHostTest, EveryRateAndSeveralBufferSizesComeBackSampleExact) {
  for (double rate : {44100.0, 48000.0, 88200.0, 96000.0}) {
    ASSERT_TRUE(session_->SetSampleRate(rate)) << session_->Error();
    const asiohost::DriverFacts facts = session_->Facts();
    for (int32_t size : {facts.minSize, 256, facts.maxSize}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, " << size << " frames");
      asiohost::StreamSettings settings;
      settings.bufferSize = size;
      asiohost::StreamReport report;
      ASSERT_TRUE(Stream(rate, settings, 0.5, &report)) << session_->Error();
      EXPECT_EQ(report.sampleRate, rate);
      EXPECT_GT(report.samplesChecked, 0u);
      EXPECT_EQ(report.errors, 0u) << report.firstError;
      ExpectRoundTripAsReported(report);
      EXPECT_EQ(report.missedSwitches, 0u);
    }
  }
}

// A switch that comes too late for its half costs the frames it disturbed, nothing more: the host judges
// each input half by the round trip it came back with, so the halves around the late one do not decide the
// session's, also when they come right after the first sound.
TEST_F(AsioHostTest, ALateSwitchCostsOnlyTheFramesItDisturbed) {
  struct Row {
    uint64_t delayedSwitch;
    uint32_t delayMs;
  } rows[] = {{40, 5}, {1, 5}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "switch " << row.delayedSwitch << " late by " << row.delayMs << " ms");
    asiohost::StreamSettings settings;
    settings.bufferSize = 64;
    settings.switchDelayMs = row.delayMs;
    settings.delayedSwitch = row.delayedSwitch;
    asiohost::StreamReport report;
    ASSERT_TRUE(Stream(48000, settings, 0.5, &report)) << session_->Error();
    EXPECT_GT(report.missedSwitches, 0u);
    ExpectRoundTripAsReported(report);
    // The halves the late switch disturbed (a few per input for each missed half), out of the stream's 375.
    EXPECT_GT(report.samplesChecked, 2u * 64 * 300);
    EXPECT_GT(report.errors, 0u);
    EXPECT_LE(report.errors, 2u * 64 * 3 * (report.missedSwitches + 1)) << report.firstError;
  }
}

// The first sound that comes back may itself be wrong: here the inputs carry the interface's ramp for the
// stream's first 60 ms, so the first frame that is not silence is no output coming back. The halves after
// it come back whole with the real round trip, and they decide the session's; only the ramp's frames count
// as errors.
TEST_F(AsioHostTest, AWrongFirstSoundDoesNotDecideTheRoundTrip) {
  machine_.Interface().GenerateRamp();
  asiohost::StreamSettings settings;
  settings.bufferSize = 64;
  asiohost::StreamReport report;
  ASSERT_TRUE(StreamWhile(48000, settings, 0.5, &report, [&](sim::Ticks elapsed) {
    if (elapsed >= 60 * sim::kTicksPerMillisecond) machine_.Interface().SetCaptureSource(hw::EmulatedInterface::CaptureSource::Loopback);
  })) << session_->Error();
  ExpectRoundTripAsReported(report);
  EXPECT_GT(report.errors, 0u);
  EXPECT_LE(report.errors, 2u * 48 * 60) << report.firstError;
  EXPECT_GT(report.samplesChecked, 2u * 64 * 300);
}

// The host keeps what its outputs played for a while and checks the inputs against that; a round trip
// longer than it keeps is checked against the signal made anew. Either way the inputs come back exact
// until the interface's ramp replaces the loopback, and every half after that is caught.
TEST_F(AsioHostTest, InputsAreCheckedSampleBySampleWhateverTheRoundTrip) {
  for (uint32_t loopbackDelay : {0u, 30000u}) {
    SCOPED_TRACE(testing::Message() << "loopback delay " << loopbackDelay);
    if (loopbackDelay != 0) machine_.Interface().SetLoopbackDelay(loopbackDelay);
    machine_.Interface().SetCaptureSource(hw::EmulatedInterface::CaptureSource::Loopback);
    asiohost::StreamSettings settings;
    settings.bufferSize = 64;
    asiohost::StreamReport report;
    ASSERT_TRUE(StreamWhile(48000, settings, 1, &report, [&](sim::Ticks elapsed) {
      if (elapsed >= 800 * sim::kTicksPerMillisecond) machine_.Interface().GenerateRamp();
    })) << session_->Error();
    EXPECT_GE(report.measuredLatency, int64_t{loopbackDelay});
    // The ramp's 200 ms, give or take a half, are wrong; what came back before them is right.
    EXPECT_NEAR(double(report.errors), 2.0 * 48000 / 5, 2.0 * 2 * 64) << report.firstError;
    EXPECT_GT(report.samplesChecked, report.errors + 2 * 48000 / 10);
  }
}

// Several units make one driver: every unit's outputs play and every input hears its own unit's outputs,
// sample for sample, from the host's first buffer on, not only the first unit's. The first unit paces the
// host; the others run on buses of their own, at the smallest buffer the rate allows and at one the driver
// splits into sub-periods. A host may make buffers for some units' channels only (a user who enables only
// some units' inputs and outputs): the units it uses stream the same, whichever they are, the first one
// among them or not, and the session runs on without a reset request for as long as a stall takes to be
// told (the units it does not use stand still or stream, nothing to report either way). A host may read its
// inputs before or after outputReady, after its callback returned, or never call outputReady: the inputs it
// reads are the same, with one unit or several.
struct SeveralUnitsCase {
  int units;
  double rate;
  int32_t bufferSize;
  std::vector<int> used = {};  // the units the host makes buffers for; empty: all
  double seconds = 0.5;
  asiohost::HostOrder order = asiohost::HostOrder::kInputsFirst;
};

std::string OrderName(asiohost::HostOrder order) {
  switch (order) {
    case asiohost::HostOrder::kInputsFirst:
      return "";
    case asiohost::HostOrder::kInputsAfterOutputReady:
      return "InputsAfterOutputReady";
    case asiohost::HostOrder::kInputsAfterTheCallback:
      return "InputsAfterTheCallback";
    case asiohost::HostOrder::kNoOutputReady:
      return "NoOutputReady";
  }
  return "";
}

class SeveralUnitsTest : public AsioHostTest, public ::testing::WithParamInterface<SeveralUnitsCase> {};

TEST_P(SeveralUnitsTest, EveryUnitsInputsAndOutputsComeBackSampleExactFromTheFirstBuffer) {
  const SeveralUnitsCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(OpenWithUnits(c.units));
  asiohost::StreamSettings settings;
  settings.bufferSize = c.bufferSize;
  settings.order = c.order;
  for (int unit : c.used) settings.channels.insert(settings.channels.end(), {2 * unit, 2 * unit + 1});
  const int used = c.used.empty() ? c.units : int(c.used.size());
  asiohost::StreamReport report;
  ASSERT_TRUE(Stream(c.rate, settings, c.seconds, &report)) << session_->Error();
  EXPECT_EQ(report.inputs, 2 * c.units);
  EXPECT_EQ(report.outputs, 2 * c.units);
  EXPECT_EQ(report.errors, 0u) << report.firstError;
  ExpectRoundTripAsReported(report);
  // Every channel of every unit used, after the round trip, give or take the last half.
  EXPECT_NEAR(double(report.samplesChecked),
              2.0 * used * double(report.bufferSwitches * uint64_t(c.bufferSize) - report.measuredLatency),
              2.0 * used * c.bufferSize);
  EXPECT_GT(report.bufferSwitches, uint64_t(c.seconds * c.rate / c.bufferSize * 0.9));
  EXPECT_EQ(report.missedSwitches, 0u);
  EXPECT_EQ(report.missedHalfReports, 0u);
  EXPECT_EQ(report.resetRequests, 0u);
}

INSTANTIATE_TEST_SUITE_P(Units, SeveralUnitsTest,
                         ::testing::Values(
                             SeveralUnitsCase{2, 44100, 64}, SeveralUnitsCase{2, 44100, 2048},
                             SeveralUnitsCase{2, 48000, 64}, SeveralUnitsCase{2, 48000, 2048},
                             SeveralUnitsCase{2, 96000, 128}, SeveralUnitsCase{2, 96000, 2048},
                             SeveralUnitsCase{4, 44100, 64}, SeveralUnitsCase{4, 44100, 2048},
                             SeveralUnitsCase{4, 48000, 64}, SeveralUnitsCase{4, 48000, 2048},
                             SeveralUnitsCase{4, 96000, 128}, SeveralUnitsCase{4, 96000, 2048},
                             // Longer than a stall takes to be told.
                             SeveralUnitsCase{2, 48000, 128, {0}, 2.6}, SeveralUnitsCase{3, 44100, 2048, {0, 1}, 2.6},
                             SeveralUnitsCase{2, 48000, 128, {1}, 2.6}, SeveralUnitsCase{3, 96000, 128, {1, 2}, 0.5},
                             SeveralUnitsCase{3, 44100, 64, {2}, 0.5},
                             // The host's orders, with one unit and with two.
                             SeveralUnitsCase{1, 48000, 64, {}, 0.5, asiohost::HostOrder::kInputsFirst},
                             SeveralUnitsCase{1, 48000, 64, {}, 0.5, asiohost::HostOrder::kInputsAfterOutputReady},
                             SeveralUnitsCase{1, 48000, 64, {}, 0.5, asiohost::HostOrder::kInputsAfterTheCallback},
                             SeveralUnitsCase{1, 48000, 64, {}, 0.5, asiohost::HostOrder::kNoOutputReady},
                             SeveralUnitsCase{2, 48000, 64, {}, 0.5, asiohost::HostOrder::kInputsAfterOutputReady},
                             SeveralUnitsCase{2, 96000, 2048, {}, 0.5, asiohost::HostOrder::kInputsAfterOutputReady},
                             SeveralUnitsCase{2, 48000, 64, {}, 0.5, asiohost::HostOrder::kInputsAfterTheCallback},
                             SeveralUnitsCase{2, 48000, 64, {}, 0.5, asiohost::HostOrder::kNoOutputReady}),
                         [](const auto& info) {
                           std::string name = std::to_string(info.param.units) + "Units" +
                                              std::to_string(int(info.param.rate)) + "Hz" +
                                              std::to_string(info.param.bufferSize) + "Frames";
                           if (!info.param.used.empty()) name += "Using";
                           for (int unit : info.param.used) name += std::to_string(unit);
                           return name + OrderName(info.param.order);
                         });

// A unit paced by another whose clock runs fast enters each half a little earlier every round than the
// pacing unit hands it over, until it enters a half before the host read it: the host then hears the frames
// of that half it has already overwritten (wrong audio, counted as sounding errors), and nothing else goes:
// the rest of the half keeps what the unit captured there, never silence. Rows: 100 ppm at 48 and 44.1
// kHz with halves of 64 frames, 300 ppm at 48 kHz with 64 and at 44.1 kHz with 128; 6 s, long enough for
// the drift to reach the pacing unit's handover (for the 64-frame halves at 300 ppm, past it).
struct PacedDriftCase {
  double rate;
  int32_t bufferSize;
  int32_t ppm;
};

class PacedDriftTest : public AsioHostTest, public ::testing::WithParamInterface<PacedDriftCase> {};

TEST_P(PacedDriftTest, AFastPacedUnitLosesOnlyWhatItOverwroteNeverAWholeHalf) {
  const PacedDriftCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(OpenWithUnits(2));
  machine_.Interface(1).SetDriftPpm(c.ppm);
  asiohost::StreamSettings settings;
  settings.bufferSize = c.bufferSize;
  asiohost::StreamReport report;
  ASSERT_TRUE(Stream(c.rate, settings, 6, &report)) << session_->Error();
  EXPECT_GT(report.soundingErrors, 0u) << "the drift reached the handover";
  EXPECT_EQ(report.errors - report.soundingErrors, 0u)
      << "silent where the unit captured; " << report.errors << " errors, the first: " << report.firstError;
}

INSTANTIATE_TEST_SUITE_P(Drift, PacedDriftTest,
                         ::testing::Values(PacedDriftCase{48000, 64, 100}, PacedDriftCase{44100, 64, 100},
                                           PacedDriftCase{48000, 64, 300}, PacedDriftCase{44100, 128, 300}),
                         [](const auto& info) {
                           return std::to_string(int(info.param.rate)) + "Hz" +
                                  std::to_string(info.param.bufferSize) + "Frames" +
                                  std::to_string(info.param.ppm) + "Ppm";
                         });

// A host that fills one half late, but in time for the first unit (the one that paces it): the units the
// first one paces take that half whole too, since they need it at most a batch before the first one does.
// A fill later than that costs a unit what it costs, and the driver tells the host that the half was missed
// (its status message), for a paced unit as for the first one: never wrong samples with nothing said.
struct LateFillCase {
  const char* name;
  int units;
  double rate;
  int32_t bufferSize;
  uint32_t delayMs;  // of the host's 40th buffer switch
  bool whole;
};

class LateFillTest : public AsioHostTest, public ::testing::WithParamInterface<LateFillCase> {};

TEST_P(LateFillTest, EveryUnitTakesWhatTheFirstTakesAndAMissedHalfIsReported) {
  const LateFillCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(OpenWithUnits(c.units));
  asiohost::StreamSettings settings;
  settings.bufferSize = c.bufferSize;
  settings.switchDelayMs = c.delayMs;
  settings.delayedSwitch = 40;
  asiohost::StreamReport report;
  ASSERT_TRUE(Stream(c.rate, settings, 1.5, &report)) << session_->Error();
  ExpectRoundTripAsReported(report);
  if (c.whole) {
    EXPECT_EQ(report.errors, 0u) << report.firstError;
    EXPECT_EQ(report.missedHalfReports, 0u);
  } else {
    EXPECT_GT(report.errors, 0u);
    EXPECT_GT(report.missedHalfReports, 0u) << report.errors << " errors, the first: " << report.firstError;
  }
  EXPECT_EQ(report.missedSwitches, 0u) << "late, not missed";
}

INSTANTIATE_TEST_SUITE_P(Fills, LateFillTest,
                         ::testing::Values(LateFillCase{"InTimeForTheFirstUnit", 2, 48000, 512, 8, true},
                                           LateFillCase{"InTimeForTheFirstUnit", 4, 48000, 512, 9, true},
                                           LateFillCase{"InTimeForTheFirstUnit", 2, 96000, 512, 3, true},
                                           LateFillCase{"InTimeForTheFirstUnit", 2, 44100, 256, 3, true},
                                           LateFillCase{"TooLateForTheFirstUnit", 1, 48000, 512, 12, false},
                                           LateFillCase{"WithinTheLastBatchForTheFirstUnit", 2, 48000, 512, 10, false}),
                         [](const auto& info) {
                           return std::string(info.param.name) + std::to_string(info.param.units) + "Units" +
                                  std::to_string(int(info.param.rate)) + "Hz" + std::to_string(info.param.bufferSize) +
                                  "Frames";
                         });

// The three ways several units start, each on the manual clock at the rates whose millisecond holds 44/45
// or 88/89 frames and at 48 kHz: together (with the host's first buffer switch late, which must not move
// the units the first one paces), with the system already playing through the units' render pins (their
// streams run before the session), and with a paced unit whose streams fail and restart alone mid-session.
// Under a real clock the units' rate requests reach them in different bus frames, so their clocks' 44/45
// (or 88/89) patterns start in different places: a row restarts the last unit's clock at the rate that
// many milliseconds after the others'. Every input comes back sample-exact with the one round trip; the
// restart may cost the switches around it, never the rest of the session, and what it costs is silence the
// host is told of.
struct UnitStartCase {
  const char* name;
  double rate;
  int32_t bufferSize;
  uint32_t firstSwitchDelayMs;
  int renderPins;  // units playing for the system before the session, from the first
  bool pacedRestart;
  uint32_t lateClockMs = 0;  // the last unit's clock restarts at the rate this long after the others'
};

class UnitStartTest : public AsioHostTest, public ::testing::WithParamInterface<UnitStartCase> {};

TEST_P(UnitStartTest, EveryInputComesBackSampleExactWithOneRoundTrip) {
  const UnitStartCase& c = GetParam();
  constexpr int kUnits = 3;
  ASSERT_NO_FATAL_FAILURE(OpenWithUnits(kUnits));
  ASSERT_TRUE(session_->SetSampleRate(c.rate)) << session_->Error();
  if (c.lateClockMs != 0) {
    sim::AdvanceClock(c.lateClockMs * sim::kTicksPerMillisecond);
    // The sampling frequency's CUR, set again on the clock source (entity 0x29) as the driver sends it.
    const uint32_t rate = uint32_t(c.rate);
    uint8_t value[4] = {uint8_t(rate), uint8_t(rate >> 8), uint8_t(rate >> 16), uint8_t(rate >> 24)};
    const hw::SetupPacket setFrequency{0x21, 0x01, 0x0100, 0x2900, 4};
    ASSERT_FALSE(machine_.Interface(kUnits - 1).Control(setFrequency, value).stalled);
  }

  // The system plays silence through the first units' render pins, started before the session.
  std::vector<std::unique_ptr<audiostack::AudioStackClient>> system;
  const std::vector<std::u16string> renders = audiostack::FilterPaths(KSCATEGORY_RENDER);
  ASSERT_EQ(renders.size(), size_t(kUnits));
  for (int unit = 0; unit < c.renderPins; ++unit) {
    auto pin = std::make_unique<audiostack::AudioStackClient>(renders[unit]);
    ASSERT_TRUE(pin->IsOpen());
    const ULONG rate = ULONG(c.rate);
    ASSERT_TRUE(pin->CreatePin(0, pin->Intersect(0, audiostack::PcmRange(2, 16, 16, rate, rate)))) << pin->LastError();
    bool running = false;
    asiohost::RunOnHostThread([&] { running = pin->SetState(KSSTATE_RUN); }, 10);
    ASSERT_TRUE(running) << pin->LastError();
    for (int second = 0; second < 3; ++second) pin->SubmitRender(std::vector<BYTE>(size_t(c.rate) * 2 * 2, 0));
    system.push_back(std::move(pin));
  }
  sim::AdvanceClock(20 * sim::kTicksPerMillisecond);

  asiohost::StreamSettings settings;
  settings.bufferSize = c.bufferSize;
  settings.switchDelayMs = c.firstSwitchDelayMs;
  asiohost::StreamReport report;
  // A restart: the last unit (paced) has its next transfers refused half a second in.
  constexpr double kSeconds = 1.5;
  constexpr sim::Ticks kFault = sim::kTicksPerSecond / 2;
  bool armed = false;
  ASSERT_TRUE(StreamWhile(c.rate, settings, kSeconds, &report, [&](sim::Ticks elapsed) {
    if (c.pacedRestart && !armed && elapsed >= kFault) {
      machine_.Interface(kUnits - 1).Faults().RejectStartFrame(3);
      armed = true;
    }
  })) << session_->Error();
  EXPECT_EQ(report.inputs, 2 * kUnits);
  ExpectRoundTripAsReported(report);
  EXPECT_GT(report.samplesChecked, uint64_t(kSeconds * c.rate));
  if (!c.pacedRestart) {
    EXPECT_EQ(report.errors, 0u) << report.firstError;
    EXPECT_EQ(report.missedSwitches, 0u);
  } else {
    // The unit comes back in its place within a few of its buffers, and stays there. The halves it did not
    // fill meanwhile are silence, never its earlier audio, and the host is told of them.
    EXPECT_LT(report.lastErrorFrame, uint64_t((0.5 + 0.2) * c.rate) + 8u * uint64_t(c.bufferSize))
        << report.errors << " errors, the first: " << report.firstError;
    EXPECT_EQ(report.soundingErrors, 0u) << report.errors << " errors, the first: " << report.firstError;
    EXPECT_GT(report.missedHalfReports, 0u);
  }
  EXPECT_EQ(report.resetRequests, 0u);
  asiohost::RunOnHostThread([&] { system.clear(); }, 10);
}

INSTANTIATE_TEST_SUITE_P(Starts, UnitStartTest,
                         ::testing::Values(UnitStartCase{"Together", 44100, 64, 0, 0, false},
                                           UnitStartCase{"LateFirstReport", 44100, 64, 7, 0, false},
                                           UnitStartCase{"LateFirstReport", 88200, 128, 3, 0, false},
                                           UnitStartCase{"LateFirstReport", 48000, 2048, 11, 0, false},
                                           UnitStartCase{"PacingUnitPlaysForTheSystem", 44100, 2048, 0, 1, false},
                                           UnitStartCase{"PacingUnitPlaysForTheSystem", 48000, 64, 0, 1, false},
                                           UnitStartCase{"EveryUnitPlaysForTheSystem", 88200, 128, 0, 3, false},
                                           UnitStartCase{"PacedUnitRestartsAlone", 48000, 64, 0, 0, true},
                                           UnitStartCase{"PacedUnitRestartsAlone", 96000, 128, 0, 0, true},
                                           UnitStartCase{"PacedUnitRestartsAlone", 48000, 2048, 0, 0, true},
                                           UnitStartCase{"PacedUnitRestartsAlone", 44100, 512, 0, 0, true},
                                           UnitStartCase{"PacedUnitRestartsAlone", 44100, 2048, 0, 0, true},
                                           UnitStartCase{"PacedUnitRestartsAlone", 88200, 128, 0, 0, true},
                                           UnitStartCase{"ClockPhasesDiffer", 44100, 64, 0, 0, false, 1},
                                           UnitStartCase{"ClockPhasesDiffer", 88200, 128, 0, 0, false, 1},
                                           UnitStartCase{"ClockPhasesDifferSystemPlays", 44100, 2048, 0, 1, false, 1},
                                           UnitStartCase{"ClockPhasesDifferPacedUnitRestarts", 88200, 128, 0, 0, true,
                                                         6}),
                         [](const auto& info) {
                           return std::string(info.param.name) + std::to_string(int(info.param.rate)) + "Hz" +
                                  std::to_string(info.param.bufferSize) + "Frames";
                         });

// A unit whose streams drop out for a while (its completions come 40 ms late, its restarts are refused for a
// second; a restart refused once is UnitStartTest's) and come back. While a unit the first one paces is
// down, the host's buffer switches go on: the halves that unit did not fill are silence, never the audio the
// host read from it before, and the dropout is reported as a missed half, as the first unit's own dropout
// is. When the first unit is down the switches wait; once it is back, the host hears nothing it played
// before the dropout mixed into what it plays after, and the dropout is reported also where that unit is
// the only one. A unit paced by the first one is placed anew then, and plays nothing out of place. The
// paced unit's dropout is silence and reported whenever the host reads its inputs (the host's orders of
// SeveralUnitsTest).
struct DropoutCase {
  const char* name;
  int unit;  // the unit that drops out; the first one paces the host
  enum class Fault { LateCompletions, RestartsRefused } fault;
  int units = 2;
  int32_t bufferSize = 128;
  asiohost::HostOrder order = asiohost::HostOrder::kInputsFirst;
};

class DropoutTest : public AsioHostTest, public ::testing::WithParamInterface<DropoutCase> {};

TEST_P(DropoutTest, TheHalvesAUnitDidNotFillAreSilentAndTheDropoutIsReported) {
  const DropoutCase& c = GetParam();
  if (c.units > 1) {
    ASSERT_NO_FATAL_FAILURE(OpenWithUnits(c.units));
  }
  hw::BusFaults& faults = machine_.Interface(c.unit).Faults();
  asiohost::StreamSettings settings;
  settings.bufferSize = c.bufferSize;
  settings.order = c.order;
  asiohost::StreamReport report;
  constexpr double kRate = 48000;
  constexpr sim::Ticks kFault = sim::kTicksPerSecond / 2;
  const sim::Ticks lasts = (c.fault == DropoutCase::Fault::RestartsRefused ? 1000 : 100) * sim::kTicksPerMillisecond;
  bool armed = false;
  bool cleared = false;
  ASSERT_TRUE(StreamWhile(kRate, settings, 2.5, &report, [&](sim::Ticks elapsed) {
    if (!armed && elapsed >= kFault) {
      armed = true;
      if (c.fault == DropoutCase::Fault::LateCompletions) faults.SetCompletionLatency(40);
      if (c.fault == DropoutCase::Fault::RestartsRefused) faults.RejectStartFrame(hw::BusFaults::kUntilCleared);
    } else if (!cleared && elapsed >= kFault + lasts) {
      cleared = true;
      faults.Clear();
    }
  })) << session_->Error();
  ExpectRoundTripAsReported(report);
  EXPECT_GT(report.errors, 0u);
  // Also where the first unit dropped out and a unit it paces was placed anew: nothing comes back out of
  // place.
  EXPECT_EQ(report.soundingErrors, 0u) << report.errors << " errors, the first: " << report.firstError;
  if (c.unit != 0) {
    EXPECT_EQ(report.missedSwitches, 0u);
  }
  EXPECT_GT(report.missedHalfReports, 0u) << report.errors << " errors, the first: " << report.firstError;
  EXPECT_EQ(report.resetRequests, 0u);
  // Back in its place soon after its streams are.
  EXPECT_LT(report.lastErrorFrame, uint64_t(double(kFault + lasts) / sim::kTicksPerSecond * kRate + 0.2 * kRate));
}

INSTANTIATE_TEST_SUITE_P(Faults, DropoutTest,
                         ::testing::Values(DropoutCase{"LateCompletions", 1, DropoutCase::Fault::LateCompletions},
                                           DropoutCase{"RestartsRefused", 1, DropoutCase::Fault::RestartsRefused},
                                           DropoutCase{"RestartsRefused", 0, DropoutCase::Fault::RestartsRefused},
                                           DropoutCase{"RestartsRefused", 0, DropoutCase::Fault::RestartsRefused, 1,
                                                       64},
                                           DropoutCase{"RestartsRefused64Frames", 0,
                                                       DropoutCase::Fault::RestartsRefused, 2, 64},
                                           // The host's orders (SeveralUnitsTest) around a paced unit's dropout.
                                           DropoutCase{"LateCompletions", 1, DropoutCase::Fault::LateCompletions, 2,
                                                       128, asiohost::HostOrder::kInputsAfterOutputReady},
                                           DropoutCase{"RestartsRefused", 1, DropoutCase::Fault::RestartsRefused, 2,
                                                       128, asiohost::HostOrder::kInputsAfterOutputReady},
                                           DropoutCase{"RestartsRefused", 1, DropoutCase::Fault::RestartsRefused, 2,
                                                       128, asiohost::HostOrder::kInputsAfterTheCallback},
                                           DropoutCase{"RestartsRefused", 1, DropoutCase::Fault::RestartsRefused, 2,
                                                       128, asiohost::HostOrder::kNoOutputReady},
                                           // ... and around the pacing unit's own, alone, pacing another, and in
                                           // the middle of four.
                                           DropoutCase{"RestartsRefused", 0, DropoutCase::Fault::RestartsRefused, 1,
                                                       64, asiohost::HostOrder::kInputsAfterOutputReady},
                                           DropoutCase{"RestartsRefused", 0, DropoutCase::Fault::RestartsRefused, 1,
                                                       64, asiohost::HostOrder::kInputsAfterTheCallback},
                                           DropoutCase{"RestartsRefused", 0, DropoutCase::Fault::RestartsRefused, 1,
                                                       64, asiohost::HostOrder::kNoOutputReady},
                                           DropoutCase{"RestartsRefused", 0, DropoutCase::Fault::RestartsRefused, 2,
                                                       128, asiohost::HostOrder::kInputsAfterOutputReady},
                                           DropoutCase{"RestartsRefused", 0, DropoutCase::Fault::RestartsRefused, 2,
                                                       128, asiohost::HostOrder::kInputsAfterTheCallback},
                                           DropoutCase{"RestartsRefused", 0, DropoutCase::Fault::RestartsRefused, 2,
                                                       128, asiohost::HostOrder::kNoOutputReady},
                                           DropoutCase{"RestartsRefused", 2, DropoutCase::Fault::RestartsRefused, 4,
                                                       64, asiohost::HostOrder::kNoOutputReady}),
                         [](const auto& info) {
                           return std::string(info.param.name) + "Unit" + std::to_string(info.param.unit) + "Of" +
                                  std::to_string(info.param.units) + OrderName(info.param.order);
                         });

// Capture packets lost for a moment cost their own frames and nothing after them: at the rates whose
// packets alternate in size (5 or 6 frames a microframe at 44.1 kHz, 11 or 12 at 88.2 kHz) the lost ones
// are replaced by as many silent frames as the interface sent in them, so the input comes back with the
// round trip it had before, and with several units it stays with the others. Only the lost frames, and
// the halves they fall in, are wrong. The unit loses a burst ten times, wherever its clock's pattern then
// stands.
struct LostPacketsCase {
  int units;
  double rate;
  int32_t bufferSize;
  uint32_t packets;  // lost in a row by the last unit, each time
};

void PrintTo(const LostPacketsCase& c, std::ostream* os) {
  *os << c.units << " units at " << c.rate << " Hz, " << c.bufferSize << " frames, bursts of " << c.packets;
}

class LostPacketsTest : public AsioHostTest, public ::testing::WithParamInterface<LostPacketsCase> {};

TEST_P(LostPacketsTest, ALostCapturePacketCostsOnlyItsOwnFrames) {
  const LostPacketsCase& c = GetParam();
  if (c.units > 1) {
    ASSERT_NO_FATAL_FAILURE(OpenWithUnits(c.units));
  }
  hw::EmulatedInterface& unit = machine_.Interface(c.units - 1);
  asiohost::StreamSettings settings;
  settings.bufferSize = c.bufferSize;
  asiohost::StreamReport report;
  // A quarter of a second in, then every 61 ms (more than the longest burst takes).
  constexpr uint32_t kBursts = 10;
  uint32_t bursts = 0;
  ASSERT_TRUE(StreamWhile(c.rate, settings, 1, &report, [&](sim::Ticks elapsed) {
    if (bursts < kBursts && elapsed >= sim::kTicksPerSecond / 4 + bursts * 61 * sim::kTicksPerMillisecond) {
      unit.InjectInPacketFault(hw::EmulatedInterface::InPacketFault::Empty, c.packets);
      ++bursts;
    }
  })) << session_->Error();
  EXPECT_EQ(unit.Capture().emptyPackets, kBursts * c.packets);
  ExpectRoundTripAsReported(report);
  EXPECT_GT(report.errors, 0u);
  // Each burst's microframes on both inputs of the unit, and at most a half more before and after it.
  const double lostFrames = std::ceil(c.packets * c.rate / 8000);
  EXPECT_LE(double(report.errors), kBursts * 2 * (lostFrames + 2 * c.bufferSize)) << report.firstError;
  EXPECT_EQ(report.missedSwitches, 0u);
  EXPECT_EQ(report.resetRequests, 0u);
}

INSTANTIATE_TEST_SUITE_P(Bursts, LostPacketsTest,
                         ::testing::Values(LostPacketsCase{1, 44100, 64, 1}, LostPacketsCase{1, 44100, 64, 16},
                                           LostPacketsCase{1, 44100, 64, 400}, LostPacketsCase{1, 88200, 128, 1},
                                           LostPacketsCase{1, 88200, 128, 16}, LostPacketsCase{1, 88200, 128, 400},
                                           LostPacketsCase{2, 44100, 64, 16}, LostPacketsCase{2, 88200, 128, 400}),
                         [](const auto& info) {
                           return std::to_string(info.param.units) + "Units" + std::to_string(int(info.param.rate)) +
                                  "Hz" + std::to_string(info.param.packets) + "Packets";
                         });

// A session whose start the machine holds up at one transfer of the unit's ring, after `after` others (a
// ring of 10), for 60 ms: past the ring's first frames, and past the first capture it delivered where the
// ring ran before the bus overtook it. The start made again leaves the session as a start nothing held up
// leaves it: every input comes back with the reported round trip, from the first buffer.
class HeldStartTest : public AsioHostTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(HeldStartTest, EveryInputComesBackWithTheReportedRoundTrip) {
  machine_.Interface().Faults().HoldSubmitter(60, GetParam());
  asiohost::StreamSettings settings;
  settings.bufferSize = 64;
  asiohost::StreamReport report;
  ASSERT_TRUE(Stream(48000, settings, 1, &report)) << session_->Error();
  ExpectRoundTripAsReported(report);
  EXPECT_EQ(report.errors, 0u) << report.firstError;
  EXPECT_EQ(report.missedSwitches, 0u);
  EXPECT_EQ(report.resetRequests, 0u);
}

INSTANTIATE_TEST_SUITE_P(Holds, HeldStartTest, ::testing::Values(0u, 5u, 9u), [](const auto& info) {
  return info.param == 0 ? "FirstTransfer" : info.param == 5 ? "MiddleTransfer" : "LastTransfer";
});

TEST_F(AsioHostTest, ASizeOffTheDriversGridIsRefusedWithItsOwnMessage) {
  // At 48 kHz the sizes step by 32 frames from 64: 100 is off the grid, and the host can still stream at
  // a size on it afterwards.
  asiohost::StreamSettings settings;
  settings.bufferSize = 100;
  asiohost::StreamReport report;
  EXPECT_FALSE(Stream(48000, settings, 0.5, &report));
  EXPECT_EQ(session_->Error(),
            "createBuffers/start answered -998: The ASIO buffer size is not supported by one of the interfaces!");
  settings.bufferSize = 96;
  ASSERT_TRUE(Stream(48000, settings, 0.5, &report)) << session_->Error();
  EXPECT_GT(report.samplesChecked, 0u);
  EXPECT_EQ(report.errors, 0u) << report.firstError;
}

// The driver puts off a stop that comes less than 100 ms after the start; the unload that follows waits
// for it on the machine's clock.
TEST_F(AsioHostTest, AStreamStoppedSoonAfterItsStartStillLetsTheMachineUnload) {
  asiohost::StreamReport report;
  ASSERT_TRUE(Stream(48000, asiohost::StreamSettings{}, 0.02, &report)) << session_->Error();
  EXPECT_EQ(report.errors, 0u) << report.firstError;
}

TEST_F(AsioHostTest, AFileIsPlayedAndItsCaptureKept) {
  asiohost::StreamSettings settings;
  // Half a second of a ramp on the left, its negative on the right, after a little silence.
  for (int32_t f = 0; f < 44100 / 2; ++f) {
    const int32_t sample = f < 100 ? 0 : static_cast<int32_t>(uint32_t(f) * 2654435u << 8);
    settings.playback.push_back(sample);
    settings.playback.push_back(-sample);
  }
  settings.keepInput = true;
  asiohost::StreamReport report;
  ASSERT_TRUE(Stream(44100, settings, 1, &report)) << session_->Error();
  EXPECT_EQ(report.errors, 0u) << report.firstError;
  ExpectRoundTripAsReported(report);
  const int64_t latency = report.measuredLatency;
  const std::vector<int32_t>& captured = session_->Captured();
  ASSERT_GE(captured.size(), settings.playback.size() + 2 * size_t(latency));
  for (size_t i = 0; i < settings.playback.size(); ++i)
    ASSERT_EQ(captured[i + 2 * size_t(latency)], settings.playback[i]) << "sample " << i;
}

}  // namespace
