// Sarnel as a host loads it (registry, module, class factory), on the simulated machine with the kernel
// driver on emulated interfaces: what the host is told (reset requests, the time information of each
// buffer switch), what outputReady changes, what stop and disposeBuffers leave behind, and how the driver
// object finds its units. The main job's loopback streaming is tested with the host program
// (tests/tools/asiohost); the units misbehaving in ways the kernel driver cannot are in DriverObjectTest.
#include <gtest/gtest.h>
#include <sim/Clock.h>
#include <sim/HandleTable.h>
#include <sim/MessageBoxes.h>
#include <sim/TimePeriods.h>
#include <sim/UsbBus.h>
#include <hardware/DescriptorBuilder.h>
#include <hardware/DescriptorEditor.h>
#include <hardware/EmulatedInterface.h>
#include <ksmedia.h>
#include <wincrt.h>

#include <AudioStackClient.h>
#include <HVRN_Halvern.h>
#include <SimulatedMachine.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "HostSession.h"
#include "ProductInstall.h"

namespace {

// The pool tag of the kernel's MDLs: one per host buffer half a unit's driver holds locked.
constexpr uint32_t kMdlTag = 0x206C644D;  // "Mdl "
// Halves the driver locks for buffers on both channels of both directions.
constexpr uint64_t kMappedHalves = 2 * 2 * 2;

// A host that plays a steady sample on every output and records what each buffer switch brings: the time
// information, and whether the inputs heard the outputs (the interface loops them back). ASIO's callbacks
// carry no context: one host at a time.
class RecordingHost {
 public:
  enum class OutputReady { Never, EverySwitch, FirstSwitchOnly };
  struct Switch {
    int32_t index;
    uint32_t flags;  // of the time information; 0 for a plain host
    double sampleRate;
    uint64_t position;
    uint64_t systemTime;  // nanoseconds
    bool heard;           // an input sample of the half was not silence
  };

  RecordingHost(IASIO* driver, bool timeInfo, OutputReady outputReady)
      : driver_(driver), timeInfo_(timeInfo), outputReady_(outputReady) {
    active_ = this;
  }
  ~RecordingHost() { active_ = nullptr; }
  RecordingHost(const RecordingHost&) = delete;
  RecordingHost& operator=(const RecordingHost&) = delete;

  // Buffers for every channel.
  ASIOError CreateBuffers(int32_t frames) {
    frames_ = frames;
    int32_t inputs = 0, outputs = 0;
    driver_->getChannels(&inputs, &outputs);
    buffers_.clear();
    for (int32_t c = 0; c < inputs; ++c) buffers_.push_back({ASIOTrue, c, {nullptr, nullptr}});
    for (int32_t c = 0; c < outputs; ++c) buffers_.push_back({ASIOFalse, c, {nullptr, nullptr}});
    return driver_->createBuffers(buffers_.data(), static_cast<int32_t>(buffers_.size()), frames, &callbacks_);
  }

  std::vector<Switch> Switches() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return switches_;
  }
  int ResetRequests() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return resetRequests_;
  }
  std::vector<double> RateChanges() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return rateChanges_;
  }

 private:
  static constexpr int32_t kSteady = 0x12345600;

  static void BufferSwitch(int32_t index, ASIOBool) {
    if (RecordingHost* host = active_) host->Process(index, nullptr);
  }
  static ASIOTime* BufferSwitchTimeInfo(ASIOTime* time, int32_t index, ASIOBool) {
    if (RecordingHost* host = active_) host->Process(index, time);
    return nullptr;
  }
  static void SampleRateDidChange(ASIOSampleRate rate) {
    if (RecordingHost* host = active_) {
      std::lock_guard<std::mutex> guard(host->mutex_);
      host->rateChanges_.push_back(rate);
    }
  }
  static int32_t Message(int32_t selector, int32_t, void*, double*) {
    RecordingHost* host = active_;
    if (host == nullptr) return 0;
    if (selector == kAsioSupportsTimeInfo) return host->timeInfo_ ? 1 : 0;
    if (selector == kAsioResetRequest) {
      std::lock_guard<std::mutex> guard(host->mutex_);
      ++host->resetRequests_;
    }
    return 0;
  }

  void Process(int32_t index, const ASIOTime* time) {
    Switch record{index, 0, 0, 0, 0, false};
    if (time != nullptr) {
      record.flags = time->timeInfo.flags;
      record.sampleRate = time->timeInfo.sampleRate;
      record.position = uint64_t(time->timeInfo.samplePosition.hi) << 32 | time->timeInfo.samplePosition.lo;
      record.systemTime = uint64_t(time->timeInfo.systemTime.hi) << 32 | time->timeInfo.systemTime.lo;
    }
    for (const ASIOBufferInfo& info : buffers_) {
      int32_t* half = static_cast<int32_t*>(info.buffers[index]);
      for (int32_t i = 0; i < frames_; ++i) {
        if (!info.isInput) half[i] = kSteady;
        else if (half[i] != 0) record.heard = true;
      }
    }
    size_t count;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      switches_.push_back(record);
      count = switches_.size();
    }
    if (outputReady_ == OutputReady::EverySwitch || (outputReady_ == OutputReady::FirstSwitchOnly && count == 1))
      driver_->outputReady();
  }

  static inline std::atomic<RecordingHost*> active_{nullptr};
  IASIO* const driver_;
  const bool timeInfo_;
  const OutputReady outputReady_;
  ASIOCallbacks callbacks_{BufferSwitch, SampleRateDidChange, Message, BufferSwitchTimeInfo};
  std::vector<ASIOBufferInfo> buffers_;
  int32_t frames_ = 0;
  mutable std::mutex mutex_;
  std::vector<Switch> switches_;
  int resetRequests_ = 0;
  std::vector<double> rateChanges_;
};

