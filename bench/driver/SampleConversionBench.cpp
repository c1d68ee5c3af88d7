// Sample conversion throughput beside memcpy of the same bytes (the memory-bandwidth reference).
// Each run reports "x_memcpy": its time divided by the time memcpy takes to move the form's larger side
// (the source of a narrowing or a deinterleave, the destination of a widening) the same number of times,
// measured right after it between two buffers of exactly that size: a form change streams at least that
// side in and out, and a copy of the same bytes is what it would cost with nothing to compute. The argument
// is the frame count of a stereo batch: 96 is 1 ms at 96 kHz, 512 a long period, 8192 beyond the caches'
// first level.
#include <ConvertFrames.h>
#include <RingCopyWrapped.h>
#include <SampleRing.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

constexpr ULONG kChannels = 2;

using Clock = std::chrono::steady_clock;

// `bytes` is the larger side the run moved; the reference copies that many bytes between buffers of its own,
// so it never reads past the end of either.
void ReportAgainstMemcpy(benchmark::State& state, Clock::duration ours, size_t bytes) {
  std::vector<BYTE> from(bytes, 0x11);
  std::vector<BYTE> to(bytes, 0);
  auto iterations = state.iterations();
  auto start = Clock::now();
  for (benchmark::IterationCount i = 0; i < iterations; ++i) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
  }
  auto reference = Clock::now() - start;
  state.counters["x_memcpy"] = static_cast<double>(ours.count()) / static_cast<double>(reference.count());
  state.SetBytesProcessed(static_cast<int64_t>(iterations) * static_cast<int64_t>(bytes));
}

// Interleaved stereo from `sourceForm` to `destinationForm` (all channels, or one channel into a mono buffer).
void Convert(benchmark::State& state, LONG sourceForm, LONG destinationForm, bool mix, bool deinterleave) {
  ULONG frames = static_cast<ULONG>(state.range(0));
  ULONG destinationChannels = deinterleave ? 1 : kChannels;
  std::vector<BYTE> source(frames * kChannels * SampleFormBytes(sourceForm), 0x11);
  size_t destinationBytes = frames * destinationChannels * SampleFormBytes(destinationForm);
  std::vector<BYTE> destination(destinationBytes, 0);
  auto start = Clock::now();
  for (auto _ : state) {
    HRESULT hr = ConvertFrames(destination.data(), source.data(), kChannels, deinterleave ? 1 : 0, sourceForm,
                               destinationChannels, 0, destinationForm, destinationChannels, frames, mix);
    benchmark::DoNotOptimize(hr);
    benchmark::ClobberMemory();
  }
  ReportAgainstMemcpy(state, Clock::now() - start, std::max(source.size(), destinationBytes));
}

void Args(benchmark::internal::Benchmark* b) { b->Arg(96)->Arg(512)->Arg(8192); }

// Plain copies: equal layouts and forms take the block copy.
BENCHMARK_CAPTURE(Convert, copy_4_to_4, 4, 4, false, false)->Apply(Args);
BENCHMARK_CAPTURE(Convert, copy_3_to_3, 3, 3, false, false)->Apply(Args);
// Form changes of the capture path (USB 4-byte into a client) and of the render path (client into USB).
BENCHMARK_CAPTURE(Convert, copy_4_to_3, 4, 3, false, false)->Apply(Args);
BENCHMARK_CAPTURE(Convert, copy_3_to_4, 3, 4, false, false)->Apply(Args);
BENCHMARK_CAPTURE(Convert, copy_4_to_2, 4, 2, false, false)->Apply(Args);
BENCHMARK_CAPTURE(Convert, copy_4_to_am824, 4, -4, false, false)->Apply(Args);
// One channel of the stereo stream into a per-channel buffer (the ASIO exchange's input).
BENCHMARK_CAPTURE(Convert, deinterleave_4_to_4, 4, 4, false, true)->Apply(Args);
// Mixing into the render ring.
BENCHMARK_CAPTURE(Convert, mix_4_to_4, 4, 4, true, false)->Apply(Args);
BENCHMARK_CAPTURE(Convert, mix_3_to_4, 3, 4, true, false)->Apply(Args);
BENCHMARK_CAPTURE(Convert, mix_2_to_4, 2, 4, true, false)->Apply(Args);

// Stereo frames from an interleaved client buffer into a one-plane stereo ring, split at the ring's end half
// way through: what every render write and every backlog write does.
void RingWrite(benchmark::State& state, LONG sourceForm, LONG ringForm, bool mix) {
  ULONG frames = static_cast<ULONG>(state.range(0));
  ULONG frameBytes = kChannels * SampleFormBytes(ringForm);
  SampleRing ring;
  if (ring.Allocate(4 * frames * frameBytes, 1, frames * frameBytes, FALSE) != S_OK ||
      ring.CommitWrite(0, frames * frameBytes) != S_OK || ring.Consume(0, frames * frameBytes) != S_OK) {
    state.SkipWithError("ring allocation failed");
    return;
  }
  ULONG start = ring.Size() - frames / 2 * frameBytes;
  std::vector<BYTE> source(frames * kChannels * SampleFormBytes(sourceForm), 0x11);
  const void* planes[1] = {source.data()};
  auto begin = Clock::now();
  for (auto _ : state) {
    ring.SetWritePosition(start);
    HRESULT hr = RingCopyWrapped(&ring, frames, mix, 0, ringForm, kChannels, planes, 0, sourceForm, kChannels, 1, 0, 0);
    benchmark::DoNotOptimize(hr);
    benchmark::ClobberMemory();
  }
  ReportAgainstMemcpy(state, Clock::now() - begin, std::max<size_t>(source.size(), frames * frameBytes));
}

BENCHMARK_CAPTURE(RingWrite, copy_4_to_4, 4, 4, false)->Apply(Args);
BENCHMARK_CAPTURE(RingWrite, copy_3_to_3, 3, 3, false)->Apply(Args);
BENCHMARK_CAPTURE(RingWrite, mix_4_to_4, 4, 4, true)->Apply(Args);
BENCHMARK_CAPTURE(RingWrite, mix_3_to_4, 3, 4, true)->Apply(Args);
BENCHMARK_CAPTURE(RingWrite, copy_4_to_3, 4, 3, false)->Apply(Args);

}  // namespace
