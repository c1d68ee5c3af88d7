// The manual clock at full speed: the simulated machine streamed through Sarnel as the main job's ASIO host
// streams it (96 kHz, 128-frame buffers, every input checked against what its output played), the clock
// stepped as fast as the computer allows. The figures are counters:
//   x_real_time     seconds of audio per second of the computer's time while streaming
//   cpu_ms_per_s    the process's CPU time per second of audio (the whole machine and the host)
//   switches        buffer switches the host saw; errors: samples that came back wrong (must be 0)
// Twice over, in this order: "one_processor:0" with the machine's threads wherever the host's scheduler puts
// them, "one_processor:1" with the program kept to one processor (sim::KeepToOneProcessor), as the main job's
// tools run on the manual clock. Keeping to one processor binds the threads made after it, so it comes last.
// The time column is the length of the run. On a loaded computer the wall-clock figure follows the load; the
// CPU figure is the steadier one.
//
// SeveralUnitsCpu: what each unit the driver object presents adds. One machine, kept to one processor, streams
// the same way with one unit plugged, then two, three and four (the driver object made anew each time, as a
// host makes it after a reset); "cpu_ms_per_s_<n>" is the process's CPU time per second of audio with n
// units, and "added_unit_x_first" what each unit past the first costs on average, as a share of the first:
// (cpu_4 - cpu_1) / 3 / cpu_1. All four in one run, so the load of the moment falls on each alike.
#include <SimulatedMachine.h>
#include <benchmark/benchmark.h>
#include <sim/Clock.h>
#include <sim/MachineLevel.h>

#include <time.h>

#include <chrono>
#include <optional>
#include <string>

#include "HostSession.h"
#include "ProductInstall.h"

namespace {

constexpr double kRate = 96000;
constexpr int32_t kFrames = 128;
constexpr double kSeconds = 10;

double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Keeps the program to one processor when asked and turns the manual clock on: false, the benchmark skipped,
// when the host refuses the first.
bool ManualClockOn(benchmark::State& state, bool oneProcessor) {
  if (oneProcessor && !sim::KeepToOneProcessor()) {
    state.SkipWithError("the host does not keep the program to one processor");
    return false;
  }
  sim::SetManualClock(true);
  return true;
}

// The machine started and the product installed: false, the benchmark skipped, when either failed.
bool ProductInstalled(benchmark::State& state, machine::SimulatedMachine& machine) {
  std::string error;
  if (!machine.Ready() || !asiohost::InstallProduct(SARNEL_FILE, HALVERN_FILE, &error)) {
    state.SkipWithError(error.empty() ? "the emulated interface did not start" : error.c_str());
    return false;
  }
  return true;
}

void ManualClockStreaming(benchmark::State& state) {
  if (!ManualClockOn(state, state.range(0) != 0)) return;
  machine::SimulatedMachine machine;
  if (!ProductInstalled(state, machine)) return;
  double wallSeconds = 0, cpuSeconds = 0;
  asiohost::StreamReport report;
  {
    asiohost::HostSession session(asiohost::kDriverName);
    if (!session.Open()) {
      state.SkipWithError(session.Error().c_str());
      return;
    }
    asiohost::StreamSettings settings;
    settings.bufferSize = kFrames;
    bool streamed = false;
    for (auto _ : state) {
      const auto wallBefore = std::chrono::steady_clock::now();
      const double cpuBefore = CpuSeconds();
      asiohost::RunOnHostThread([&] { streamed = session.Stream(kRate, settings, kSeconds, &report); }, kSeconds + 10);
      cpuSeconds = CpuSeconds() - cpuBefore;
      wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    }
    if (!streamed) {
      state.SkipWithError(session.Error().c_str());
      return;
    }
  }
  machine.Unload();
  state.counters["x_real_time"] = kSeconds / wallSeconds;
  state.counters["cpu_ms_per_s"] = 1e3 * cpuSeconds / kSeconds;
  state.counters["switches"] = double(report.bufferSwitches);
  state.counters["errors"] = double(report.errors);
}

// CPU seconds the process spent on `seconds` of audio streamed through `session`; negative when it failed.
double StreamedCpu(asiohost::HostSession& session, double seconds, asiohost::StreamReport* report) {
  asiohost::StreamSettings settings;
  settings.bufferSize = kFrames;
  bool streamed = false;
  const double before = CpuSeconds();
  asiohost::RunOnHostThread([&] { streamed = session.Stream(kRate, settings, seconds, report); }, seconds + 10);
  const double spent = CpuSeconds() - before;
  return streamed ? spent : -1;
}

void SeveralUnitsCpu(benchmark::State& state) {
  constexpr int kMostUnits = 4;
  if (!ManualClockOn(state, true)) return;
  machine::SimulatedMachine machine;
  if (!ProductInstalled(state, machine)) return;
  double cpuPerSecond[kMostUnits + 1] = {};
  uint64_t errors = 0;
  for (auto _ : state) {
    for (int units = 1; units <= kMostUnits; ++units) {
      if (units > 1 && !machine.PlugUnit()) {
        state.SkipWithError("a further unit did not start");
        return;
      }
      std::optional<asiohost::HostSession> session;
      asiohost::RunOnHostThread([&] { session.emplace(asiohost::kDriverName); }, 10);
      asiohost::StreamReport report;
      if (!session->Open()) {
        state.SkipWithError(session->Error().c_str());
        return;
      }
      // A short run first: the first start of a unit count settles its buffers and threads.
      const double warm = StreamedCpu(*session, 0.5, &report);
      const double cpu = warm < 0 ? warm : StreamedCpu(*session, kSeconds, &report);
      if (cpu < 0 || report.inputs != 2 * units) {
        state.SkipWithError(cpu < 0 ? session->Error().c_str() : "the driver object did not take every unit");
        return;
      }
      errors += report.errors;
      cpuPerSecond[units] = cpu / kSeconds;
      asiohost::RunOnHostThread([&] { session.reset(); }, 10);
    }
  }
  machine.Unload();
  for (int units = 1; units <= kMostUnits; ++units) {
    state.counters["cpu_ms_per_s_" + std::to_string(units)] = 1e3 * cpuPerSecond[units];
  }
  state.counters["added_unit_x_first"] =
      (cpuPerSecond[kMostUnits] - cpuPerSecond[1]) / (kMostUnits - 1) / cpuPerSecond[1];
  state.counters["errors"] = double(errors);
}

BENCHMARK(ManualClockStreaming)->ArgName("one_processor")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SeveralUnitsCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