class SarnelMachineTest : public ::testing::Test {
 protected:
  SarnelMachineTest() = default;
  // `arrange` changes the first unit before it is plugged in.
  SarnelMachineTest(const hw::InterfaceOptions& options, const std::function<void(hw::EmulatedInterface&)>& arrange)
      : machine_(options, arrange) {}

  void SetUp() override {
    ASSERT_TRUE(machine_.Ready());
    std::string error;
    ASSERT_TRUE(asiohost::InstallProduct(SARNEL_FILE, HALVERN_FILE, &error)) << error;
  }
  // The engine's work still waiting for machine time (a stop retried after a start too recent) ends first.
  void TearDown() override {
    Run(200);
    EXPECT_TRUE(machine_.Unload()) << "no pool left by tag";
  }

  // Driver calls that wait for the device run on a machine thread while this one steps the clock.
  static void OnHost(const std::function<void()>& call) { asiohost::RunOnHostThread(call, 10); }
  // The machine runs on for `ms` milliseconds.
  static void Run(int ms) {
    for (int step = 0; step < ms; step += 10) sim::AdvanceClock(10 * sim::kTicksPerMillisecond);
  }
  // The driver as a host makes it; its set-up may change the units' rate, which waits for them.
  static std::unique_ptr<asiohost::HostSession> Open() {
    std::unique_ptr<asiohost::HostSession> session;
    OnHost([&] { session = std::make_unique<asiohost::HostSession>(asiohost::kDriverName); });
    return session;
  }
  // Buffers of `frames` for every channel at `rate`, started.
  static ASIOError Start(IASIO* driver, RecordingHost& host, double rate, int32_t frames) {
    ASIOError result = ASE_OK;
    OnHost([&] {
      result = driver->setSampleRate(rate);
      if (result == ASE_OK) result = host.CreateBuffers(frames);
      if (result == ASE_OK) result = driver->start();
    });
    return result;
  }
  // Writes one parameter of a unit (the first one listed unless told) as the control panel does, through
  // the device library; the library's answer.
  static int PanelWrites(ParamID id, VL::Variant::Type type, const void* value, size_t size, size_t unit = 0) {
    HVRN_Halvern panel(kLibrary);
    VL::Variant units;
    int bytes = 0;
    if (panel.FindDevices(units) != 0 || units.GetRaw(bytes) == nullptr ||
        bytes < int((unit + 1) * sizeof(DeviceRecord)) ||
        panel.ConnectDevice(static_cast<const DeviceRecord*>(units.GetRaw(bytes))[unit], nullptr, nullptr) != 0)
      return -100;
    VL::Variant variant;
    variant.SetTyped(type, value, static_cast<uint32_t>(size));
    int written = -100;
    OnHost([&] { written = panel.SetParamValue(id, variant); });
    return written;
  }
  static int PanelSetsRate(double rate, size_t unit = 0) {
    return PanelWrites(PARAM_SAMPLE_RATE, VL::Variant::kDouble, &rate, sizeof rate, unit);
  }
  static std::string ErrorText(IASIO* driver) {
    char text[128] = {};
    driver->getErrorMessage(text);
    return text;
  }
  static void StopAndDispose(IASIO* driver) {
    OnHost([&] {
      driver->stop();
      driver->disposeBuffers();
    });
  }

  static constexpr char kLibrary[] = "C:\\Program Files\\Ostrand\\Audio\\Halvern.dll";
  sim::ManualClockScope clock_;
  machine::SimulatedMachine machine_;
};

// ---- what the host is told ----

TEST_F(SarnelMachineTest, SurpriseRemovalWhileRunningAsksForAResetAndStopsEverything) {
  std::unique_ptr<asiohost::HostSession> session = Open();
  ASSERT_TRUE(session->Open()) << session->Error();
  IASIO* driver = session->Driver();
  RecordingHost host(driver, false, RecordingHost::OutputReady::EverySwitch);
  ASSERT_EQ(Start(driver, host, 48000, 128), ASE_OK);
  Run(100);
  ASSERT_GT(host.Switches().size(), 0u);

  OnHost([&] { machine_.Bus().Unplug(); });
  Run(100);
  EXPECT_EQ(host.ResetRequests(), 1);
  const size_t switches = host.Switches().size();
  Run(100);
  EXPECT_EQ(host.Switches().size(), switches) << "streaming stopped with the reset request";
  EXPECT_EQ(sim::OutstandingTimePeriods(), 0) << "the buffer-switch thread ended";
  EXPECT_EQ(machine_.PoolBlocks(kMdlTag), 0u) << "the removed unit let go of the host's buffers";

  // The host stops and gives its buffers back as the reset asks; every call that needs the unit is
  // refused from now on.
  struct Call {
    const char* what;
    std::function<ASIOError()> call;
    ASIOError expected;
  };
  int32_t a = 0, b = 0, c = 0, d = 0;
  ASIOSampleRate rate = 0;
  const Call calls[] = {
      {"stop", [&] { return driver->stop(); }, ASE_HWMalfunction},
      {"disposeBuffers", [&] { return driver->disposeBuffers(); }, ASE_OK},
      {"start", [&] { return driver->start(); }, ASE_HWMalfunction},
      {"getLatencies", [&] { return driver->getLatencies(&a, &b); }, ASE_HWMalfunction},
      {"getBufferSize", [&] { return driver->getBufferSize(&a, &b, &c, &d); }, ASE_HWMalfunction},
      {"getSampleRate", [&] { return driver->getSampleRate(&rate); }, ASE_HWMalfunction},
      {"canSampleRate", [&] { return driver->canSampleRate(48000); }, ASE_NoClock},
      {"setSampleRate", [&] { return driver->setSampleRate(48000); }, ASE_NoClock},
      {"createBuffers", [&] { return host.CreateBuffers(128); }, ASE_HWMalfunction},
  };
  for (const Call& call : calls) {
    ASIOError result = ASE_OK;
    OnHost([&] { result = call.call(); });
    EXPECT_EQ(result, call.expected) << call.what;
  }
  EXPECT_EQ(host.ResetRequests(), 1);
}

