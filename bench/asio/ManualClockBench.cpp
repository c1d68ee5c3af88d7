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
#include <SimulatedMachine.h>
#include <benchmark/benchmark.h>
#include <sim/Clock.h>
#include <sim/MachineLevel.h>

#include <time.h>

#include <chrono>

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

void ManualClockStreaming(benchmark::State& state) {
  if (state.range(0) != 0 && !sim::KeepToOneProcessor()) {
    state.SkipWithError("the host does not keep the program to one processor");
    return;
  }
  sim::SetManualClock(true);
  machine::SimulatedMachine machine;
  std::string error;
  if (!machine.Ready() || !asiohost::InstallProduct(SARNEL_FILE, HALVERN_FILE, &error)) {
    state.SkipWithError(error.empty() ? "the emulated interface did not start" : error.c_str());
    return;
  }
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

BENCHMARK(ManualClockStreaming)->ArgName("one_processor")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
