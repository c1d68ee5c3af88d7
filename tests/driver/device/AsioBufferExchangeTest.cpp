// The ASIO buffer exchange on the real stream hub and buffer ring of the product's model (its engine never
// streams: the test hands the ring its capture): halves and events, input and output per half, late and missed reports, sub-periods, status bits,
// restarts, the buffer-size grid and the driver-wide values, mapping rules. The test delivers captured
// input at DISPATCH_LEVEL as the capture completion does. Every host buffer ends right before an
// inaccessible page, so a write past a mapping faults the test.
#include <AsioBufferExchange.h>
#include <BufferedStreamClient.h>
#include <HardwareModel.h>
#include <PoolTags.h>
#include <StreamHub.h>

#include <km/Verifier.h>
#include <sim/Clock.h>
#include <sim/Object.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AudioPathFixture.h"
#include "DeviceFixture.h"
#include "HandleEvent.h"
#include "HostSide.h"
#include "ScriptedModel.h"

namespace {

using audiopath::AtDispatch;

using hostside::HostBuffers;
using hostside::kIn;
using hostside::kOut;

constexpr ULONG kRate44 = 0;
constexpr ULONG kRate48 = 1;
constexpr ULONG kRate96 = 3;

// What the exchanges report up to their device: event set A, counted.
class ControlEvents final : public DeviceNotify {
 public:
  void NotifyControlChanged(const ClockState*, LONG, ULONG) override { ++fired_; }
  void OnAudioConfigurationChanged() override {}
  void NotifyDeviceOpened() override {}
  int Fired() const { return fired_.load(); }

 private:
  std::atomic<int> fired_{0};
};

ControlEvents& Events() {
  static ControlEvents events;
  return events;
}

// An exchange as a control-filter handle owns it: torn down before it goes.
struct Session {
  explicit Session(DeviceContext* device) : exchange(device, &Events()) {}
  ~Session() { exchange.Teardown(); }
  // What the buffer requests of set B do for their handle.
  NTSTATUS Map(HostBuffers& host) {
    exchange.Claim(&file);
    NTSTATUS status = exchange.MapInputBuffers(host.Record(kIn), UserMode);
    return NT_SUCCESS(status) ? exchange.MapOutputBuffers(host.Record(kOut), UserMode) : status;
  }
  AsioBufferExchange exchange;
  FILE_OBJECT file = {};
};

class ExchangeTest : public ::testing::Test {
 protected:
  ExchangeTest() : model_(ScriptedModel::Create(device_.context())) {
    context()->model = model_;
    hub_ = std::make_unique<StreamHub>(&ring());
    context()->hub = hub_.get();
  }
  void SetUp() override {
    ASSERT_EQ(model_->ModelOpen(), STATUS_SUCCESS);
    SelectRate(kRate48);
  }
  void TearDown() override {
    // The driver-wide values outlive every exchange: put them back for the next test.
    if (!model_->ModelIsStarted()) {
      ASSERT_EQ(model_->ModelOpen(), STATUS_SUCCESS);
    }
    SelectRate(kRate48);
    Session restore(context());
    restore.exchange.OnRateRequested(AsioBufferExchange::kInitialSampleRate);
    restore.exchange.SetBufferSize(AsioBufferExchange::kInitialBufferSize);
  }
  ~ExchangeTest() override {
    // The engine takes rate selections to passive level in work items, which read the model: they go
    // first, as the device's removal waits for them.
    kernel::Drain();
    EXPECT_FALSE(hub_->HubHasActiveClients());
    context()->hub = nullptr;
    hub_.reset();
    TarvixModel::Destroy(model_);
    EXPECT_EQ(kernel::PoolUsageOfTag(POOL_TAG_OBJECT).blocks, 0u) << "clients, backlogs or the model left";
  }

  DeviceContext* context() { return device_.context(); }
  AudioBufferRing& ring() { return model_->ModelGetEngine()->ring; }
  void SelectRate(ULONG index) {
    AudioConfiguration configuration;
    hub_->GetConfiguration(&configuration);
    ULONG sequence = configuration.sequence;
    ring().RingSelectRate(&sequence, index);
  }

