// The transport's work on one 1 ms frame of a 96 kHz high-speed stream: what a completed input transfer
// costs (its 8 packets compacted, recorded in the packet-size history, the device rate measured, the delay
// statistics updated) and what sizing the next output transfer of the slot costs (8 packets replayed from
// the history). IRP handling, the slot lock and the engine's callbacks are left out: this is the
// arithmetic of ProcessCompletedTransfer and SizePackets.
//
// Each run reports "budget_ppm", its time as parts per million of the 1 ms frame it handles, and
// "x_memcpy", its time against memcpy of the frame's 768 bytes of audio (the memory-bandwidth reference).
#include <IsoInputCompaction.h>
#include <PacketSizeHistory.h>
#include <PacketSizer.h>
#include <PeakDelay.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr ULONG kRate = 96000;
constexpr ULONG kPackets = PacketSizer::kHighSpeedPacketsPerFrame;
constexpr ULONG kFrameBytes = 8;                    // stereo, 4-byte subslots
constexpr ULONG kMaxPacket = 13 * kFrameBytes;      // 96 kHz / 8000 + 1 frame
constexpr ULONG kPacketBytes = 12 * kFrameBytes;    // what arrives each microframe at 96 kHz
constexpr ULONG kFrameAudioBytes = kPackets * kPacketBytes;

// `missingEvery`: one packet in this many frames arrives empty (0: none).
void Frame(benchmark::State& state) {
  const ULONG missingEvery = static_cast<ULONG>(state.range(0));
  auto history = std::make_unique<PacketSizeHistory>();
  history->Reset();
  PacketSizer sizer;
  sizer.Restart(TRUE, kMaxPacket / kFrameBytes);
  sizer.SetRate(kRate);
  PeakDelay delay(3);
  delay.Restart();
  std::vector<UCHAR> buffer(4 * kPackets * kMaxPacket, 0x5A);
  USBD_ISO_PACKET_DESCRIPTOR packets[kPackets];
  USHORT sizes[kPackets];
  ULONG frame = 0;

  const auto start = Clock::now();
  for (auto _ : state) {
    // What the bus wrote back for the transfer.
    for (ULONG i = 0; i < kPackets; ++i) {
      packets[i] = {i * kMaxPacket, kPacketBytes, USBD_STATUS_SUCCESS};
    }
    if (missingEvery != 0 && ++frame % missingEvery == 0) packets[3].Length = 0;
    const IsoInputCompaction input = IsoInputCompaction::Compact(buffer.data(), packets, kPackets, kMaxPacket,
                                                                 kFrameBytes, sizer, TRUE, history.get());
    if (!input.replaced && history->WindowEntries() >= 4 * kPackets) sizer.SetRate(history->WindowRate(8000));
    delay.Observe(1, 1);
    const ULONG samples = sizer.SizeFrame(*history, TRUE, sizes);
    benchmark::DoNotOptimize(input.bytes);
    benchmark::DoNotOptimize(samples);
    benchmark::ClobberMemory();
  }
  const auto ours = Clock::now() - start;

  std::vector<UCHAR> copy(kFrameAudioBytes);
  const auto referenceStart = Clock::now();
  for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
    std::memcpy(copy.data(), buffer.data() + kMaxPacket, kFrameAudioBytes);
    benchmark::ClobberMemory();
  }
  const auto reference = Clock::now() - referenceStart;
  const double perFrameNs = std::chrono::duration<double, std::nano>(ours).count() / state.iterations();
  constexpr double kFrameNs = 1e6;
  state.counters["budget_ppm"] = perFrameNs / kFrameNs * 1e6;
  state.counters["x_memcpy"] = static_cast<double>(ours.count()) / static_cast<double>(reference.count());
}

BENCHMARK(Frame)->Arg(0)->Arg(8)->ArgName("missing_every");

}  // namespace