TEST_F(SarnelMachineTest, ATimeInfoHostSeesTheRateChangeOnceAndPositionsGrowByTheBufferSize) {
  std::unique_ptr<asiohost::HostSession> session = Open();
  ASSERT_TRUE(session->Open()) << session->Error();
  IASIO* driver = session->Driver();
  RecordingHost host(driver, true, RecordingHost::OutputReady::EverySwitch);
  ASSERT_EQ(Start(driver, host, 48000, 64), ASE_OK);
  Run(3000);
  ASIOError changed = ASE_OK;
  OnHost([&] { changed = driver->setSampleRate(44100); });
  EXPECT_EQ(changed, ASE_OK);
  Run(3000);
  StopAndDispose(driver);

  const std::vector<RecordingHost::Switch> switches = host.Switches();
  ASSERT_GT(switches.size(), 4000u);
  size_t flagged = 0;
  size_t changedAt = switches.size();
  for (size_t k = 0; k < switches.size(); ++k) {
    const RecordingHost::Switch& s = switches[k];
    SCOPED_TRACE(testing::Message() << "switch " << k);
    ASSERT_EQ(s.flags & (kSystemTimeValid | kSamplePositionValid | kSampleRateValid),
              uint32_t(kSystemTimeValid | kSamplePositionValid | kSampleRateValid));
    // The first switch reports one buffer; the count goes on through the rate change.
    ASSERT_EQ(s.position, (k + 1) * 64);
    if (k > 0) {
      ASSERT_GE(s.systemTime, switches[k - 1].systemTime);
    }
    if ((s.flags & kSampleRateChanged) != 0) {
      ++flagged;
      changedAt = k;
    }
  }
  EXPECT_EQ(flagged, 1u);
  ASSERT_LT(changedAt, switches.size());
  EXPECT_EQ(switches[changedAt - 1].sampleRate, 48000);
  EXPECT_EQ(switches[changedAt].sampleRate, 44100);
  EXPECT_EQ(switches.back().sampleRate, 44100);
  EXPECT_EQ(host.RateChanges(), std::vector<double>{44100});
  // The time stamps are nanoseconds in two 32-bit halves, which the order checked above holds across the
  // carries: six seconds pass at least one multiple of 2^32 ns.
  EXPECT_GT(switches.back().systemTime >> 32, switches.front().systemTime >> 32);
}

// A rate the running buffers cannot stream at (64 frames are below the smallest size at 96 kHz): the rate
// changes, the sessions cannot run again, and the host is asked for a reset instead of waiting for buffer
// switches that never come; once, though the halves then stay away past the stall's bound too. The host
// leaves it unanswered and takes the rate back, which the buffers follow: a second change they cannot follow
// is a new stop, told again.
TEST_F(SarnelMachineTest, ARateChangeTheRunningBuffersCannotFollowAsksForAReset) {
  std::unique_ptr<asiohost::HostSession> session = Open();
  ASSERT_TRUE(session->Open()) << session->Error();
  IASIO* driver = session->Driver();
  RecordingHost host(driver, false, RecordingHost::OutputReady::Never);
  ASSERT_EQ(Start(driver, host, 48000, 64), ASE_OK);
  Run(500);
  ASSERT_GT(host.Switches().size(), 100u);
  ASIOError changed = ASE_NotPresent;
  OnHost([&] { changed = driver->setSampleRate(96000); });
  EXPECT_EQ(changed, ASE_OK);
  Run(3000);
  EXPECT_EQ(host.ResetRequests(), 1);
  OnHost([&] { changed = driver->setSampleRate(48000); });
  EXPECT_EQ(changed, ASE_OK);
  const size_t switches = host.Switches().size();
  Run(500);
  EXPECT_GT(host.Switches().size(), switches + 100u) << "the buffers run again at 48 kHz";
  OnHost([&] { changed = driver->setSampleRate(96000); });
  Run(3000);
  EXPECT_EQ(host.ResetRequests(), 2);
  StopAndDispose(driver);
}