  // Captured stereo frames count through the stream: frame n, channel c holds n * 2 + c + 1.
  static INT32 Sample(ULONG frame, ULONG channel) { return static_cast<INT32>(frame * 2 + channel + 1); }
  // One batch of `frames` captured frames, with `played` output frames consumed meanwhile.
  // Each batch is the next millisecond of the machine's clock (its time as the engine hands it on), from
  // the fixture's start on.
  ULONG Capture(ULONG frames, ULONG played, ULONG flags = 0) {
    std::vector<INT32> samples(2 * frames);
    for (ULONG f = 0; f < frames; ++f) {
      for (ULONG c = 0; c < 2; ++c) samples[2 * f + c] = Sample(captured_ + f, c);
    }
    const void* planes[1] = {samples.data()};
    captured_ += frames;
    ULONG result = 0;
    ULONGLONG batchTime = firstBatch_ + batches_++ * 10000ull;
    if (!frameTimes_) batchTime = kNoTime;
    AtDispatch([&] { result = ring().RingCaptureData(planes, frames, flags, played, 0, batchTime); });
    return result;
  }
  // 15 ms at 48 kHz: the last batch starts delivery, aligning the clients (read position 720, alignment
  // 770); it transfers nothing.
  void PassStartDelay() {
    for (int i = 0; i < 15; ++i) Capture(48, 48);
  }
  // A unit with events (it paces the host) and halves of 64 frames, started: half 1's event is set.
  void StartPacing(Session& session, HostBuffers& host, HandleEvent& e0, HandleEvent& e1) {
    ASSERT_EQ(session.Map(host), STATUS_SUCCESS);
    ASSERT_EQ(session.exchange.SetBufferSize(64), STATUS_SUCCESS);
    session.exchange.SetEvents(e0.handle(), e1.handle());
    ASSERT_EQ(session.exchange.Start(), STATUS_SUCCESS);
    ASSERT_TRUE(e1.Take());
  }
  // A unit paced by another's events, started alone with halves of 64 frames: no pacing unit places it, so
  // it flips with the host's report of half 1, which comes here with the host's first round.
  void StartPacedAlone(Session& session, HostBuffers& host) {
    ASSERT_EQ(session.Map(host), STATUS_SUCCESS);
    ASSERT_EQ(session.exchange.SetBufferSize(64), STATUS_SUCCESS);
    ASSERT_EQ(session.exchange.Start(), STATUS_SUCCESS);
    PassStartDelay();
    session.exchange.HalfDone(0);
    session.exchange.HalfDone(1);
  }
  BareDevice device_;
  ScriptedModel* model_;
  std::unique_ptr<StreamHub> hub_;
  ULONG captured_ = 0;
  ULONG batches_ = 0;
  // Whether the transport tells when each batch was captured.
  bool frameTimes_ = true;
  ULONGLONG firstBatch_ = static_cast<ULONGLONG>(sim::Now());
};

// Start sets half 1's event at once and reads position 0. Each period then fills the current half's input
// with the captured frames, flips, and sets the entered half's event; a half reported in time plays in its
// period, a late report for the current half still plays (status bit 0x1: the half began without it), and
// no report leaves silence and status bit 0x1.
TEST_F(ExchangeTest, HalvesAlternateWithTheirInputAndOutput) {
  Session session(context());
  AsioBufferExchange& x = session.exchange;
  HostBuffers host(64);
  host.FillOutputs(7);
  ASSERT_EQ(session.Map(host), STATUS_SUCCESS);
  ASSERT_EQ(x.SetBufferSize(64), STATUS_SUCCESS);
  HandleEvent e0, e1;
  x.SetEvents(e0.handle(), e1.handle());
  EXPECT_FALSE(x.IsRunning());

  int fired = Events().Fired();
  ASSERT_EQ(x.Start(), STATUS_SUCCESS);
  EXPECT_EQ(Events().Fired(), fired + 1);
  EXPECT_TRUE(x.IsRunning());
  EXPECT_TRUE(e1.Take());
  EXPECT_FALSE(e0.Take());
  EXPECT_EQ(x.ReadSamplePosition(), 0u);
  EXPECT_EQ(x.HalfDone(0), STATUS_SUCCESS) << "half 0 filled while the hardware is in half 1";

  PassStartDelay();  // half 1's output goes to frames 770..833
  Capture(64, 0);    // half 1's input: frames 720..783; enters half 0, whose output goes to 834..897
  EXPECT_TRUE(e0.Take());
  EXPECT_FALSE(e1.Take());
  EXPECT_EQ(x.ReadSamplePosition(), 64u);
  EXPECT_EQ(host.At(kIn, 0, 1)[0], Sample(720, 0));
  EXPECT_EQ(host.At(kIn, 1, 1)[63], Sample(783, 1));

  EXPECT_EQ(x.HalfDone(1), STATUS_SUCCESS);
  Capture(64, 0);  // half 0's input; half 1's output to 898..961
  EXPECT_TRUE(e1.Take());
  EXPECT_EQ(host.At(kIn, 0, 0)[0], Sample(784, 0));
  EXPECT_EQ(x.ReadSamplePosition(), 128u);

  Capture(64, 0);  // enters half 0 with no report ...
  EXPECT_TRUE(e0.Take());
  EXPECT_EQ(x.HalfDone(0), STATUS_SUCCESS) << "... which comes late and still plays, at 962..1025";
  EXPECT_EQ(x.TakeStatus(), ASIOSESSION_STATUS_OUTPUT_MISSED) << "the half counts as missed";
  Capture(64, 0);  // enters half 1, never reported: 1026..1089 stays silent
  Capture(64, 0);
  EXPECT_EQ(x.HalfDone(0), STATUS_UNSUCCESSFUL) << "the report is taken, but a status bit is pending";
  EXPECT_EQ(x.TakeStatus(), ASIOSESSION_STATUS_OUTPUT_MISSED);
  EXPECT_EQ(x.TakeStatus(), 0u) << "read and cleared";

  std::vector<INT32> out = audiopath::Rendered(ring(), 770, 320);
  struct Row {
    ULONG frame;  // from 770
    ULONG half;   // of the output played there, or 2 for silence
  } rows[] = {{0, 1}, {64 + 5, 0}, {128 + 63, 1}, {192 + 1, 0}, {256 + 2, 2}};
  for (const Row& row : rows) {
    for (ULONG c = 0; c < 2; ++c) {
      INT32 expected = row.half == 2 ? 0 : HostBuffers::OutputSample(7, c, row.half, row.frame % 64);
      EXPECT_EQ(out[2 * row.frame + c], expected) << "frame " << 770 + row.frame << " channel " << c;
    }
  }
}

// A report tells of the host's outputs only: the half the host holds keeps its inputs, whether the host
// reads them before its report or after (after outputReady, or after its callback returned), with frame
// times from the transport or without. A report that comes after the unit entered the half again (late by
// a whole half) keeps the frames the unit brought there meanwhile.
class ReportTest : public ExchangeTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ReportTest, AReportNeverChangesTheInputsTheHostHolds) {
  sim::ManualClockScope clock;
  firstBatch_ = static_cast<ULONGLONG>(sim::Now());
  frameTimes_ = GetParam();
  Session session(context());
  AsioBufferExchange& x = session.exchange;
  HostBuffers host(64);
  ASSERT_EQ(session.Map(host), STATUS_SUCCESS);
  ASSERT_EQ(x.SetBufferSize(64), STATUS_SUCCESS);
  HandleEvent e0, e1;
  x.SetEvents(e0.handle(), e1.handle());
  ASSERT_EQ(x.Start(), STATUS_SUCCESS);
  ASSERT_EQ(x.HalfDone(0), STATUS_SUCCESS);
  PassStartDelay();
  Capture(64, 64);  // half 1: frames 720..783; enters half 0
  ASSERT_TRUE(e0.Take());
  EXPECT_EQ(x.HalfDone(1), STATUS_SUCCESS);
  EXPECT_EQ(host.At(kIn, 0, 1)[0], Sample(720, 0)) << "read after the report";
  EXPECT_EQ(host.At(kIn, 1, 1)[63], Sample(783, 1));
  Capture(64, 64);  // half 0: 784..847; enters half 1, the host's report of half 0 late ...
  Capture(64, 64);  // half 1: 848..911; enters half 0
  Capture(16, 16);  // half 0 anew: 912..927
  // ... by a whole half, while the unit's batches still come (the last one ended now).
  sim::AdvanceClock(static_cast<sim::Ticks>(firstBatch_ + batches_ * 10000ull) - sim::Now());
  x.HalfDone(0);
  EXPECT_EQ(host.At(kIn, 0, 0)[0], Sample(912, 0)) << "the unit's new frames stay";
  EXPECT_EQ(host.At(kIn, 0, 0)[15], Sample(927, 0));
  EXPECT_EQ(host.At(kIn, 0, 1)[0], Sample(848, 0)) << "the half the host holds now";
  x.HalfDone(1);
  EXPECT_EQ(host.At(kIn, 0, 1)[63], Sample(911, 0));
}

