// The ASIO driver's buffer-switch thread through the whole real path: the simulated machine with the
// emulated interface plugged in, the product installed, Sarnel found in the registry and loaded as a host
// loads it, streaming at 48 kHz with 64-frame buffers through the driver. The machine runs on the
// computer's clock, as the main job does, so every wake-up is a real wake-up of a real thread.
//
//   BufferSwitchWakeUp  from the driver setting a half's event (the half boundary as the driver sees it) to
//                       the host's buffer-switch callback entered.
//   BareEventWakeUp     the reference: one thread sets a platform event, another that waits on it wakes. Paced
//                       like the buffer switches and placed as the real path is: the waiter in the same
//                       scheduling class as Sarnel's thread, the setter at the DPC thread's level, both on one
//                       processor while the machine runs raised.
//   StreamingCpuTime    process CPU time per second of audio streamed (the whole machine: emulated interface,
//                       bus, driver, Sarnel and host), and the buffer-switch thread's own share of it.
//
// Each runs once for a few seconds, twice over: "realtime:1" with the real-time scheduling the computer grants
// the woken thread (Sarnel's joins the "Pro Audio" task) and the machine's clock and DPC threads
// (sim/MachineLevel.h), "realtime:0" as on a computer that refuses it. The
// figures are counters: latencies in microseconds (median, 99th percentile, worst) over "wakeups" wake-ups,
// "late" the wake-ups after the next half had begun, "missed" the halves signalled while the thread was still
// busy with an earlier one, "realtime" whether the woken thread did run under real-time scheduling; CPU in
// milliseconds per second of audio. The time column is the length of the run. BufferSwitchWakeUp also probes
// the computer's own timers in the same run: a thread of Sarnel's scheduling class sleeping to each period's
// end counts its wake-ups ("timer_wakeups") and those later than one period ("timer_late"); "late_excess" is
// what the buffer switches lost beyond that rate, the product's own share of the late wake-ups.
#include <asio.h>
#include <avrt.h>
#include <windows.h>

#include <SimulatedMachine.h>
#include <benchmark/benchmark.h>
#include <sim/Clock.h>
#include <sim/MachineLevel.h>
#include <sim/ThreadCharacteristics.h>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HalfSignalTimes.h"
#include "HostSession.h"
#include "ProductInstall.h"

namespace {

constexpr double kRate = 48000;
constexpr int32_t kFrames = 64;
// Skipped after the start: the driver's start delay and the first, cold wake-ups.
constexpr auto kWarmUp = std::chrono::milliseconds(250);
constexpr auto kMeasured = std::chrono::seconds(3);
// Wake-ups a measured run holds, with room to spare.
constexpr size_t kCapacity = size_t(2 * std::chrono::duration<double>(kMeasured).count() * kRate / kFrames);

int64_t PerformanceCounter() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

double CounterTicksToMicroseconds(int64_t ticks) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return double(ticks) * 1e6 / double(frequency.QuadPart);
}

double CpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

bool CallerRunsRealTime() { return sched_getscheduler(0) == SCHED_RR || sched_getscheduler(0) == SCHED_FIFO; }

// Argument 0 runs the benchmark as on a host that refuses the process real-time scheduling.
class RealTimeScope {
 public:
  explicit RealTimeScope(const benchmark::State& state) { sim::RefuseRealTimeScheduling(state.range(0) == 0); }
  ~RealTimeScope() { sim::RefuseRealTimeScheduling(false); }
  RealTimeScope(const RealTimeScope&) = delete;
  RealTimeScope& operator=(const RealTimeScope&) = delete;
};

