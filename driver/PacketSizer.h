// How many samples each isochronous packet carries. Packets follow the master stream's received packet
// sizes when the history holds them; otherwise a remainder accumulator spreads the rate's fraction over
// the intervals of a second (44100 Hz at full speed: nine packets of 44 and one of 45 every 10 ms).
//
// Runs at DISPATCH_LEVEL from the master stream's completions (and at passive level while a start primes
// the ring, before any completion can run); no allocation, no lock.
#pragma once

#include <winnt.h>

#include "PacketSizeHistory.h"

class PacketSizer {
 public:
  // Packets per 1 ms frame at high speed (one per microframe) and at full speed.
  static constexpr ULONG kHighSpeedPacketsPerFrame = 8;
  static constexpr ULONG kFullSpeedPacketsPerFrame = 1;

  // A new stream start: the bus speed and the most samples a packet may carry (what the output endpoint's
  // packets and buffers hold). The rate stays; the accumulator starts empty and nothing is owed.
  void Restart(BOOLEAN highSpeed, ULONG packetLimit);
  // The rate the packets make: the nominal rate, then the one measured from the received packets.
  void SetRate(ULONG rate);
  // May be read from any thread.
  ULONG Rate() const { return __atomic_load_n(&rate_, __ATOMIC_RELAXED); }
  ULONG Base() const { return base_; }

  // The next packet of the accumulator: Base() or Base() + 1 samples.
  ULONG NextFromAccumulator() {
    accumulator_ += fraction_;
    if (accumulator_ >= intervalsPerSecond_) {
      accumulator_ -= intervalsPerSecond_;
      return base_ + 1;
    }
    return base_;
  }

  // Sizes the packets of one frame into `sizes` (8 at high speed, 1 at full speed) and answers their sum.
  // `replay` says whether the history may be replayed at all (streaming runs). A packet never carries more
  // than the limit: what the device asked for beyond it goes with the packets after it, so the output
  // keeps pace with the device's clock through a burst (a clock that keeps the packets over the limit is
  // the transport's to stop).
  ULONG SizeFrame(PacketSizeHistory& history, BOOLEAN replay, USHORT* sizes);

 private:
  // Inline: called for each packet of every transfer.
  [[gnu::always_inline]] inline ULONG HighSpeedPacket(PacketSizeHistory& history, BOOLEAN fromHistory);
  [[gnu::always_inline]] inline ULONG FullSpeedPacket(PacketSizeHistory& history, BOOLEAN fromHistory);

  ULONG rate_ = 0;
  BOOLEAN highSpeed_ = FALSE;
  ULONG intervalsPerSecond_ = 1000;
  ULONG packetLimit_ = 0;
  // base_ = rate_ / intervals and fraction_ = rate_ % intervals: the accumulator counts in 1/intervals of
  // a sample, so it stays below intervals and never overflows.
  ULONG base_ = 0;
  ULONG fraction_ = 0;
  ULONG accumulator_ = 0;
  // Samples the device asked for that no packet has carried yet.
  ULONG owed_ = 0;
};