INSTANTIATE_TEST_SUITE_P(FrameTimes, ReportTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Given" : "None"); });

// A unit paced by another's events that stands still (its streams down) while the host's rounds go on: the
// half the host gets next holds, of this unit, the frames it brought there and silence after them, never
// audio the host read before, with frame times or without. A report never touches the half the host
// holds: the host here reads each half after reporting it. The unit runs alone, so it flips with the
// host's report of half 1, and the host reads each half as the unit leaves it, as the pacing unit's event
// would have it. Rows: frame times given or not, and the frames the unit brought into the half it stopped
// in.
struct StillRow {
  bool frameTimes;
  ULONG framesBeforeStop;
};

class PacedStandsStillTest : public ExchangeTest, public ::testing::WithParamInterface<StillRow> {};

TEST_P(PacedStandsStillTest, TheHostGetsSilenceNeverAudioItReadBefore) {
  const StillRow& row = GetParam();
  sim::ManualClockScope clock;
  firstBatch_ = static_cast<ULONGLONG>(sim::Now());
  frameTimes_ = row.frameTimes;
  Session session(context());
  AsioBufferExchange& x = session.exchange;
  HostBuffers host(64);
  ASSERT_NO_FATAL_FAILURE(StartPacedAlone(session, host));
  ULONG left = 0;  // the half the unit left last
  for (int round = 0; round < 4; ++round) {
    const ULONG first = captured_;
    Capture(64, 64);
    left = round % 2 == 0 ? 1 : 0;
    x.HalfDone(left);
    ASSERT_EQ(host.At(kIn, 0, left)[0], Sample(first, 0)) << "round " << round;
    ASSERT_EQ(host.At(kIn, 1, left)[63], Sample(first + 63, 1)) << "round " << round;
  }
  const ULONG stopped = left ^ 1;
  const ULONG first = captured_;
  if (row.framesBeforeStop != 0) Capture(row.framesBeforeStop, row.framesBeforeStop);
  // Three more rounds of the host, the unit standing still.
  for (ULONG round = 0; round < 3; ++round) {
    const ULONG half = round % 2 == 0 ? stopped : stopped ^ 1;
    x.HalfDone(half);
    for (ULONG f = 0; f < 64; ++f) {
      const bool brought = round == 0 && f < row.framesBeforeStop;
      ASSERT_EQ(host.At(kIn, 0, half)[f], brought ? Sample(first + f, 0) : 0) << "round " << round << " frame " << f;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stops, PacedStandsStillTest,
                         ::testing::Values(StillRow{true, 0}, StillRow{true, 16}, StillRow{false, 0},
                                           StillRow{false, 16}),
                         [](const auto& info) {
                           return std::string(info.param.frameTimes ? "FrameTimes" : "NoFrameTimes") + "After" +
                                  std::to_string(info.param.framesBeforeStop) + "Frames";
                         });

// Silence never replaces capture the host has not read. A unit paced by another's events whose capture
// into a half ends after the host's report of it (its clock runs slow, or its batches come bunched): the
// frames it brings after the report stay in the half for the host's next round of it, beside the new
// round's frames; only the frames between, which the host read before, become silence. The unit runs
// alone, flipping with the host's report of half 1.
TEST_F(ExchangeTest, APacedUnitsFramesAfterTheHostsReportStayForItsNextRound) {
  Session session(context());
  AsioBufferExchange& x = session.exchange;
  HostBuffers host(64);
  ASSERT_NO_FATAL_FAILURE(StartPacedAlone(session, host));
  const ULONG first = captured_;
  Capture(64, 64);  // half 1; enters half 0
  x.HalfDone(1);
  Capture(48, 48);  // half 0's first 48 frames ...
  x.HalfDone(0);    // ... which the host reads
  Capture(16, 16);  // half 0's last 16 frames, after the host's read; enters half 1
  Capture(64, 64);  // half 1; enters half 0
  Capture(8, 8);    // half 0 anew
  x.HalfDone(1);    // half 0 is the host's next
  for (ULONG f = 0; f < 64; ++f) {
    const INT32 expected = f < 8 ? Sample(first + 192 + f, 0) : f < 48 ? 0 : Sample(first + 64 + f, 0);
    ASSERT_EQ(host.At(kIn, 0, 0)[f], expected) << "frame " << f;
  }
}

// An exchange without events runs on the halves of another unit, which paces the host: the host reads and
// fills a half when the pacing unit enters the other one. The paced exchange is placed from the pacing
// unit's own frames (here both are clients of one hub, so their frames are the same and their batches end
// together): it enters each half `offset` frames after the pacing unit entered the other one, as late as
// its capture into a half still ends in the batch before the one that sets the pacing unit's event, less
// two frames (128 frames: 128 - 48 - 2), so that it needs each half the host fills at most a batch before
// the pacing unit does; a half too short for that a batch (48 frames) and half of what the half holds
// beyond a batch later (64 frames: 48 + 8). So its capture into a half has reached it by the end of the
// batch that sets the pacing unit's event, its next one only in a later batch: the input the host reads
// from it is complete and not yet overwritten, and is the pacing unit's from (period - offset) frames
// earlier; and it plays each output the host reported `offset` frames after the pacing unit's boundary,
// before the pacing unit plays it (the round trip comes out the same). Until it is placed it plays nothing.
// Rows: the three ways a session starts: together (the pacing unit later by a gap), the paced unit
// restarting alone, and the pacing unit running before the paced one starts; halves of 64 and 128 frames;
// and a host that reads each half's inputs after it reported the half (as after outputReady), which gets
// the same. And the pacing unit's streams restarting: it restarts at the host's report of half 1, and its
// prime hands the host half 0, which the host reports at once (or a gap later). The paced unit sees the
// new run only at the end of one of its own periods, inside half 0 perhaps; yet that report is no late one
// for its half 0: from the host's first report of the new run on it waits to be placed by the run (also
// where a period of its own ends before the host's report of half 0: it does not flip by the host's
// reports as a unit without frame times does), playing nothing, and then plays the new run's outputs in
// place, the first one too.
enum class PacedStart { kTogether, kPacedRestartsAlone, kPacingUnitRunsFirst, kPacingUnitRestarts };

const char* StartName(PacedStart start) {
  switch (start) {
    case PacedStart::kTogether:
      return "Together";
    case PacedStart::kPacedRestartsAlone:
      return "PacedRestartsAlone";
    case PacedStart::kPacingUnitRunsFirst:
      return "PacingUnitRunsFirst";
    case PacedStart::kPacingUnitRestarts:
      return "PacingUnitRestarts";
  }
  return "";
}

struct PacedRow {
  PacedStart start;
  ULONG gapMs;
  ULONG period;
  ULONG offset;
  bool readAfterReport = false;  // the host reports a half before it reads its inputs
};

class PacedExchangeTest : public ExchangeTest, public ::testing::WithParamInterface<PacedRow> {
 protected:
  // What job j writes into the paced unit's outputs (the pacing unit's stay silent).
  static INT32 Output(ULONG job, ULONG channel, ULONG frame) {
    return static_cast<INT32>(1000000 + job * 1000 + channel * 500 + frame);
  }
  sim::ManualClockScope clock_;
};

TEST_P(PacedExchangeTest, EntersEachHalfJustAfterThePacingUnitFromItsOwnFrames) {
  const PacedRow& row = GetParam();
  Session paced(context());
  Session pacing(context());
  const ULONG period = row.period;
  const LONG offset = static_cast<LONG>(row.offset);
  HostBuffers pacedHost(period), pacingHost(period);
  // The client mapped last comes first in delivery: the pacing unit's, or, where the pacing unit restarts,
  // the paced unit's, which then sees each batch before the pacing unit publishes anything of it.
  std::pair<Session*, HostBuffers*> maps[2] = {{&paced, &pacedHost}, {&pacing, &pacingHost}};
  if (row.start == PacedStart::kPacingUnitRestarts) std::swap(maps[0], maps[1]);
  for (const auto& [session, host] : maps) ASSERT_EQ(session->Map(*host), STATUS_SUCCESS);
  ASSERT_EQ(paced.exchange.SetBufferSize(period), STATUS_SUCCESS);
  ASSERT_EQ(pacing.exchange.SetBufferSize(period), STATUS_SUCCESS);
  HandleEvent e0, e1;
  pacing.exchange.SetEvents(e0.handle(), e1.handle());

  // The host's jobs: at the pacing unit's event of half h it reads half 1 - h of every unit and fills the
  // paced unit's outputs of that half with job j's samples, then reports the half done. It runs once the
  // batch that set the event is through, the paced unit's frames of that millisecond included, as a host
  // woken by a unit's frames runs after every delivery of that moment.
  struct Job {
    INT32 pacing[2];  // channel 0, the first and last frame of the pacing unit's input
    INT32 paced[2];
  };
  std::vector<Job> jobs;
  ULONG firstPlacedJob = 0;  // the first job whose half the paced unit is placed for
  ULONG runStart = 0;        // the job of the pacing unit's run's first half (its prime's)
  bool restartDue = false;   // the pacing unit restarts at the host's next report of half 1
  auto serve = [&] {
    for (;;) {
      const bool entered0 = e0.Take();
      const bool entered1 = !entered0 && e1.Take();
      if (!entered0 && !entered1) return;
      const ULONG half = entered0 ? 1 : 0;
      const ULONG job = static_cast<ULONG>(jobs.size());
      for (ULONG c = 0; c < 2; ++c)
        for (ULONG f = 0; f < period; ++f) pacedHost.At(kOut, c, half)[f] = Output(job, c, f);
      auto report = [&] {
        paced.exchange.HalfDone(half);
        pacing.exchange.HalfDone(half);
      };
      if (row.readAfterReport) report();
      jobs.push_back({{pacingHost.At(kIn, 0, half)[0], pacingHost.At(kIn, 0, half)[period - 1]},
                      {pacedHost.At(kIn, 0, half)[0], pacedHost.At(kIn, 0, half)[period - 1]}});
      const bool restarts = restartDue && half == 1;
      if (!row.readAfterReport) report();
      if (restarts) {
        // The restart's prime set the event of half 1 inside the report.
        restartDue = false;
        runStart = firstPlacedJob = static_cast<ULONG>(jobs.size());
        for (ULONG i = 0; i < row.gapMs; ++i) Capture(48, 0);
      }
    }
  };
  auto run = [&](ULONG batches) {
    for (ULONG i = 0; i < batches; ++i) {
      Capture(48, 0);
      serve();
    }
  };

  switch (row.start) {
    case PacedStart::kTogether:
      ASSERT_EQ(paced.exchange.Start(), STATUS_SUCCESS);
      if (row.gapMs == 0) {
        ASSERT_EQ(pacing.exchange.Start(), STATUS_SUCCESS);
        serve();
        PassStartDelay();
      } else {
        PassStartDelay();
        run(row.gapMs);
        ASSERT_EQ(pacing.exchange.Start(), STATUS_SUCCESS);
        serve();
      }
      break;
    case PacedStart::kPacedRestartsAlone:
    case PacedStart::kPacingUnitRestarts:
      ASSERT_EQ(paced.exchange.Start(), STATUS_SUCCESS);
      ASSERT_EQ(pacing.exchange.Start(), STATUS_SUCCESS);
      serve();
      PassStartDelay();
      run(10);
      if (row.start == PacedStart::kPacedRestartsAlone) {
        ASSERT_EQ(paced.exchange.Stop(), STATUS_SUCCESS);
        run(row.gapMs);
        ASSERT_EQ(paced.exchange.Start(), STATUS_SUCCESS);
        firstPlacedJob = static_cast<ULONG>(jobs.size()) + 2;
      } else {
        // Only the pacing unit's streams restarted (the hub tells its client so).
        AtDispatch([&] { pacing.exchange.OnStatusFlags(nullptr, AsioBufferExchange::kRestartFlag); });
        restartDue = true;
        run(3);
        ASSERT_FALSE(restartDue);
      }
      break;
    case PacedStart::kPacingUnitRunsFirst:
      ASSERT_EQ(pacing.exchange.Start(), STATUS_SUCCESS);
      serve();
      PassStartDelay();
      run(row.gapMs);
      ASSERT_EQ(paced.exchange.Start(), STATUS_SUCCESS);
      firstPlacedJob = static_cast<ULONG>(jobs.size()) + 2;
      break;
  }
  run(9 * period / 48);
  ASSERT_GE(jobs.size(), firstPlacedJob + 6u);

  // The pacing unit's boundaries: job j reads the half its period j - 1 filled, from frame boundary +
  // period x (j - 1) on (job 0 came at its start).
  auto boundaryFrom = [&](ULONG start) { return (jobs[start + 1].pacing[0] - Sample(0, 0)) / 2; };
  const LONG boundary = boundaryFrom(runStart);
  auto boundaryOf = [&](ULONG job) { return boundary + static_cast<LONG>(period * (job - runStart)); };
  for (ULONG j = runStart + 2; j < jobs.size(); ++j) {
    ASSERT_EQ(jobs[j].pacing[0], Sample(boundaryOf(j - 1), 0)) << "the pacing unit's job " << j;
  }
  // The paced unit's input the host reads: complete, and (period - offset) frames before the pacing unit's.
  for (ULONG j = firstPlacedJob + 2; j < jobs.size(); ++j) {
    const LONG from = boundaryOf(j - 2) + offset;
    EXPECT_EQ(jobs[j].paced[0], Sample(from, 0)) << "job " << j;
    EXPECT_EQ(jobs[j].paced[1], Sample(from + period - 1, 0)) << "job " << j;
  }
  // Its output: job j's from `offset` frames after the pacing unit's boundary at job j (frame f plays at
  // render position f + 50), and nothing before the first placed half, even where the host's first output
  // was reported long before, nor, where the pacing unit restarted, between the last half it played of the
  // run before (the job two before the new run's first) and the first of the new run.
  const ULONG lastJob = static_cast<ULONG>(jobs.size()) - 3;
  const LONG first = boundaryOf(firstPlacedJob) + offset;
  std::vector<INT32> out = audiopath::Rendered(ring(), 770, static_cast<ULONG>(boundaryOf(lastJob + 2) - 720));
  auto at = [&](LONG frame, ULONG channel) { return out[2 * (frame - 720) + channel]; };
  for (ULONG j = firstPlacedJob; j <= lastJob; ++j) {
    for (ULONG c = 0; c < 2; ++c)
      for (ULONG f : {0u, period - 1})
        EXPECT_EQ(at(boundaryOf(j) + offset + static_cast<LONG>(f), c), Output(j, c, f))
            << "job " << j << " frame " << f << " channel " << c;
  }
  if (row.start == PacedStart::kTogether || row.start == PacedStart::kPacingUnitRestarts) {
    const LONG quiet = row.start == PacedStart::kTogether
                           ? 720
                           : boundaryFrom(0) + static_cast<LONG>(period * (runStart - 1)) + offset;
    for (LONG frame = quiet; frame < first; ++frame) ASSERT_EQ(at(frame, 0), 0) << "played while waiting at " << frame;
  }
  EXPECT_EQ(paced.exchange.Stop(), STATUS_SUCCESS);
  EXPECT_EQ(pacing.exchange.Stop(), STATUS_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(
    Pacing, PacedExchangeTest,
    ::testing::Values(
        PacedRow{PacedStart::kTogether, 0, 64, 56}, PacedRow{PacedStart::kTogether, 1, 64, 56},
        PacedRow{PacedStart::kTogether, 3, 128, 78}, PacedRow{PacedStart::kTogether, 10, 64, 56},
        PacedRow{PacedStart::kPacedRestartsAlone, 0, 64, 56}, PacedRow{PacedStart::kPacedRestartsAlone, 5, 64, 56},
        PacedRow{PacedStart::kPacingUnitRunsFirst, 1, 64, 56}, PacedRow{PacedStart::kPacingUnitRunsFirst, 2, 128, 78},
        PacedRow{PacedStart::kTogether, 0, 64, 56, true}, PacedRow{PacedStart::kPacedRestartsAlone, 5, 64, 56, true},
        PacedRow{PacedStart::kPacingUnitRunsFirst, 2, 128, 78, true}, PacedRow{PacedStart::kPacingUnitRestarts, 0, 64, 56},
        PacedRow{PacedStart::kPacingUnitRestarts, 1, 64, 56}),
    [](const auto& info) {
      return std::string(StartName(info.param.start)) + "Gap" + std::to_string(info.param.gapMs) + "Ms" +
             std::to_string(info.param.period) + "Frames" + (info.param.readAfterReport ? "ReadAfterReport" : "");
    });

// Own size 2048 with 2048-frame buffers: four sub-periods of 512 frames each fill their quarter of the half;
// the event of the entered half comes after the fourth.
TEST_F(ExchangeTest, BuffersOf2048FramesRunAsFourSubPeriods) {
  Session session(context());
  AsioBufferExchange& x = session.exchange;
  HostBuffers host(2048);
  session.exchange.Claim(&session.file);
  ASSERT_EQ(x.SetBufferSize(2048), STATUS_SUCCESS);
  ASSERT_EQ(session.Map(host), STATUS_SUCCESS);
  HandleEvent e0, e1;
  x.SetEvents(e0.handle(), e1.handle());
  ASSERT_EQ(x.Start(), STATUS_SUCCESS);
  EXPECT_TRUE(e1.Take());
  PassStartDelay();
  for (ULONG sub = 0; sub < 4; ++sub) {
    EXPECT_FALSE(e0.Take()) << "sub-period " << sub;
    Capture(512, 512);
    EXPECT_EQ(x.ReadSamplePosition(), 512u * (sub + 1));
  }
  EXPECT_TRUE(e0.Take());
  EXPECT_FALSE(e1.Take());
  for (ULONG frame : {0u, 511u, 512u, 1500u, 2047u}) {
    EXPECT_EQ(host.At(kIn, 1, 1)[frame], Sample(720 + frame, 1)) << "frame " << frame;
  }
}

// Buffers mapped smaller than the buffer size (64 frames against 512) run with a period of 64 frames: the hub
// writes no frame past them (the guard pages would fault).
TEST_F(ExchangeTest, PeriodNeverExceedsTheMappedBuffers) {
  Session session(context());
  AsioBufferExchange& x = session.exchange;
  HostBuffers host(64);
  ASSERT_EQ(session.Map(host), STATUS_SUCCESS);
  ASSERT_EQ(x.EffectiveBufferSize(), 512u);
  EXPECT_EQ(x.FrameLimit(), 64u);
  HandleEvent e0, e1;
  x.SetEvents(e0.handle(), e1.handle());
  ASSERT_EQ(x.Start(), STATUS_SUCCESS);
  e1.Take();
  ASSERT_EQ(x.HalfDone(0), STATUS_SUCCESS);
  PassStartDelay();
  // Each period enters the other half; the host reads and fills the half just left, then reports it.
  for (ULONG i = 0; i < 24; ++i) {
    Capture(64, 64);
    const ULONG half = i % 2 == 0 ? 1 : 0;
    EXPECT_EQ(host.At(kIn, 1, half)[63], Sample(720 + i * 64 + 63, 1)) << "period " << i;
    EXPECT_EQ(x.HalfDone(half), STATUS_SUCCESS);
  }
  EXPECT_EQ(x.ReadSamplePosition(), 24u * 64);
  EXPECT_TRUE(e0.Take() && e1.Take());
}

// Mapping: inputs twice fail and the first mapping stays; outputs twice succeed and change nothing; a buffer
// that cannot be locked, or a record with less than one frame per buffer, maps nothing and fails; the
// client exists once both directions are mapped, and Start and Stop need it and a started device.
TEST_F(ExchangeTest, MappingRules) {
  Session session(context());
  AsioBufferExchange& x = session.exchange;
  HostBuffers host(64), other(128);

  BufferSetRecord64 unlockable = host.Record(kIn);
  unlockable.buffers[3] = reinterpret_cast<uintptr_t>(host.GuardPage(7));
  EXPECT_EQ(x.MapInputBuffers(unlockable, UserMode), STATUS_UNSUCCESSFUL);
  BufferSetRecord64 tiny = host.Record(kIn);
  tiny.bytesPerHalf = 3;
  EXPECT_EQ(x.MapInputBuffers(tiny, UserMode), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(x.FrameLimit(), 0u) << "nothing was mapped";

  ASSERT_EQ(x.MapInputBuffers(host.Record(kIn), UserMode), STATUS_SUCCESS);
  EXPECT_EQ(x.Start(), STATUS_UNSUCCESSFUL) << "no client without outputs";
  EXPECT_EQ(x.MapInputBuffers(other.Record(kIn), UserMode), STATUS_UNSUCCESSFUL);
  ASSERT_EQ(x.MapOutputBuffers(host.Record(kOut), UserMode), STATUS_SUCCESS);
  EXPECT_EQ(x.MapOutputBuffers(other.Record(kOut), UserMode), STATUS_SUCCESS);
  EXPECT_EQ(x.FrameLimit(), 64u);

  device_.SetState(DeviceStateStopped);
  EXPECT_EQ(x.Start(), STATUS_UNSUCCESSFUL);
  device_.SetState(DeviceStateStarted);
  HandleEvent e0, e1;
  x.SetEvents(e0.handle(), e1.handle());
  ASSERT_EQ(x.Start(), STATUS_SUCCESS);
  PassStartDelay();
  Capture(64, 64);
  // Primed into half 1, the first period's input is there.
  EXPECT_EQ(host.At(kIn, 0, 1)[0], Sample(720, 0)) << "the first input mapping stayed";
  EXPECT_EQ(other.At(kIn, 0, 1)[0], 0);

  EXPECT_EQ(x.Stop(), STATUS_SUCCESS);
  EXPECT_FALSE(x.IsRunning());
  EXPECT_EQ(x.HalfDone(0), STATUS_UNSUCCESSFUL) << "not running";
  x.UnmapOutputBuffers();
  EXPECT_EQ(x.Stop(), STATUS_UNSUCCESSFUL) << "the client went with the outputs";
  EXPECT_EQ(x.FrameLimit(), 64u) << "the inputs are still mapped";
  x.UnmapInputBuffers();
  EXPECT_EQ(x.FrameLimit(), 0u);
}

// The buffer-size grid per rate: the nearest grid size, the upper one on a tie, clamped to the minimum and
// the maximum; with a client the maximum is the mapped buffers' frames, and a request between the last grid
// size and an off-grid maximum has no answer (0).
TEST_F(ExchangeTest, QuantizeFollowsTheGrid) {
  struct Row {
    ULONG rateIndex;
    ULONG requested;
    ULONG expected;
  } rows[] = {
      {kRate48, 100, 96},    // 96 is 4 away, 128 is 28
      {kRate48, 112, 128},   // 16 either way: the upper one
      {kRate48, 63, 64},     // below the minimum
      {kRate48, 5000, 4096},  // above the maximum
      {kRate48, 4090, 4096},
      {kRate96, 100, 128},   // minimum 128 at 96 kHz
      {kRate96, 200, 192},   // step 64
  };
  Session session(context());
  for (const Row& row : rows) {
    SelectRate(row.rateIndex);
    EXPECT_EQ(session.exchange.QuantizeBufferSize(row.requested), row.expected)
        << "rate index " << row.rateIndex << ", request " << row.requested;
  }

  SelectRate(kRate48);
  HostBuffers host(1000);  // 4000 bytes per half
  ASSERT_EQ(session.Map(host), STATUS_SUCCESS);
  EXPECT_EQ(session.exchange.QuantizeBufferSize(999), 0u) << "between 992 and the maximum 1000";
  EXPECT_EQ(session.exchange.SetBufferSize(999), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(session.exchange.QuantizeBufferSize(1000), 1000u);
  EXPECT_EQ(session.exchange.SetBufferSize(1000), STATUS_SUCCESS);

  ASSERT_EQ(session.exchange.Start(), STATUS_SUCCESS);
  EXPECT_EQ(session.exchange.QuantizeBufferSize(64), 1000u) << "a running exchange keeps its size";
  session.exchange.Stop();

  model_->ModelClose(ModelCloseStop);
  EXPECT_EQ(session.exchange.QuantizeBufferSize(64), 0u) << "not ready";
  EXPECT_EQ(session.exchange.SetBufferSize(0), STATUS_UNSUCCESSFUL) << "0 is no size";
}

// An unclaimed exchange that sets a new size sets the driver-wide size and status bit 0x10 on every
// exchange, its own included; a claimed one sets only its own size. A rate change re-checks the own sizes
// against the new grid.
TEST_F(ExchangeTest, DriverWideAndOwnBufferSizes) {
  Session a(context()), b(context());
  int fired = Events().Fired();
  ASSERT_EQ(a.exchange.SetBufferSize(256), STATUS_SUCCESS);
  EXPECT_EQ(AsioBufferExchange::DriverBufferSize(), 256u);
  EXPECT_EQ(a.exchange.TakeStatus(), ASIOSESSION_STATUS_BUFFER_SIZE);
  EXPECT_EQ(b.exchange.TakeStatus(), ASIOSESSION_STATUS_BUFFER_SIZE);
  EXPECT_EQ(Events().Fired(), fired + 1);
  EXPECT_EQ(a.exchange.SetBufferSize(100), STATUS_UNSUCCESSFUL) << "off the grid";

  b.exchange.Claim(&b.file);
  EXPECT_EQ(b.exchange.EffectiveBufferSize(), 256u) << "claimed, no own size yet";
  ASSERT_EQ(b.exchange.SetBufferSize(96), STATUS_SUCCESS);
  EXPECT_EQ(b.exchange.EffectiveBufferSize(), 96u);
  EXPECT_EQ(a.exchange.EffectiveBufferSize(), 256u);
  EXPECT_EQ(a.exchange.TakeStatus() | b.exchange.TakeStatus(), 0u);

  // 96 frames is off the grid at 96 kHz (minimum 128): the own size becomes the driver-wide 256.
  SelectRate(kRate96);
  AsioBufferExchange::OnRateAccepted(96000);
  EXPECT_EQ(AsioBufferExchange::RequestedSampleRate(), 96000u);
  EXPECT_EQ(b.exchange.EffectiveBufferSize(), 256u);
}

// A restart request (flag 0x100 with the captured data) restarts the exchange at the next report of half 1,
// not of half 0: position 0 and half 1's event again. The half the host reported keeps its inputs, and the
// next report tells of the dropout as of a missed half. The half the restart hands the host is silence
// where the unit was still filling it (past the new frames it holds a round before), and what the unit
// captured into it where the report came late, after the unit had filled it and entered half 1 again.
class RestartTest : public ExchangeTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RestartTest, RestartRequestIsCarriedOutAtHalfOne) {
  const bool lateReport = GetParam();
  Session session(context());
  AsioBufferExchange& x = session.exchange;
  HostBuffers host(64);
  HandleEvent e0, e1;
  ASSERT_NO_FATAL_FAILURE(StartPacing(session, host, e0, e1));
  PassStartDelay();
  Capture(32, 32, AudioBufferRing::kRestartFlag);  // in half 1
  EXPECT_EQ(x.TakeStatus(), 0u) << "the flag is no status bit";
  EXPECT_EQ(x.HalfDone(0), STATUS_SUCCESS);
  EXPECT_FALSE(e1.Take()) << "no restart at half 0";
  Capture(32, 32);  // enters half 0
  EXPECT_TRUE(e0.Take());
  EXPECT_EQ(x.ReadSamplePosition(), 64u);
  Capture(16, 16);  // into half 0
  ASSERT_EQ(host.At(kIn, 0, 0)[0], Sample(784, 0));
  if (lateReport) {
    Capture(48, 48);  // half 0 filled (784..847); enters half 1
    EXPECT_TRUE(e1.Take());
    Capture(16, 16);  // into half 1, before the host's report of it
  }
  // The late report finds the half it missed told (status bit 0x1), so its answer is a failure.
  EXPECT_EQ(x.HalfDone(1), lateReport ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS);
  if (lateReport) {
    EXPECT_EQ(host.At(kIn, 0, 0)[0], Sample(784, 0)) << "the half the restart hands the host";
    EXPECT_EQ(host.At(kIn, 1, 0)[63], Sample(847, 1));
  } else {
    EXPECT_EQ(host.At(kIn, 0, 0)[0], 0) << "the half the restart hands the host";
    EXPECT_EQ(host.At(kIn, 0, 1)[63], Sample(783, 0)) << "the half the host reported";
  }
  EXPECT_EQ(x.ReadSamplePosition(), 0u);
  EXPECT_TRUE(x.IsRunning());
  EXPECT_TRUE(e1.Take()) << "started again";
  Capture(64, 64);  // aligns the client again
  Capture(64, 64);  // enters half 0
  EXPECT_TRUE(e0.Take());
  EXPECT_EQ(x.HalfDone(1), STATUS_UNSUCCESSFUL) << "a status bit is pending";
  EXPECT_EQ(x.TakeStatus(), ASIOSESSION_STATUS_OUTPUT_MISSED) << "the dropout";
  EXPECT_EQ(x.HalfDone(0), STATUS_SUCCESS);
  EXPECT_EQ(x.ReadSamplePosition(), 64u) << "the request was used up";
}

INSTANTIATE_TEST_SUITE_P(Reports, RestartTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Late" : "InTime"); });

// A restart the streams asked for belongs to the session they ran in. Here they restart in half 1 and the
// host ends the session before it reports half 1: the next session, whose host reports every half in time,
// restarts nothing and is told of no missed half. Rows: the host stops and starts again; it changes the
// rate in between (its streams stop, the rate changes, they start); a start is refused before the next one.
enum class SessionEnd { kStopAndStart, kRateChange, kRefusedStart };

class SessionEndTest : public ExchangeTest, public ::testing::WithParamInterface<SessionEnd> {};

TEST_P(SessionEndTest, ARestartRequestOfAnEndedSessionIsNotTheNextOnes) {
  Session session(context());
  AsioBufferExchange& x = session.exchange;
  HostBuffers host(64);
  HandleEvent e0, e1;
  ASSERT_NO_FATAL_FAILURE(StartPacing(session, host, e0, e1));
  EXPECT_EQ(x.HalfDone(0), STATUS_SUCCESS);
  PassStartDelay();
  Capture(32, 32, AudioBufferRing::kRestartFlag);  // in half 1: the streams restarted
  ASSERT_EQ(x.Stop(), STATUS_SUCCESS);              // before the host reports half 1
  x.TakeStatus();
  switch (GetParam()) {
    case SessionEnd::kStopAndStart:
      break;
    case SessionEnd::kRateChange:
      SelectRate(kRate44);
      AsioBufferExchange::OnRateAccepted(44100);
      break;
    case SessionEnd::kRefusedStart:
      model_->prepareStart = STATUS_DEVICE_NOT_READY;
      EXPECT_EQ(x.Start(), STATUS_DEVICE_NOT_READY);
      model_->prepareStart = STATUS_SUCCESS;
      break;
  }
  ASSERT_EQ(x.Start(), STATUS_SUCCESS);
  EXPECT_TRUE(e1.Take());
  EXPECT_EQ(x.HalfDone(0), STATUS_SUCCESS);
  Capture(48, 48);  // aligns the client
  Capture(64, 64);  // half 1's period; enters half 0
  EXPECT_TRUE(e0.Take());
  EXPECT_EQ(x.HalfDone(1), STATUS_SUCCESS);
  Capture(64, 64);  // enters half 1
  EXPECT_TRUE(e1.Take()) << "no restart";
  EXPECT_EQ(x.ReadSamplePosition(), 128u);
  EXPECT_EQ(x.HalfDone(0), STATUS_SUCCESS) << "no missed half to tell of";
  EXPECT_EQ(x.TakeStatus(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Ends, SessionEndTest,
                         ::testing::Values(SessionEnd::kStopAndStart, SessionEnd::kRateChange,
                                           SessionEnd::kRefusedStart),
                         [](const auto& info) {
                           switch (info.param) {
                             case SessionEnd::kStopAndStart:
                               return std::string("StopAndStart");
                             case SessionEnd::kRateChange:
                               return std::string("RateChange");
                             case SessionEnd::kRefusedStart:
                               return std::string("RefusedStart");
                           }
                           return std::string();
                         });

// Status bits from delivery (overflow) and from the clock at a report; a report with a bit pending fails.
TEST_F(ExchangeTest, StatusBitsOfOverflowAndClock) {
  Session session(context());
  AsioBufferExchange& x = session.exchange;
  HostBuffers host(64);
  ASSERT_EQ(session.Map(host), STATUS_SUCCESS);
  ASSERT_EQ(x.SetBufferSize(64), STATUS_SUCCESS);
  ASSERT_EQ(x.Start(), STATUS_SUCCESS);
  PassStartDelay();
  Capture(300, 300);  // 64 fill the period, 236 exceed the backlog of two periods
  EXPECT_EQ(x.HalfDone(0), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(x.TakeStatus() & ASIOSESSION_STATUS_INPUT_OVERFLOW, ASIOSESSION_STATUS_INPUT_OVERFLOW);

  struct Row {
    LONG clock;
    ULONG bit;
  } rows[] = {{CLOCK_STATUS_NO_LOCK, ASIOSESSION_STATUS_CLOCK_NO_LOCK},
              {CLOCK_STATUS_LOCKED_OTHER_RATE, ASIOSESSION_STATUS_CLOCK_OTHER_RATE},
              {CLOCK_STATUS_LOCKED, 0}};
  for (const Row& row : rows) {
    x.TakeStatus();
    model_->clock = row.clock;
    EXPECT_EQ(x.HalfDone(1), row.bit != 0 ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS) << "clock " << row.clock;
    EXPECT_EQ(x.TakeStatus(), row.bit) << "clock " << row.clock;
  }
}

// Events: a second hand-over is ignored while one is held; a handle that names no event leaves that half
// without one; teardown releases every reference, and the user may close its handles before.
TEST_F(ExchangeTest, EventsAreReferencedUntilReleased) {
  size_t objects = sim::LiveObjectCount();
  {
    Session session(context());
    AsioBufferExchange& x = session.exchange;
    HostBuffers host(64);
    ASSERT_EQ(session.Map(host), STATUS_SUCCESS);
    auto e0 = std::make_unique<HandleEvent>();
    HandleEvent e1, other;
    x.SetEvents(e0->handle(), reinterpret_cast<HANDLE>(0x7FFC));
    x.SetEvents(other.handle(), e1.handle());
    e0->Close();
    ASSERT_EQ(x.Start(), STATUS_SUCCESS);
    EXPECT_FALSE(e1.Take()) << "half 1 has no event: the second hand-over was ignored";
    EXPECT_FALSE(other.Take());
    x.ReleaseEvents();
    x.SetEvents(other.handle(), e1.handle());
    x.Stop();
    ASSERT_EQ(x.Start(), STATUS_SUCCESS);
    EXPECT_TRUE(e1.Take());
    e0.reset();
  }
  EXPECT_EQ(sim::LiveObjectCount(), objects);
}

// Threads as a host and the system run them: delivery at DISPATCH_LEVEL without pause while the host maps,
// hands and releases events (closing its handles too), starts, reports halves, stops and unmaps, and another
// client changes the buffer size and the rate. No event is set after its release (a freed event would be
// touched), nothing leaks, and the hub ends idle.
TEST_F(ExchangeTest, HostCallsWhileDelivering) {
  size_t objects = sim::LiveObjectCount();
  PassStartDelay();
  std::atomic<bool> running{true};
  {
    Session session(context()), other(context());
    std::thread delivery([&] {
      while (running) Capture(48, 48);
    });
    std::thread settings([&] {
      for (int i = 0; running; ++i) {
        other.exchange.SetBufferSize(i % 2 ? 128 : 256);
        AsioBufferExchange::OnRateAccepted(48000);
        other.exchange.TakeStatus();
      }
    });
    AsioBufferExchange& x = session.exchange;
    for (int round = 0; round < 40; ++round) {
      HostBuffers host(64 + 32 * (round % 3));
      ASSERT_EQ(session.Map(host), STATUS_SUCCESS);
      auto e0 = std::make_unique<HandleEvent>();
      auto e1 = std::make_unique<HandleEvent>();
      x.SetEvents(e0->handle(), e1->handle());
      x.Start();
      for (int i = 0; i < 20; ++i) {
        x.HalfDone(i % 2);
        x.ReadSamplePosition();
        x.TakeStatus();
        if (i == 10) e0->Close();
      }
      if (round % 2) {
        x.ReleaseEvents();
        e0.reset();
        e1.reset();
      }
      if (round % 3 != 2) x.Stop();
      x.UnmapOutputBuffers();
      x.UnmapInputBuffers();
      x.ReleaseEvents();
    }
    running = false;
    delivery.join();
    settings.join();
  }
  EXPECT_EQ(sim::LiveObjectCount(), objects);
}

}  // namespace