TEST_F(SarnelMachineTest, OutputReadyTakesTheHalfDoneReportOffTheBufferSwitchThread) {
  struct Case {
    const char* what;
    RecordingHost::OutputReady outputReady;
    bool heardAtTheEnd;
  };
  const Case cases[] = {
      {"never called: the thread reports every half", RecordingHost::OutputReady::Never, true},
      {"called after every switch: the host reports them", RecordingHost::OutputReady::EverySwitch, true},
      // From the first call on the thread leaves the report to the host, which makes no more: the
      // driver plays silence in place of every half not reported.
      {"called once: nobody reports the later halves", RecordingHost::OutputReady::FirstSwitchOnly, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<asiohost::HostSession> session = Open();
    ASSERT_TRUE(session->Open()) << session->Error();
    IASIO* driver = session->Driver();
    RecordingHost host(driver, false, c.outputReady);
    ASSERT_EQ(Start(driver, host, 48000, 64), ASE_OK);
    Run(300);
    StopAndDispose(driver);
    const std::vector<RecordingHost::Switch> switches = host.Switches();
    ASSERT_GT(switches.size(), 200u);
    size_t heard = 0;
    for (size_t k = switches.size() - 100; k < switches.size(); ++k) heard += switches[k].heard ? 1 : 0;
    EXPECT_EQ(heard, c.heardAtTheEnd ? 100u : 0u);
    OnHost([&] { session.reset(); });
  }
}

TEST_F(SarnelMachineTest, StopAndDisposeBuffersLeaveNoThreadAndNoMappedBuffer) {
  std::unique_ptr<asiohost::HostSession> session = Open();
  ASSERT_TRUE(session->Open()) << session->Error();
  IASIO* driver = session->Driver();
  RecordingHost host(driver, false, RecordingHost::OutputReady::EverySwitch);
  const size_t handles = sim::OpenHandleCount();
  ASSERT_EQ(machine_.PoolBlocks(kMdlTag), 0u);

  ASIOError result = ASE_OK;
  OnHost([&] {
    result = driver->setSampleRate(48000);
    if (result == ASE_OK) result = host.CreateBuffers(64);
  });
  ASSERT_EQ(result, ASE_OK);
  EXPECT_EQ(machine_.PoolBlocks(kMdlTag), kMappedHalves);
  // A host that creates again without disposing: the first buffers are let go before the new ones.
  OnHost([&] { result = host.CreateBuffers(128); });
  ASSERT_EQ(result, ASE_OK);
  EXPECT_EQ(machine_.PoolBlocks(kMdlTag), kMappedHalves);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    OnHost([&] { result = driver->start(); });
    ASSERT_EQ(result, ASE_OK);
    EXPECT_EQ(sim::OutstandingTimePeriods(), 1) << "1 ms timer resolution while the thread runs";
    Run(200);
    OnHost([&] { result = driver->stop(); });
    EXPECT_EQ(result, ASE_OK);
    EXPECT_EQ(sim::OutstandingTimePeriods(), 0) << "the thread ended";
    EXPECT_EQ(sim::OpenHandleCount(), handles) << "its handle and its two events closed";
    EXPECT_EQ(machine_.PoolBlocks(kMdlTag), kMappedHalves) << "stopped buffers stay mapped";
  }
  OnHost([&] { result = driver->disposeBuffers(); });
  EXPECT_EQ(result, ASE_OK);
  EXPECT_EQ(machine_.PoolBlocks(kMdlTag), 0u);
  EXPECT_EQ(sim::OpenHandleCount(), handles);
  EXPECT_GT(host.Switches().size(), 0u);
}

// A host that keeps the driver object after the reset an unplug sent and initialises it again: the unit
// plugged in meanwhile is found and streams.
TEST_F(SarnelMachineTest, AnInitAfterTheUnitsWentAwayFindsTheUnitPluggedInNow) {
  std::unique_ptr<asiohost::HostSession> session = Open();
  ASSERT_TRUE(session->Open()) << session->Error();
  IASIO* driver = session->Driver();
  RecordingHost host(driver, false, RecordingHost::OutputReady::EverySwitch);
  ASSERT_EQ(Start(driver, host, 48000, 128), ASE_OK);
  Run(100);
  OnHost([&] { machine_.Bus().Unplug(); });
  Run(100);
  ASSERT_EQ(host.ResetRequests(), 1);
  StopAndDispose(driver);
  ASSERT_TRUE(machine_.PlugUnit());
  Run(100);

  ASIOBool initialised = ASIOFalse;
  OnHost([&] { initialised = driver->init(nullptr); });
  ASSERT_EQ(initialised, ASIOTrue);
  ASSERT_EQ(Start(driver, host, 48000, 128), ASE_OK);
  const size_t switches = host.Switches().size();
  Run(200);
  EXPECT_GT(host.Switches().size(), switches + 50);
  EXPECT_TRUE(host.Switches().back().heard);
  StopAndDispose(driver);
  OnHost([&] { session.reset(); });
}

// A unit that stops answering control requests (its streams still run): the rate change it cannot make
// fails within one request's time-out and leaves the unit, the driver object and the running session at
// the old rate; the buffer-switch thread never waits behind the call meanwhile (outputReady after every
// switch). Calls within a second do not wait again; the first call after it asks the unit, and once the
// unit answers again a rate change goes through.
TEST_F(SarnelMachineTest, AUnitThatStopsAnsweringControlRequestsFailsTheRateChangeQuickly) {
  std::unique_ptr<asiohost::HostSession> session = Open();
  ASSERT_TRUE(session->Open()) << session->Error();
  IASIO* driver = session->Driver();
  RecordingHost host(driver, false, RecordingHost::OutputReady::EverySwitch);
  ASSERT_EQ(Start(driver, host, 48000, 128), ASE_OK);
  Run(100);
  ASSERT_GT(host.Switches().size(), 0u);
  hw::BusFaults& faults = machine_.Interface().Faults();
  faults.HangControlRequests(hw::BusFaults::kUntilCleared);

  // Machine time a host call takes (within a minute, not OnHost's ten seconds: the fault it shows).
  auto timed = [](const std::function<ASIOError()>& call, ASIOError* result) {
    const sim::Ticks start = sim::Now();
    asiohost::RunOnHostThread([&] { *result = call(); }, 60);
    return double(sim::Now() - start) / sim::kTicksPerSecond;
  };
  ASIOError result = ASE_OK;
  EXPECT_LT(timed([&] { return driver->setSampleRate(96000); }, &result), 3.0) << "one time-out";
  EXPECT_EQ(result, ASE_NoClock);
  EXPECT_EQ(machine_.Interface().SampleRate(), 48000u);
  ASIOSampleRate rate = 0;
  OnHost([&] { driver->getSampleRate(&rate); });
  EXPECT_EQ(rate, 48000);
  size_t switches = host.Switches().size();
  Run(200);
  EXPECT_GT(host.Switches().size(), switches + 50) << "the session runs on at the old rate";
  EXPECT_TRUE(host.Switches().back().heard);
  EXPECT_EQ(host.ResetRequests(), 0);

  // The unit is known not to answer: a second try fails at once, and a new session needs no answer.
  EXPECT_LT(timed([&] { return driver->setSampleRate(96000); }, &result), 0.1);
  EXPECT_EQ(result, ASE_NoClock);
  StopAndDispose(driver);
  EXPECT_LT(timed([&] { return host.CreateBuffers(128); }, &result), 0.1);
  EXPECT_EQ(result, ASE_OK);
  EXPECT_LT(timed([&] { return driver->start(); }, &result), 0.1);
  EXPECT_EQ(result, ASE_OK);
  switches = host.Switches().size();
  Run(200);
  EXPECT_GT(host.Switches().size(), switches + 50);
  StopAndDispose(driver);

  // A second after the time-out the unit is asked again; a new time-out holds the next call off again.
  Run(1100);
  EXPECT_GT(timed([&] { return driver->setSampleRate(96000); }, &result), 2.0) << "asked: a time-out";
  EXPECT_EQ(result, ASE_NoClock);
  EXPECT_LT(timed([&] { return driver->setSampleRate(96000); }, &result), 0.1);
  EXPECT_EQ(result, ASE_NoClock);

  // The unit answers again: the first call after the hold-off reaches it, and it takes the rate.
  faults.Clear();
  Run(1100);
  EXPECT_LT(timed([&] { return driver->setSampleRate(96000); }, &result), 1.0);
  EXPECT_EQ(result, ASE_OK);
  EXPECT_EQ(machine_.Interface().SampleRate(), 96000u);
  OnHost([&] { session.reset(); });
}

