// Sample conversion throughput beside memcpy of the same bytes (the memory-bandwidth reference), through the
// prepared call the driver's audio paths make.
// Each run reports "x_memcpy": its thread CPU time over the time memcpy takes to move the form's larger side
// (the source of a narrowing or a deinterleave, the destination of a widening) the same number of times,
// timed in blocks that alternate with the run's own between two buffers of exactly that size: a form change
// streams at least that side in and out, and a copy of the same bytes is what it would cost with nothing to
// compute. The argument is the frame count of a stereo batch: 96 is 1 ms at 96 kHz, 512 a long period, 8192
// beyond the caches' first level. The reported time is one block's (about a mebibyte moved).
#include <ConvertFrames.h>
#include <RingCopyWrapped.h>
#include <SampleRing.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "InterleavedRatio.h"

namespace {

constexpr ULONG kChannels = 2;

// Runs `pass` (given the pass number) in blocks alternating with memcpy of `bytes` (between buffers on cache
// lines, where the subject's are too).
template <typename Pass>
void RunAgainstMemcpy(benchmark::State& state, size_t bytes, bool onLines, Pass&& pass) {
  benchsupport::MemcpyReference reference(bytes, onLines);
  benchsupport::CpuLaps laps;
  double ours = 0, memcpyTime = 0;
  const int passes = benchsupport::PassesPerBlock(bytes);
  for (auto _ : state) {
    laps.Start();
    for (int i = 0; i < passes; ++i) pass(i);
    state.SetIterationTime(laps.Lap(ours));
    for (int i = 0; i < passes; ++i) reference.Pass();
    laps.Lap(memcpyTime);
  }
  state.counters["x_memcpy"] = benchsupport::Ratio(ours, memcpyTime);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * passes * static_cast<int64_t>(bytes));
}

// `samples` samples of the form, each the value v, or -v when `negative`: a mix of one after the other puts
// the destination back where it was, so however many passes run no sum nears full scale.
void FillSamples(BYTE* out, LONG form, size_t samples, bool negative) {
  const ULONG bytes = SampleFormBytes(form);
  const int64_t magnitude = int64_t{0x11} << (8 * (bytes - 1));  // about a fifteenth of full scale
  const uint64_t value = static_cast<uint64_t>(negative ? -magnitude : magnitude);
  for (size_t i = 0; i < samples; ++i) {
    for (ULONG b = 0; b < bytes; ++b) out[i * bytes + b] = static_cast<BYTE>(value >> (8 * b));
  }
}

std::vector<BYTE> Samples(LONG form, size_t samples, bool negative) {
  std::vector<BYTE> out(samples * SampleFormBytes(form));
  FillSamples(out.data(), form, samples, negative);
  return out;
}

enum class Kind { kCopy, kDeinterleave, kMix, kMixSaturating };

// How a run is called: prepared once, as the render ring's writes and the stream clients' batches call it, or
// through the entry that checks every argument on every call.
enum class Entry { kPrepared, kChecked };

// Interleaved stereo from `sourceForm` to `destinationForm` (all channels, or one channel into a mono buffer),
// every buffer starting on a cache line.
void Convert(benchmark::State& state, LONG sourceForm, LONG destinationForm, Kind kind,
             Entry entry = Entry::kPrepared) {
  const ULONG frames = static_cast<ULONG>(state.range(0));
  const bool deinterleave = kind == Kind::kDeinterleave;
  const bool mix = kind == Kind::kMix || kind == Kind::kMixSaturating;
  const ULONG destinationChannels = deinterleave ? 1 : kChannels;
  const size_t sourceBytes = frames * kChannels * SampleFormBytes(sourceForm);
  benchsupport::LineBytes sources[2] = {benchsupport::LineBytes(sourceBytes), benchsupport::LineBytes(sourceBytes)};
  FillSamples(sources[0].data(), sourceForm, frames * kChannels, false);
  FillSamples(sources[1].data(), sourceForm, frames * kChannels, kind != Kind::kMixSaturating);
  const size_t destinationBytes = frames * destinationChannels * SampleFormBytes(destinationForm);
  // The saturating case starts at full scale and adds a positive value to it every pass.
  benchsupport::LineBytes destination(destinationBytes);
  if (kind == Kind::kMixSaturating) {
    for (size_t i = 0; i < destinationBytes; ++i) destination[i] = (i + 1) % SampleFormBytes(destinationForm) == 0 ? 0x7F : 0xFF;
  }
  const ULONG sourceFirst = deinterleave ? 1 : 0;
  if (entry == Entry::kChecked) {
    RunAgainstMemcpy(state, std::max(sourceBytes, destinationBytes), true, [&](int pass) {
      HRESULT hr = ConvertFrames(destination.data(), sources[pass & 1].data(), kChannels, sourceFirst, sourceForm,
                                 destinationChannels, 0, destinationForm, destinationChannels, frames, mix);
      benchmark::DoNotOptimize(hr);
      benchmark::ClobberMemory();
    });
    return;
  }
  PlaneConversion conversion;
  PreparePlaneConversion(&conversion, destinationChannels, 0, destinationForm, kChannels, sourceFirst, sourceForm,
                         destinationChannels, mix);
  void* const destinations[1] = {destination.data()};
  const void* const planes[2][1] = {{sources[0].data()}, {sources[1].data()}};
  RunAgainstMemcpy(state, std::max(sourceBytes, destinationBytes), true, [&](int pass) {
    ConvertPlanesPrepared(conversion, destinations, 0, planes[pass & 1], 0, frames);
    benchmark::ClobberMemory();
  });
}

