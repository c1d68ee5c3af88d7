// wavestream's memory by the length of the file it plays: a 48 kHz 16-bit stereo file of 10, 60 and 120
// seconds played through the system and written back, the program run as its own process as a user runs it.
// The figures are counters:
//   peak_MB         the process's largest resident size (the kernel's high-water mark of the child)
//   per_minute_MB   how much more a minute of file costs than the 10 s one (0 when memory is flat)
// The file is read and the capture written a piece at a time, and the loopback is checked as it passes, so
// the peak must not follow the file's length. The time column is the length of the run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "WaveFile.h"

namespace {

constexpr uint32_t kRate = 48000;

// A loud 16-bit stereo file that never repeats within its length, written a second at a time.
std::string MakeFile(int seconds) {
  const std::string path = "/tmp/bench_wavestream_" + std::to_string(getpid()) + "_" + std::to_string(seconds) + ".wav";
  wavefile::WaveWriter writer;
  std::string error;
  if (!writer.Open(path, kRate, 2, 16, &error)) return {};
  std::vector<int32_t> second(2 * kRate);
  uint32_t x = 0x12345678;
  for (int s = 0; s < seconds; ++s) {
    for (int32_t& sample : second) {
      x = x * 1664525u + 1013904223u;
      sample = static_cast<int32_t>(x & 0xFFFF0000u);
    }
    writer.Write(second.data(), kRate);
  }
  return writer.Finish(&error) ? path : std::string();
}

// Runs wavestream on `in` and gives its peak resident size in bytes, -1 when it did not end cleanly.
long PeakBytes(const std::string& in, const std::string& out) {
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execl(WAVESTREAM_FILE, WAVESTREAM_FILE, "--in", in.c_str(), "--out", out.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss * 1024;
}

void WavestreamPeakMemory(benchmark::State& state) {
  static long tenSecondPeak = 0;
  const int seconds = static_cast<int>(state.range(0));
  const std::string in = MakeFile(seconds);
  const std::string out = in + ".out.wav";
  if (in.empty()) {
    state.SkipWithError("cannot write the file to play");
    return;
  }
  long peak = 0;
  for (auto _ : state) peak = PeakBytes(in, out);
  std::remove(in.c_str());
  std::remove(out.c_str());
  if (peak < 0) {
    state.SkipWithError("wavestream did not play the file sample-exact");
    return;
  }
  if (seconds == 10) tenSecondPeak = peak;
  state.counters["peak_MB"] = double(peak) / 1e6;
  state.counters["per_minute_MB"] = seconds > 10 && tenSecondPeak > 0 ? double(peak - tenSecondPeak) / 1e6 * 60 / (seconds - 10) : 0;
}

BENCHMARK(WavestreamPeakMemory)->Arg(10)->Arg(60)->Arg(120)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