// A unit whose streams fail and whose driver cannot start them again (every submission refused): buffer
// switches stop, and after a bounded wait the host is asked for a reset, once. When the unit accepts
// streams again the driver's restart brings the same session back.
TEST_F(SarnelMachineTest, AStalledSessionAsksForAResetAndResumesWhenTheUnitStreamsAgain) {
  std::unique_ptr<asiohost::HostSession> session = Open();
  ASSERT_TRUE(session->Open()) << session->Error();
  IASIO* driver = session->Driver();
  RecordingHost host(driver, false, RecordingHost::OutputReady::Never);
  ASSERT_EQ(Start(driver, host, 48000, 128), ASE_OK);
  Run(200);
  ASSERT_GT(host.Switches().size(), 0u);
  hw::BusFaults& faults = machine_.Interface().Faults();
  faults.RejectStartFrame(hw::BusFaults::kUntilCleared);
  Run(500);
  const size_t stalled = host.Switches().size();
  Run(1000);
  EXPECT_EQ(host.Switches().size(), stalled) << "no switch while the unit refuses its streams";
  EXPECT_EQ(host.ResetRequests(), 0) << "not yet: a restart may still succeed";
  Run(2000);
  EXPECT_EQ(host.ResetRequests(), 1);
  Run(3000);
  EXPECT_EQ(host.ResetRequests(), 1) << "one request per stall";

  faults.Clear();
  Run(1000);
  const std::vector<RecordingHost::Switch> switches = host.Switches();
  ASSERT_GT(switches.size(), stalled + 50) << "streaming resumed";
  EXPECT_TRUE(switches.back().heard);
  EXPECT_EQ(host.ResetRequests(), 1);
  StopAndDispose(driver);
  OnHost([&] { session.reset(); });
}

// A host's start while the machine, busy elsewhere, holds up the driver's submission of the unit's first
// transfers until the bus has passed their frames: the driver starts them again from where the bus is, so
// the host's start succeeds and its buffer switches come with its outputs heard.
TEST_F(SarnelMachineTest, AStartHeldUpUntilTheBusPassedItsFirstFramesStillStreams) {
  std::unique_ptr<asiohost::HostSession> session = Open();
  ASSERT_TRUE(session->Open()) << session->Error();
  IASIO* driver = session->Driver();
  RecordingHost host(driver, false, RecordingHost::OutputReady::Never);
  machine_.Interface().Faults().HoldSubmitter(20);
  ASSERT_EQ(Start(driver, host, 48000, 128), ASE_OK) << ErrorText(driver);
  Run(500);
  const std::vector<RecordingHost::Switch> switches = host.Switches();
  ASSERT_GT(switches.size(), 100u);
  EXPECT_TRUE(switches.back().heard);
  EXPECT_EQ(host.ResetRequests(), 0);
  StopAndDispose(driver);
  OnHost([&] { session.reset(); });
}

// Two units: the second runs on the first one's halves, so the host's buffer switches go on while its streams
// fail and its driver cannot start them again, and every sample of it is lost meanwhile. Its stall reaches
// the host as the first unit's does: one reset request after the same bounded wait, none for a stall that
// ends before it, and the unit streams again once it accepts its streams.
TEST_F(SarnelMachineTest, APacedUnitsStallAsksForAResetAsThePacingUnitsDoes) {
  ASSERT_TRUE(machine_.PlugUnit());
  struct Row {
    int refusedMs;
    int resets;
  } rows[] = {{1500, 0}, {5000, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "streams refused for " << row.refusedMs << " ms");
    std::unique_ptr<asiohost::HostSession> session = Open();
    ASSERT_TRUE(session->Open()) << session->Error();
    IASIO* driver = session->Driver();
    RecordingHost host(driver, false, RecordingHost::OutputReady::Never);
    ASSERT_EQ(Start(driver, host, 48000, 128), ASE_OK);
    Run(200);
    hw::EmulatedInterface& paced = machine_.Interface(1);
    hw::BusFaults& faults = paced.Faults();
    faults.RejectStartFrame(hw::BusFaults::kUntilCleared);
    Run(500);
    const uint64_t sent = paced.Capture().framesSent;
    size_t switches = host.Switches().size();
    Run(1000);
    EXPECT_EQ(paced.Capture().framesSent, sent) << "the unit streams nothing";
    EXPECT_GT(host.Switches().size(), switches + 100) << "the first unit goes on pacing the host";
    EXPECT_EQ(host.ResetRequests(), 0) << "not yet: a restart may still succeed";
    if (row.refusedMs > 3500) {
      Run(2000);
      EXPECT_EQ(host.ResetRequests(), 1) << "within the bound of the first unit's stall";
      Run(row.refusedMs - 3500);
    } else {
      Run(row.refusedMs - 1500);
    }
    faults.Clear();
    Run(1000);
    EXPECT_GT(paced.Capture().framesSent, sent + 48000 / 2) << "streaming resumed";
    switches = host.Switches().size();
    Run(3000);
    EXPECT_GT(host.Switches().size(), switches + 1000);
    EXPECT_EQ(host.ResetRequests(), row.resets) << "one request per stall";
    StopAndDispose(driver);
    OnHost([&] { session.reset(); });
  }
}