// Median, 99th percentile and worst of the latencies (performance-counter ticks) as counters.
void ReportLatencies(benchmark::State& state, std::vector<int64_t> ticks) {
  if (ticks.empty()) {
    state.SkipWithError("no wake-up was measured");
    return;
  }
  std::sort(ticks.begin(), ticks.end());
  auto at = [&](double fraction) { return CounterTicksToMicroseconds(ticks[size_t(fraction * double(ticks.size() - 1))]); };
  state.counters["median_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = at(1.0);
  state.counters["wakeups"] = double(ticks.size());
}

// A host streaming through Sarnel: every channel, outputs fed from the inputs of the same half (what a host
// monitoring its inputs does), and each buffer switch timed against the driver's signal of the half the
// hardware entered. ASIO's callbacks carry no context: the running host is `active_`.
class TimedHost {
 public:
  explicit TimedHost(IASIO* driver) : driver_(driver) {
    int32_t inputs = 0, outputs = 0;
    driver_->getChannels(&inputs, &outputs);
    for (int32_t c = 0; c < inputs; ++c) buffers_.push_back({ASIOTrue, c, {nullptr, nullptr}});
    for (int32_t c = 0; c < outputs; ++c) buffers_.push_back({ASIOFalse, c, {nullptr, nullptr}});
    inputs_ = size_t(inputs);
    passedThrough_ = size_t(std::min(inputs, outputs));
    latencies_.resize(kCapacity);
  }
  ~TimedHost() { Stop(); }
  TimedHost(const TimedHost&) = delete;
  TimedHost& operator=(const TimedHost&) = delete;

  // createBuffers and start; false when either is refused.
  bool Start() {
    active_ = this;
    callbacks_ = {BufferSwitch, [](ASIOSampleRate) {}, Message, BufferSwitchTimeInfo};
    created_ = driver_->createBuffers(buffers_.data(), int32_t(buffers_.size()), kFrames, &callbacks_) == ASE_OK;
    started_ = created_ && driver_->start() == ASE_OK;
    return started_;
  }
  void Stop() {
    if (started_) driver_->stop();
    if (created_) driver_->disposeBuffers();
    started_ = created_ = false;
    if (active_ == this) active_ = nullptr;
  }

  void Record(bool on) { recording_.store(on, std::memory_order_release); }
  // Buffer switches since the start.
  uint64_t Switches() const { return switches_.load(std::memory_order_acquire); }
  std::vector<int64_t> Latencies() const {
    return {latencies_.begin(), latencies_.begin() + ptrdiff_t(recorded_.load(std::memory_order_acquire))};
  }
  // The buffer-switch thread's CPU clock, known from its first callback.
  bool SwitchThreadClock(clockid_t* clock) const {
    if (!haveClock_.load(std::memory_order_acquire)) return false;
    *clock = switchThreadClock_;
    return true;
  }
  bool SwitchThreadRealTime() const { return haveClock_.load(std::memory_order_acquire) && switchThreadRealTime_; }

 private:
  static void BufferSwitch(int32_t index, ASIOBool) { OnSwitch(index, PerformanceCounter()); }
  static ASIOTime* BufferSwitchTimeInfo(ASIOTime*, int32_t index, ASIOBool) {
    OnSwitch(index, PerformanceCounter());
    return nullptr;
  }
  static int32_t Message(int32_t selector, int32_t, void*, double*) { return selector == kAsioSupportsTimeInfo; }

  static void OnSwitch(int32_t index, int64_t now) {
    if (active_ != nullptr) active_->Process(index, now);
  }

  void Process(int32_t index, int64_t now) {
    if (!haveClock_.load(std::memory_order_relaxed)) {
      switchThreadRealTime_ = CallerRunsRealTime();
      pthread_getcpuclockid(pthread_self(), &switchThreadClock_);
      haveClock_.store(true, std::memory_order_release);
    }
    // The host is handed the half the hardware just left: it was woken by the signal of the other one.
    // Taken on every switch, so that a signal from before the recording never times one inside it.
    const int64_t signalled = asiobench::HalfSignalTimes::TakeFirstSignal(uint32_t(index) ^ 1);
    if (signalled != 0 && recording_.load(std::memory_order_acquire)) {
      size_t n = recorded_.load(std::memory_order_relaxed);
      if (n < latencies_.size()) {
        latencies_[n] = now - signalled;
        recorded_.store(n + 1, std::memory_order_release);
      }
    }
    // The interface's samples are 32-bit.
    for (size_t c = 0; c < passedThrough_; ++c)
      std::memcpy(buffers_[inputs_ + c].buffers[index], buffers_[c].buffers[index], kFrames * sizeof(int32_t));
    driver_->outputReady();
    switches_.fetch_add(1, std::memory_order_release);
  }

  static TimedHost* active_;

  IASIO* const driver_;
  std::vector<ASIOBufferInfo> buffers_;  // the inputs, then the outputs
  size_t inputs_ = 0;
  size_t passedThrough_ = 0;
  ASIOCallbacks callbacks_{};
  bool created_ = false;
  bool started_ = false;
  std::vector<int64_t> latencies_;
  std::atomic<bool> recording_{false};
  std::atomic<size_t> recorded_{0};
  std::atomic<uint64_t> switches_{0};
  std::atomic<bool> haveClock_{false};
  clockid_t switchThreadClock_{};
  bool switchThreadRealTime_ = false;
};

TimedHost* TimedHost::active_ = nullptr;

// Starts the host and gives the stream time to settle; false, with the benchmark skipped, when refused.
bool StartWarmedUp(TimedHost& host, benchmark::State& state) {
  if (!host.Start()) {
    state.SkipWithError("createBuffers/start refused");
    return false;
  }
  std::this_thread::sleep_for(kWarmUp);
  return true;
}

// The machine on the computer's clock with the product installed and Sarnel open at 48 kHz; the driver's
// half signals timed for the object's life.
class StreamingMachine {
 public:
  StreamingMachine() {
    if (!machine_.Ready()) {
      error_ = "the emulated interface did not start";
      return;
    }
    if (!asiohost::InstallProduct(SARNEL_FILE, HALVERN_FILE, &error_)) return;
    session_.emplace(asiohost::kDriverName);
    if (!session_->Open() || !session_->SetSampleRate(kRate)) error_ = session_->Error();
  }
  ~StreamingMachine() {
    session_.reset();
    machine_.Unload();
  }
  StreamingMachine(const StreamingMachine&) = delete;
  StreamingMachine& operator=(const StreamingMachine&) = delete;

  // False, with the benchmark skipped for the reason, when the driver did not open.
  bool Opened(benchmark::State& state) const {
    if (!error_.empty()) state.SkipWithError(error_.c_str());
    return error_.empty();
  }
  IASIO* Driver() { return session_->Driver(); }

 private:
  // Before the machine: it starts on the clock it finds.
  struct ComputerClock {
    ComputerClock() { sim::SetManualClock(false); }
  } clock_;
  machine::SimulatedMachine machine_;
  asiobench::HalfSignalTimes signals_;
  std::optional<asiohost::HostSession> session_;
  std::string error_;
};

// Joins Sarnel's task ("Pro Audio", high), as its buffer-switch thread does; the handle to leave it by, or
// null where the host refuses.
HANDLE JoinProAudio() {
  DWORD taskIndex = 0;
  HANDLE task = AvSetMmThreadCharacteristicsA("Pro Audio", &taskIndex);
  if (task != nullptr) AvSetMmThreadPriority(task, AVRT_PRIORITY_HIGH);
  return task;
}

constexpr auto kPeriod = std::chrono::nanoseconds(int64_t(1e9 * kFrames / kRate));

// The computer's own late timer wake-ups while the benchmark runs: a thread scheduled as the buffer-switch
// thread sleeps to the end of each period and counts the wake-ups that came more than a period late. A
// virtual machine's timers can be that late with nothing of ours in the way; the product's misses are
// the excess over this rate.
class TimerProbe {
 public:
  TimerProbe() : thread_([this] { Run(); }) {}
  ~TimerProbe() {
    stop_.store(true, std::memory_order_release);
    thread_.join();
  }
  TimerProbe(const TimerProbe&) = delete;
  TimerProbe& operator=(const TimerProbe&) = delete;

  void Record(bool on) { recording_.store(on, std::memory_order_release); }
  uint64_t WakeUps() const { return wakeUps_.load(std::memory_order_acquire); }
  uint64_t Late() const { return late_.load(std::memory_order_acquire); }

 private:
  void Run() {
    HANDLE task = JoinProAudio();
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    while (!stop_.load(std::memory_order_acquire)) {
      next.tv_nsec += long(kPeriod.count());
      if (next.tv_nsec >= 1000000000L) {
        next.tv_nsec -= 1000000000L;
        ++next.tv_sec;
      }
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      const int64_t lateness = int64_t(now.tv_sec - next.tv_sec) * 1000000000 + (now.tv_nsec - next.tv_nsec);
      if (recording_.load(std::memory_order_acquire)) {
        wakeUps_.fetch_add(1, std::memory_order_release);
        if (lateness > kPeriod.count()) late_.fetch_add(1, std::memory_order_release);
      }
      // A wake-up late by whole periods starts again from now rather than racing to catch up.
      if (lateness > kPeriod.count()) next = now;
    }
    if (task != nullptr) AvRevertMmThreadCharacteristics(task);
  }

  std::atomic<bool> stop_{false};
  std::atomic<bool> recording_{false};
  std::atomic<uint64_t> wakeUps_{0};
  std::atomic<uint64_t> late_{0};
  std::thread thread_;
};

void BufferSwitchWakeUp(benchmark::State& state) {
  RealTimeScope realTime(state);
  StreamingMachine machine;
  if (!machine.Opened(state)) return;
  TimedHost host(machine.Driver());
  uint64_t signals = 0;
  std::optional<TimerProbe> probe;
  for (auto _ : state) {
    if (!StartWarmedUp(host, state)) return;
    probe.emplace();
    const uint64_t signalsBefore = asiobench::HalfSignalTimes::Signals();
    host.Record(true);
    probe->Record(true);
    std::this_thread::sleep_for(kMeasured);
    host.Record(false);
    probe->Record(false);
    signals = asiobench::HalfSignalTimes::Signals() - signalsBefore;
    host.Stop();
  }
  std::vector<int64_t> latencies = host.Latencies();
  // Halves signalled while the thread was still busy with an earlier one: it handles them on one wake-up
  // each, late. (The window's edges may count one either way.)
  state.counters["missed"] = double(signals > latencies.size() ? signals - latencies.size() : 0);
  // Woken after the next half began: the host's time to fill its half was gone.
  constexpr double kPeriodMicroseconds = 1e6 * kFrames / kRate;
  const double late = double(std::count_if(latencies.begin(), latencies.end(), [](int64_t ticks) {
    return CounterTicksToMicroseconds(ticks) > kPeriodMicroseconds;
  }));
  state.counters["late"] = late;
  if (probe && probe->WakeUps() > 0) {
    const double timerLateRate = double(probe->Late()) / double(probe->WakeUps());
    state.counters["timer_wakeups"] = double(probe->WakeUps());
    state.counters["timer_late"] = double(probe->Late());
    state.counters["late_excess"] = late - timerLateRate * double(latencies.size());
  }
  state.counters["realtime"] = host.SwitchThreadRealTime();
  ReportLatencies(state, std::move(latencies));
}

// The waiting side of the bare event: joins Sarnel's scheduling class, then times each wake-up against the
// counter the setter read just before setting the event, and answers on `done`.
struct BareEvent {
  HANDLE wake = nullptr;
  HANDLE done = nullptr;
  HANDLE joined = nullptr;  // set once the waiter has joined its task and knows its processors
  std::atomic<int64_t> setAt{0};
  std::atomic<bool> stop{false};
  bool realTime = false;
  cpu_set_t waiterProcessors{};
  std::vector<int64_t> latencies;

  static DWORD WINAPI Waiter(LPVOID self) {
    auto* bare = static_cast<BareEvent*>(self);
    HANDLE task = JoinProAudio();
    bare->realTime = CallerRunsRealTime();
    pthread_getaffinity_np(pthread_self(), sizeof bare->waiterProcessors, &bare->waiterProcessors);
    SetEvent(bare->joined);
    for (;;) {
      WaitForSingleObject(bare->wake, INFINITE);
      int64_t now = PerformanceCounter();
      if (bare->stop.load(std::memory_order_acquire)) break;
      bare->latencies.push_back(now - bare->setAt.load(std::memory_order_acquire));
      SetEvent(bare->done);
    }
    if (task != nullptr) AvRevertMmThreadCharacteristics(task);
    return 0;
  }
};

// The setting side, placed as the kernel's DPC thread that sets a half's event: at its FIFO level
// (sim/MachineLevel.h) on the waiter's processor while real-time scheduling is granted, so the wake-up stays
// on one processor as the real path's does; an ordinary thread where it is refused.
void PlaceLikeTheDpcThread(const BareEvent& bare) {
  if (sim::RealTimeSchedulingRefused()) return;
  sched_param parameters{};
  parameters.sched_priority = int(sim::MachineLevel::Dispatch);
  if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) != 0) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  // A waiter that joined its task on one processor is where the DPC thread runs; otherwise both share
  // the setter's.
  const cpu_set_t& processors = CPU_COUNT(&bare.waiterProcessors) == 1 ? bare.waiterProcessors : one;
  pthread_setaffinity_np(pthread_self(), sizeof processors, &processors);
}