void Args(benchmark::internal::Benchmark* b) { b->Arg(96)->Arg(512)->Arg(8192)->UseManualTime(); }

// The harness's floor, not a conversion: equal layouts and forms take the block copy, so these time memcpy
// beside memcpy and show what x_memcpy reads when a form costs nothing (the call and the noise).
BENCHMARK_CAPTURE(Convert, floor_4_to_4, 4, 4, Kind::kCopy)->Apply(Args);
BENCHMARK_CAPTURE(Convert, floor_3_to_3, 3, 3, Kind::kCopy)->Apply(Args);
// Form changes of the capture path (USB 4-byte into a client) and of the render path (client into USB).
BENCHMARK_CAPTURE(Convert, copy_4_to_3, 4, 3, Kind::kCopy)->Apply(Args);
BENCHMARK_CAPTURE(Convert, copy_3_to_4, 3, 4, Kind::kCopy)->Apply(Args);
BENCHMARK_CAPTURE(Convert, copy_4_to_2, 4, 2, Kind::kCopy)->Apply(Args);
BENCHMARK_CAPTURE(Convert, copy_4_to_am824, 4, -4, Kind::kCopy)->Apply(Args);
// One channel of the stereo stream into a per-channel buffer (the ASIO exchange's input).
BENCHMARK_CAPTURE(Convert, deinterleave_4_to_4, 4, 4, Kind::kDeinterleave)->Apply(Args);
// Mixing into the render ring, with sums that stay below full scale as they do in use.
BENCHMARK_CAPTURE(Convert, mix_4_to_4, 4, 4, Kind::kMix)->Apply(Args);
BENCHMARK_CAPTURE(Convert, mix_3_to_4, 3, 4, Kind::kMix)->Apply(Args);
BENCHMARK_CAPTURE(Convert, mix_2_to_4, 2, 4, Kind::kMix)->Apply(Args);
// The rare case on its own: every sum saturates.
BENCHMARK_CAPTURE(Convert, mix_saturating_4_to_4, 4, 4, Kind::kMixSaturating)->Apply(Args);
// What checking and looking up every argument on each call adds, beside mix_4_to_4.
BENCHMARK_CAPTURE(Convert, checked_mix_4_to_4, 4, 4, Kind::kMix, Entry::kChecked)->Apply(Args);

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
  // A mix alternates a value and its negation, so the ring never nears full scale.
  const std::vector<BYTE> sources[2] = {Samples(sourceForm, frames * kChannels, false),
                                        Samples(sourceForm, frames * kChannels, true)};
  const void* planes[2][1] = {{sources[0].data()}, {sources[1].data()}};
  RunAgainstMemcpy(state, std::max<size_t>(sources[0].size(), frames * frameBytes), false, [&](int pass) {
    ring.SetWritePosition(start);
    HRESULT hr = RingCopyWrapped(&ring, frames, mix, 0, ringForm, kChannels, planes[pass & 1], 0, sourceForm,
                                 kChannels, 1, 0, 0);
    benchmark::DoNotOptimize(hr);
    benchmark::ClobberMemory();
  });
}

BENCHMARK_CAPTURE(RingWrite, copy_4_to_4, 4, 4, false)->Apply(Args);
BENCHMARK_CAPTURE(RingWrite, copy_3_to_3, 3, 3, false)->Apply(Args);
BENCHMARK_CAPTURE(RingWrite, mix_4_to_4, 4, 4, true)->Apply(Args);
BENCHMARK_CAPTURE(RingWrite, mix_3_to_4, 3, 4, true)->Apply(Args);
BENCHMARK_CAPTURE(RingWrite, copy_4_to_3, 4, 3, false)->Apply(Args);

}  // namespace
