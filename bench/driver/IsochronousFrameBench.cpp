// The transport's work on one 1 ms frame of a 96 kHz high-speed stream: what a completed input transfer
// costs (its 8 packets compacted, the device's clock followed through them, recorded in the packet-size
// history, the device rate measured, the delay statistics updated) and what sizing the next output transfer
// of the slot costs (8 packets replayed from the history). IRP handling, the slot lock and the engine's
// callbacks are left out: this is the arithmetic of ProcessCompletedTransfer and SizePackets.
//
// Each run reports "budget_ppm", its time as parts per million of the 1 ms frame it handles, and
// "x_memcpy", its time against memcpy of the frame's 768 bytes of audio (the memory-bandwidth reference),
// both in this thread's CPU time, frames and copies in alternating blocks (the reported time is one block).
#include <DeviceClockFollower.h>
#include <IsoInputCompaction.h>
#include <PacketSizeHistory.h>
#include <PacketSizer.h>
#include <PeakDelay.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "InterleavedRatio.h"

namespace {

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
  DeviceClockFollower clock;
  clock.Restart(kRate, 8000);
  PeakDelay delay(3);
  delay.Restart();
  std::vector<UCHAR> buffer(4 * kPackets * kMaxPacket, 0x5A);
  USBD_ISO_PACKET_DESCRIPTOR packets[kPackets];
  USHORT sizes[kPackets];
  ULONG frame = 0;

  benchsupport::MemcpyReference copy(kFrameAudioBytes);
  const int passes = benchsupport::PassesPerBlock(kFrameAudioBytes);
  benchsupport::CpuLaps laps;
  double ours = 0, reference = 0;
  for (auto _ : state) {
    laps.Start();
    for (int pass = 0; pass < passes; ++pass) {
      // What the bus wrote back for the transfer.
      for (ULONG i = 0; i < kPackets; ++i) {
        packets[i] = {i * kMaxPacket, kPacketBytes, USBD_STATUS_SUCCESS};
      }
      if (missingEvery != 0 && ++frame % missingEvery == 0) packets[3].Length = 0;
      const IsoInputCompaction input = IsoInputCompaction::Compact(buffer.data(), packets, kPackets, kMaxPacket,
                                                                   kFrameBytes, &clock, sizer.Base(), history.get());
      if (!input.replaced && history->WindowEntries() >= 4 * kPackets) sizer.SetRate(history->WindowRate(8000));
      delay.Observe(1, 1);
      const ULONG samples = sizer.SizeFrame(*history, TRUE, sizes);
      benchmark::DoNotOptimize(input.bytes);
      benchmark::DoNotOptimize(samples);
      benchmark::ClobberMemory();
    }
    state.SetIterationTime(laps.Lap(ours));
    for (int pass = 0; pass < passes; ++pass) copy.Pass();
    laps.Lap(reference);
  }
  const double perFrameNs = 1e9 * ours / (static_cast<double>(state.iterations()) * passes);
  constexpr double kFrameNs = 1e6;
  state.counters["budget_ppm"] = perFrameNs / kFrameNs * 1e6;
  state.counters["x_memcpy"] = benchsupport::Ratio(ours, reference);
}

BENCHMARK(Frame)->Arg(0)->Arg(8)->ArgName("missing_every")->UseManualTime();

}  // namespace