void SetPaced(BareEvent& bare, int64_t wakeUps) {
  PlaceLikeTheDpcThread(bare);
  auto next = std::chrono::steady_clock::now();
  for (int64_t i = 0; i < wakeUps; ++i) {
    // The waiter is asleep again long before the next period.
    next += kPeriod;
    std::this_thread::sleep_until(next);
    bare.setAt.store(PerformanceCounter(), std::memory_order_release);
    SetEvent(bare.wake);
    WaitForSingleObject(bare.done, INFINITE);
  }
}

void BareEventWakeUp(benchmark::State& state) {
  RealTimeScope realTime(state);
  sim::SetManualClock(false);
  BareEvent bare;
  bare.wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  bare.done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  bare.joined = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bare.latencies.reserve(kCapacity);
  HANDLE thread = bare.wake != nullptr && bare.done != nullptr && bare.joined != nullptr
                      ? CreateThread(nullptr, 0, BareEvent::Waiter, &bare, 0, nullptr)
                      : nullptr;
  if (thread != nullptr) {
    WaitForSingleObject(bare.joined, INFINITE);
    const int64_t wakeUps = std::chrono::duration_cast<std::chrono::nanoseconds>(kMeasured) / kPeriod;
    for (auto _ : state) {
      // A thread of its own: the benchmark's thread keeps its scheduling.
      std::thread setter([&] { SetPaced(bare, wakeUps); });
      setter.join();
    }
    bare.stop.store(true, std::memory_order_release);
    SetEvent(bare.wake);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  for (HANDLE event : {bare.wake, bare.done, bare.joined})
    if (event != nullptr) CloseHandle(event);
  if (thread == nullptr) {
    state.SkipWithError("no event or thread");
    return;
  }
  state.counters["realtime"] = bare.realTime;
  ReportLatencies(state, std::move(bare.latencies));
}

void StreamingCpuTime(benchmark::State& state) {
  RealTimeScope realTime(state);
  StreamingMachine machine;
  if (!machine.Opened(state)) return;
  TimedHost host(machine.Driver());
  double processCpu = 0, switchThreadCpu = 0, audioSeconds = 0;
  for (auto _ : state) {
    if (!StartWarmedUp(host, state)) return;
    clockid_t switchThread;
    if (!host.SwitchThreadClock(&switchThread)) {
      host.Stop();
      state.SkipWithError("no buffer switch came");
      return;
    }
    const uint64_t switches = host.Switches();
    const double process = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID), thread = CpuSeconds(switchThread);
    std::this_thread::sleep_for(kMeasured);
    processCpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process;
    switchThreadCpu = CpuSeconds(switchThread) - thread;
    audioSeconds = double(host.Switches() - switches) * kFrames / kRate;
    host.Stop();
  }
  if (audioSeconds <= 0) {
    state.SkipWithError("nothing streamed");
    return;
  }
  state.counters["audio_s"] = audioSeconds;
  state.counters["process_cpu_ms_per_s"] = 1e3 * processCpu / audioSeconds;
  state.counters["switch_thread_cpu_ms_per_s"] = 1e3 * switchThreadCpu / audioSeconds;
}

BENCHMARK(BufferSwitchWakeUp)->ArgName("realtime")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BareEventWakeUp)->ArgName("realtime")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(StreamingCpuTime)->ArgName("realtime")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
