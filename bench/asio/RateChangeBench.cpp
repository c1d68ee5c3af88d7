// Sarnel's setSampleRate on the simulated machine as a host calls it, on the computer's clock, with one and
// with two units plugged in, "streaming:0" before the host makes buffers, "streaming:1" while it streams
// (256-frame buffers, the main job's loopback).
//
//   RateChangeCost      wall time of one call that changes the rate (44.1 kHz and 48 kHz taken in turn), the
//                       units' clock requests included: "ms_per_call" the median, "ms_worst" the slowest.
//   RemovalDuringRateChange
//                       the master unit pulled out while a call changes the rate, at offsets that sweep the
//                       call's length in steps of 10 us (100 us while streaming); only the removals done
//                       before the call returned count ("removals"), and "reported_taken" counts those the
//                       call still answered with ASE_OK.
//                       The driver object is made anew and the unit plugged back after each removal.
// Each runs once; the time column is the length of the run.
#include <SimulatedMachine.h>
#include <benchmark/benchmark.h>
#include <sim/Clock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HostSession.h"
#include "LoopbackStream.h"
#include "ProductInstall.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kRates[] = {44100, 48000};
constexpr int kCostCalls = 200;
constexpr int32_t kFrames = 256;
// A stream runs this long before the rate changes under it.
constexpr auto kStreamSettles = std::chrono::milliseconds(30);
// The offsets' step: a call that stops and starts the stream is some 20 times longer.
constexpr std::chrono::microseconds kRemovalStep{10}, kStreamingRemovalStep{100};
// The sweep's rounds: each sweeps every offset up to the call's length once.
constexpr int kRemovalRounds = 3;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The machine on the computer's clock with `units` started and the product installed; null, the benchmark
// skipped, when any of it failed.
std::unique_ptr<machine::SimulatedMachine> Machine(benchmark::State& state, int units) {
  sim::SetManualClock(false);
  auto machine = std::make_unique<machine::SimulatedMachine>();
  std::string error;
  bool ready = machine->Ready();
  for (int unit = 1; ready && unit < units; ++unit) ready = machine->PlugUnit();
  if (!ready || !asiohost::InstallProduct(SARNEL_FILE, HALVERN_FILE, &error)) {
    state.SkipWithError(error.empty() ? "an emulated interface did not start" : error.c_str());
    return nullptr;
  }
  return machine;
}

// A driver object on every unit, at the first of the two rates; null when it is not.
std::unique_ptr<asiohost::HostSession> Session(int units) {
  auto session = std::make_unique<asiohost::HostSession>(asiohost::kDriverName);
  int32_t inputs = 0, outputs = 0;
  if (!session->Open() || session->Driver()->getChannels(&inputs, &outputs) != ASE_OK || inputs != 2 * units ||
      session->Driver()->setSampleRate(kRates[0]) != ASE_OK)
    return nullptr;
  return session;
}

// The host's stream, started when asked.
std::unique_ptr<asiohost::LoopbackStream> Stream(asiohost::HostSession& session, bool streaming) {
  if (!streaming) return nullptr;
  asiohost::StreamSettings settings;
  settings.bufferSize = kFrames;
  auto stream = std::make_unique<asiohost::LoopbackStream>(session.Driver(), settings);
  if (stream->Start() != ASE_OK) return nullptr;
  std::this_thread::sleep_for(kStreamSettles);
  return stream;
}

// The driver object and, when asked, the host's stream; false, the benchmark skipped, when either did not
// come.
bool Host(benchmark::State& state, int units, bool streaming, std::unique_ptr<asiohost::HostSession>* session,
          std::unique_ptr<asiohost::LoopbackStream>* stream) {
  *session = Session(units);
  if (!*session) {
    state.SkipWithError("the driver object did not take every unit");
    return false;
  }
  *stream = Stream(**session, streaming);
  if (streaming && !*stream) {
    state.SkipWithError("the stream did not start");
    return false;
  }
  return true;
}

void RateChangeCost(benchmark::State& state) {
  const int units = static_cast<int>(state.range(0));
  const bool streaming = state.range(1) != 0;
  std::unique_ptr<machine::SimulatedMachine> machine = Machine(state, units);
  if (!machine) return;
  std::vector<double> ms;
  {
    std::unique_ptr<asiohost::HostSession> session;
    std::unique_ptr<asiohost::LoopbackStream> stream;
    if (!Host(state, units, streaming, &session, &stream)) return;
    for (auto _ : state) {
      for (int call = 1; call <= kCostCalls; ++call) {
        const auto before = Clock::now();
        const ASIOError result = session->Driver()->setSampleRate(kRates[call % 2]);
        ms.push_back(Milliseconds(Clock::now() - before));
        if (result != ASE_OK) {
          state.SkipWithError("a rate change failed");
          return;
        }
      }
    }
  }
  machine->Unload();
  std::sort(ms.begin(), ms.end());
  state.counters["ms_per_call"] = ms[ms.size() / 2];
  state.counters["ms_worst"] = ms.back();
}

void RemovalDuringRateChange(benchmark::State& state) {
  const int units = static_cast<int>(state.range(0));
  const bool streaming = state.range(1) != 0;
  std::unique_ptr<machine::SimulatedMachine> machine = Machine(state, units);
  if (!machine) return;
  int removals = 0, reportedTaken = 0;
  for (auto _ : state) {
    for (int round = 0; round < kRemovalRounds; ++round) {
      for (Clock::duration offset{};; offset += streaming ? kStreamingRemovalStep : kRemovalStep) {
        std::unique_ptr<asiohost::HostSession> session;
        std::unique_ptr<asiohost::LoopbackStream> stream;
        if (!Host(state, units, streaming, &session, &stream)) return;
        std::atomic<bool> go{false};
        Clock::time_point called, returned;
        ASIOError result = ASE_OK;
        std::thread host([&] {
          while (!go.load()) std::this_thread::yield();
          called = Clock::now();
          result = session->Driver()->setSampleRate(kRates[1]);
          returned = Clock::now();
        });
        const auto start = Clock::now();
        go = true;
        while (Clock::now() < start + offset) {
        }
        machine->Unplug(0);
        const auto unplugged = Clock::now();
        host.join();
        // Offsets past the call's end measure nothing more.
        const bool during = unplugged < returned;
        if (during) {
          ++removals;
          if (result == ASE_OK) ++reportedTaken;
        }
        stream.reset();
        session.reset();
        if (!machine->Replug(0)) {
          state.SkipWithError("the unit did not start again");
          return;
        }
        if (!during && offset > returned - called) break;
      }
    }
  }
  machine->Unload();
  state.counters["removals"] = removals;
  state.counters["reported_taken"] = reportedTaken;
}

BENCHMARK(RateChangeCost)
    ->ArgNames({"units", "streaming"})
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(RemovalDuringRateChange)
    ->ArgNames({"units", "streaming"})
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