// Two units, the first one pulled out once it has taken the new rate, while the second one takes it: the
// first unit runs at no rate, so the call fails and the host is not told of a change, whether the host
// streams or not. The removal reaches the driver object only later, through no request it makes for the rate.
TEST_F(SarnelMachineTest, AUnitPulledOutAfterItTookTheRateFailsTheRateChange) {
  ASSERT_TRUE(machine_.PlugUnit());
  for (const bool streaming : {false, true}) {
    SCOPED_TRACE(streaming ? "streaming" : "not streaming");
    std::unique_ptr<asiohost::HostSession> session = Open();
    ASSERT_TRUE(session->Open()) << session->Error();
    IASIO* driver = session->Driver();
    RecordingHost host(driver, false, RecordingHost::OutputReady::EverySwitch);
    if (streaming) {
      ASSERT_EQ(Start(driver, host, 48000, 128), ASE_OK);
      Run(100);
    } else {
      ASIOError result = ASE_OK;
      OnHost([&] { result = driver->setSampleRate(48000); });
      ASSERT_EQ(result, ASE_OK);
    }

    bool pulled = false;
    machine_.Interface(1).OnRateTaken([&](uint32_t) {
      if (pulled) return;
      EXPECT_EQ(machine_.Interface(0).SampleRate(), 96000u) << "the units take the rate in turn";
      machine_.Unplug(0);
      pulled = true;
    });
    ASIOError result = ASE_OK;
    OnHost([&] { result = driver->setSampleRate(96000); });
    machine_.Interface(1).OnRateTaken(nullptr);
    ASSERT_TRUE(pulled);
    EXPECT_EQ(result, ASE_NoClock);
    EXPECT_TRUE(host.RateChanges().empty());

    OnHost([&] {
      driver->stop();
      driver->disposeBuffers();
      session.reset();
    });
    bool replugged = false;
    OnHost([&] { replugged = machine_.Replug(0); });
    ASSERT_TRUE(replugged);
  }
}

// Another client of the unit (the control panel, through the device library) changes what the host's
// session depends on.
class OtherClientTest : public SarnelMachineTest {
 protected:
  void SetUp() override {
    SarnelMachineTest::SetUp();
    session_ = Open();
    ASSERT_TRUE(session_->Open()) << session_->Error();
  }
  void TearDown() override {
    if (session_ != nullptr) OnHost([&] { session_.reset(); });
    SarnelMachineTest::TearDown();
  }
  std::unique_ptr<asiohost::HostSession> session_;
};

TEST_F(OtherClientTest, ABufferSizeChangeWhileStreamingAsksForAReset) {
  IASIO* driver = session_->Driver();
  RecordingHost host(driver, false, RecordingHost::OutputReady::EverySwitch);
  ASSERT_EQ(Start(driver, host, 48000, 64), ASE_OK);
  Run(100);
  const int32_t frames = 256;
  EXPECT_EQ(PanelWrites(PARAM_BUFFER_SIZE, VL::Variant::kInt32, &frames, sizeof frames), 0);
  Run(100);
  EXPECT_EQ(host.ResetRequests(), 1);
  StopAndDispose(driver);
}

TEST_F(OtherClientTest, ARateChangeWaitsForTheSessionAndItsNextStartAsksForAReset) {
  IASIO* driver = session_->Driver();
  RecordingHost host(driver, false, RecordingHost::OutputReady::EverySwitch);
  ASSERT_EQ(Start(driver, host, 48000, 64), ASE_OK);
  Run(100);
  // While the host streams the unit keeps its rate: the change is put off, and the host goes on.
  EXPECT_NE(PanelSetsRate(96000), 0);
  const size_t switches = host.Switches().size();
  Run(100);
  EXPECT_GT(host.Switches().size(), switches + 50);
  EXPECT_EQ(host.ResetRequests(), 0);
  EXPECT_EQ(machine_.Interface().SampleRate(), 48000u);

  // Once the host stops the unit takes the new rate, which its buffers were not made for: the next start
  // is refused with a reset request rather than streaming at a rate the host was not told of.
  ASIOError result = ASE_OK;
  OnHost([&] { result = driver->stop(); });
  ASSERT_EQ(result, ASE_OK);
  Run(300);
  EXPECT_EQ(machine_.Interface().SampleRate(), 96000u);
  OnHost([&] { result = driver->start(); });
  EXPECT_EQ(result, ASE_HWMalfunction);
  EXPECT_EQ(host.ResetRequests(), 1);
  OnHost([&] { driver->disposeBuffers(); });

  // The host resets: the driver made again streams at the unit's rate.
  OnHost([&] { session_.reset(); });
  session_ = Open();
  ASSERT_TRUE(session_->Open()) << session_->Error();
  driver = session_->Driver();
  ASIOSampleRate rate = 0;
  OnHost([&] { result = driver->getSampleRate(&rate); });
  EXPECT_EQ(rate, 96000);
  RecordingHost again(driver, false, RecordingHost::OutputReady::EverySwitch);
  ASSERT_EQ(Start(driver, again, 96000, 128), ASE_OK);
  Run(100);
  EXPECT_GT(again.Switches().size(), 50u);
  StopAndDispose(driver);
}

