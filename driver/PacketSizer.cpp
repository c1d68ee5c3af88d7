#include "PacketSizer.h"

namespace {

// A received size further than this from the base is a glitch, not the device's clock, at high speed.
constexpr LONG kHighSpeedTolerance = 2;

}  // namespace

void PacketSizer::Restart(BOOLEAN highSpeed, ULONG packetLimit) {
  highSpeed_ = highSpeed;
  intervalsPerSecond_ = highSpeed ? 8000 : 1000;
  packetLimit_ = packetLimit;
  accumulator_ = 0;
  owed_ = 0;
  SetRate(rate_);
}

void PacketSizer::SetRate(ULONG rate) {
  __atomic_store_n(&rate_, rate, __ATOMIC_RELAXED);
  base_ = rate / intervalsPerSecond_;
  fraction_ = rate % intervalsPerSecond_;
}

ULONG PacketSizer::HighSpeedPacket(PacketSizeHistory& history, BOOLEAN fromHistory) {
  if (!fromHistory) return NextFromAccumulator();
  const LONG received = history.Take();
  if (received == 0) return NextFromAccumulator();
  const LONG base = static_cast<LONG>(base_);
  if (received < base - kHighSpeedTolerance || received > base + kHighSpeedTolerance) return base_;
  return static_cast<ULONG>(received);
}

ULONG PacketSizer::FullSpeedPacket(PacketSizeHistory& history, BOOLEAN fromHistory) {
  if (!fromHistory) return NextFromAccumulator();
  const ULONG received = history.Take();
  return received == 0 ? base_ : received;
}

ULONG PacketSizer::SizeFrame(PacketSizeHistory& history, BOOLEAN replay, USHORT* sizes) {
  const ULONG packets = highSpeed_ ? kHighSpeedPacketsPerFrame : kFullSpeedPacketsPerFrame;
  // A frame replays the history only when it holds the whole frame's packets.
  const BOOLEAN fromHistory = replay && history.Unread() >= packets;
  ULONG total = 0;
  for (ULONG i = 0; i < packets; ++i) {
    ULONG samples = highSpeed_ ? HighSpeedPacket(history, fromHistory) : FullSpeedPacket(history, fromHistory);
    // Whatever the device asked for, a packet never carries more than the output endpoint's packets and
    // buffers hold; the rest is not dropped but owed to the next packets.
    samples += owed_;
    owed_ = 0;
    if (samples > packetLimit_) {
      owed_ = samples - packetLimit_;
      samples = packetLimit_;
    }
    sizes[i] = static_cast<USHORT>(samples);
    total += samples;
  }
  return total;
}
