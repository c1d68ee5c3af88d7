// The printf family against the host's snprintf on the same work: a debug-trace line and a number
// formatted into a string. The host figure is the reference.
#include <benchmark/benchmark.h>
#include <wincrt.h>

#include <cstdio>

namespace {

void TraceLineOurs(benchmark::State& state) {
  char buffer[256];
  for (auto _ : state) {
    int n = _snprintf_s(buffer, sizeof buffer, _TRUNCATE, "%s: frame %I64u, %d of %d bytes, level %5.2f dB", "stream",
                        123456789012ULL, 384, 1024, -12.5);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(TraceLineOurs);

void TraceLineHost(benchmark::State& state) {
  char buffer[256];
  for (auto _ : state) {
    int n = std::snprintf(buffer, sizeof buffer, "%s: frame %llu, %d of %d bytes, level %5.2f dB", "stream",
                          123456789012ULL, 384, 1024, -12.5);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(TraceLineHost);

void WideIntegerOurs(benchmark::State& state) {
  WCHAR buffer[64];
  for (auto _ : state) {
    int n = _snwprintf_s(buffer, _countof(buffer), _TRUNCATE, u"ItemControl%d", 4711);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(WideIntegerOurs);

void IntegerHost(benchmark::State& state) {
  char buffer[64];
  for (auto _ : state) {
    int n = std::snprintf(buffer, sizeof buffer, "ItemControl%d", 4711);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(IntegerHost);

}  // namespace