// Two units, idle between sessions: another client moves the second one (not the master) to another rate
// and then sets the master's own rate again, so that the master reads as the host left it. The next start
// brings the second unit back to the session's rate rather than streaming the units apart.
TEST_F(OtherClientTest, AUnitMovedToAnotherRateBetweenSessionsIsBroughtBackAtStart) {
  OnHost([&] { session_.reset(); });
  ASSERT_TRUE(machine_.PlugUnit());
  session_ = Open();
  ASSERT_TRUE(session_->Open()) << session_->Error();
  IASIO* driver = session_->Driver();
  RecordingHost host(driver, false, RecordingHost::OutputReady::EverySwitch);
  ASSERT_EQ(Start(driver, host, 88200, 128), ASE_OK);
  Run(100);
  ASIOError result = ASE_OK;
  OnHost([&] { result = driver->stop(); });
  ASSERT_EQ(result, ASE_OK);
  Run(300);
  ASSERT_EQ(PanelSetsRate(48000, 1), 0);
  Run(300);
  ASSERT_EQ(machine_.Interface(1).SampleRate(), 48000u) << "the second unit took the other client's rate";
  ASSERT_EQ(PanelSetsRate(88200, 0), 0);
  Run(300);

  OnHost([&] { result = driver->start(); });
  EXPECT_EQ(result, ASE_OK);
  Run(300);
  EXPECT_EQ(machine_.Interface(0).SampleRate(), 88200u);
  EXPECT_EQ(machine_.Interface(1).SampleRate(), 88200u);
  EXPECT_GT(host.Switches().size(), 100u);
  EXPECT_TRUE(host.Switches().back().heard);
  EXPECT_EQ(host.ResetRequests(), 0);
  StopAndDispose(driver);
}

// Every call a unit refuses says why in getErrorMessage, in its own words: never an earlier call's text, never
// nothing. The unit here is a full-speed one whose endpoints (392 bytes) carry 48 kHz at its nominal clock,
// but the clock runs 2.5 % fast: once the streams show it, 48 kHz is refused for good and the unit offers
// 44.1 kHz only.
class RefusalTextTest : public SarnelMachineTest {
 protected:
  RefusalTextTest() : SarnelMachineTest(FullSpeed(), CutEndpoints) {}

  static hw::InterfaceOptions FullSpeed() {
    hw::InterfaceOptions options;
    options.speed = hw::UsbSpeed::Full;
    return options;
  }
  static void CutEndpoints(hw::EmulatedInterface& device) {
    std::vector<uint8_t> configuration = hw::DescriptorBuilder::Configuration(FullSpeed(), hw::UsbSpeed::Full);
    for (size_t nth = 0; nth < 2; ++nth) {
      const size_t at = hw::DescriptorEditor::Find(configuration, USB_ENDPOINT_DESCRIPTOR_TYPE, -1, nth);
      ASSERT_NE(at, hw::DescriptorEditor::kNotFound);
      configuration[at + 4] = 392 & 0xFF;  // wMaxPacketSize
      configuration[at + 5] = 392 >> 8;
    }
    device.SetConfigurations({configuration});
    device.SetDriftPpm(25000);
  }
};

TEST_F(RefusalTextTest, EveryRefusalSaysWhyInItsOwnWords) {
  std::unique_ptr<asiohost::HostSession> session = Open();
  ASSERT_TRUE(session->Open()) << session->Error();
  IASIO* driver = session->Driver();
  RecordingHost host(driver, false, RecordingHost::OutputReady::Never);
  ASSERT_EQ(Start(driver, host, 48000, 128), ASE_OK);
  // The streams fail as the clock outruns them, and no restart can start them at 48 kHz.
  Run(3000);
  ASSERT_EQ(host.ResetRequests(), 1);
  ASIOError result = ASE_OK;
  OnHost([&] { result = driver->stop(); });
  ASSERT_EQ(result, ASE_OK);
  Run(300);
  ASSERT_EQ(machine_.Interface().SampleRate(), 44100u) << "the unit went to the rate it carries";

  struct Row {
    const char* call;
    std::function<ASIOError()> refused;
    ASIOError expected;
    std::vector<std::string> says;
  };
  const Row rows[] = {
      // The buffers were made for 48 kHz, which the unit left.
      {"start", [&] { return driver->start(); }, ASE_HWMalfunction, {"Interface 1", "44100 Hz", "48000 Hz"}},
      {"createBuffers", [&] { return host.CreateBuffers(1); }, ASE_InvalidParameter, {"buffer size"}},
      // The rate the unit refuses and the ones it runs at.
      {"setSampleRate", [&] { return driver->setSampleRate(48000); }, ASE_NoClock,
       {"Interface 1 cannot run at 48000 Hz", "it runs at 44100 Hz"}},
      {"canSampleRate", [&] { return driver->canSampleRate(96000); }, ASE_NoClock,
       {"Interface 1 cannot run at 96000 Hz", "it runs at 44100 Hz"}},
      {"setSampleRate, no rate", [&] { return driver->setSampleRate(0); }, ASE_NoClock, {"0 Hz"}},
      {"setClockSource", [&] { return driver->setClockSource(7); }, ASE_NotPresent, {"Clock source 7"}},
      {"getChannelInfo", [&] {
         ASIOChannelInfo info{};
         info.channel = 2;
         info.isInput = ASIOTrue;
         return driver->getChannelInfo(&info);
       }, ASE_InvalidParameter, {"input channel 2"}},
  };
  std::string previous;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.call);
    OnHost([&] { result = row.refused(); });
    EXPECT_EQ(result, row.expected);
    const std::string text = ErrorText(driver);
    EXPECT_NE(text, previous) << "nothing, or an earlier call's text";
    for (const std::string& part : row.says) EXPECT_NE(text.find(part), std::string::npos) << '"' << text << '"';
    previous = text;
  }
}

// ---- discovery ----

// Five units plugged: the device library lists them all; the driver object takes the first four it can.
class DiscoveryTest : public SarnelMachineTest {
 protected:
  void SetUp() override {
    SarnelMachineTest::SetUp();
    for (int unit = 1; unit < 5; ++unit) ASSERT_TRUE(machine_.PlugUnit());
    for (const std::u16string& path : audiostack::FilterPaths(KSCATEGORY_TOPOLOGY))
      if (EndsWith(path, kProductReference)) controls_.push_back(path);
    ASSERT_EQ(controls_.size(), 5u);
  }

  static bool EndsWith(const std::u16string& text, std::u16string_view end) {
    if (text.size() < end.size()) return false;
    for (size_t i = 0; i < end.size(); ++i)
      if (towupper(text[text.size() - end.size() + i]) != towupper(end[i])) return false;
    return true;
  }
  // Another program holds unit `unit`'s control filter as an ASIO driver opens it: alone.
  HANDLE HoldAlone(size_t unit) const {
    return CreateFileW(controls_[unit].c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  // The unit's filter of another category: its path names the same device.
  std::u16string FilterOf(size_t unit, const GUID& category) const {
    const std::u16string device = controls_[unit].substr(0, controls_[unit].find(u"#{"));
    for (const std::u16string& path : audiostack::FilterPaths(category))
      if (path.compare(0, device.size() + 2, device + u"#{") == 0) return path;
    return {};
  }

  static constexpr std::u16string_view kProductReference = u"\\{6A3F2C81-D4E7-4B19-9C52-8E07F1A6B3D4}";
  std::vector<std::u16string> controls_;
};

TEST_F(DiscoveryTest, FiveUnitsListedTheFirstFourUsed) {
  std::unique_ptr<asiohost::HostSession> session = Open();
  ASSERT_TRUE(session->Open()) << session->Error();
  int32_t inputs = 0, outputs = 0;
  EXPECT_EQ(session->Driver()->getChannels(&inputs, &outputs), ASE_OK);
  EXPECT_EQ(inputs, 8);
  EXPECT_EQ(outputs, 8);
  // The driver object holds the four it uses, alone; the fifth is free.
  for (size_t unit = 0; unit < 5; ++unit) {
    HANDLE held = HoldAlone(unit);
    EXPECT_EQ(held != INVALID_HANDLE_VALUE, unit == 4) << "unit " << unit;
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  }
  OnHost([&] { session.reset(); });
}

TEST_F(DiscoveryTest, AUnitAnotherProgramHolds) {
  struct Case {
    const char* what;
    size_t held;
    bool initialised;
    int32_t channels;  // of each direction
  };
  const Case cases[] = {
      // The probe opens the first unit listed: a first unit in use (or one that cannot be opened) is no
      // hardware, whatever the others are.
      {"the first unit", 0, false, 0},
      // A later unit that cannot be opened is left out; the master stays the first.
      {"the second unit", 1, true, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE held = HoldAlone(c.held);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::unique_ptr<asiohost::HostSession> session = Open();
    EXPECT_EQ(session->Open(), c.initialised) << session->Error();
    if (c.initialised) {
      int32_t inputs = 0, outputs = 0;
      EXPECT_EQ(session->Driver()->getChannels(&inputs, &outputs), ASE_OK);
      EXPECT_EQ(inputs, c.channels);
      EXPECT_EQ(outputs, c.channels);
      int32_t input = 0, output = 0;
      EXPECT_EQ(session->Driver()->getLatencies(&input, &output), ASE_OK) << "the master is open";
    } else {
      EXPECT_EQ(session->Error(), "init: No hardware found or already in use!");
    }
    OnHost([&] { session.reset(); });
    CloseHandle(held);
  }
}

TEST_F(DiscoveryTest, AUnitThatRefusesTheRateShowsItsMessage) {
  // The rate the units were last asked for outlives the driver's devices: the first unit is asked for 48
  // kHz, which the driver object then reads as the units' rate.
  ASSERT_EQ(PanelSetsRate(48000), 0);
  // The second unit plays for the system at 96 kHz (a render pin with a second of frames queued), so it
  // cannot follow the first unit's rate.
  const std::u16string renderPath = FilterOf(1, KSCATEGORY_RENDER);
  ASSERT_FALSE(renderPath.empty());
  auto system = std::make_unique<audiostack::AudioStackClient>(renderPath);
  ASSERT_TRUE(system->IsOpen());
  ASSERT_TRUE(system->CreatePin(0, system->Intersect(0, audiostack::PcmRange(2, 16, 16, 96000, 96000))))
      << system->LastError();
  bool running = false;
  OnHost([&] { running = system->SetState(KSSTATE_RUN); });
  ASSERT_TRUE(running) << system->LastError();
  for (int buffer = 0; buffer < 10; ++buffer) system->SubmitRender(std::vector<BYTE>(9600 * 2 * 2, 0));
  Run(10);
  ASSERT_EQ(machine_.Interface(0).SampleRate(), 48000u);
  ASSERT_EQ(machine_.Interface(1).SampleRate(), 96000u);

  sim::MessageBoxCapture boxes(IDOK);
  std::unique_ptr<asiohost::HostSession> session = Open();
  EXPECT_FALSE(session->Open());
  EXPECT_EQ(session->Error(), "init: No hardware found or already in use!");
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].caption, u"Vorlane ASIO driver");
  EXPECT_EQ(boxes.Boxes()[0].text,
            u"The ASIO sample rate is not supported by one of the interfaces!\n"
            u"Please check your sync settings in the Control Panel.");
  OnHost([&] {
    session.reset();
    system.reset();
  });
}

}  // namespace
