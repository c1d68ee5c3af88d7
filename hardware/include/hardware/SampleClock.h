// The device's own sample clock, seen from the bus: how many samples fall into each bus interval.
//
// The clock runs at rate x (1 + drift ppm / 10^6) measured against the bus's frame clock. Each interval
// adds that many samples / intervals-per-second to an accumulator and hands out its whole part, so the
// counts carry no rounding error over any run: 44100 Hz at full speed gives nine 44s and then one 45 per
// 10 ms, the same phase a host's own remainder arithmetic starting at 0 produces.
#pragma once

#include <cstdint>

namespace hw {

class SampleClock {
 public:
  // Restarts the accumulator.
  void Configure(uint32_t rate, uint32_t intervalsPerSecond);
  // Keeps the accumulator, so changing the drift mid-stream does not jump.
  void SetDriftPpm(int32_t ppm);

  // Samples of the next interval.
  uint32_t NextInterval();

  uint32_t Rate() const { return rate_; }
  int32_t DriftPpm() const { return driftPpm_; }
  uint32_t IntervalsPerSecond() const { return intervalsPerSecond_; }
  // Samples per interval as a binary fixed-point number with `fractionBits` fraction bits (what an explicit
  // feedback endpoint reports: 10.14 at full speed, 16.16 at high speed).
  uint32_t SamplesPerInterval(unsigned fractionBits) const;
  // The largest count NextInterval can return at this rate and drift.
  uint32_t MaxPerInterval() const;
  // The largest count any millisecond of consecutive intervals can hold.
  uint32_t MaxPerMillisecond() const;

 private:
  void Recompute();

  uint32_t rate_ = 48000;
  uint32_t intervalsPerSecond_ = 1000;
  int32_t driftPpm_ = 0;
  // One interval adds numerator_ / denominator_ samples. Limits: rate below 2^20 and |ppm| below 10^6
  // keep the numerator below 2^41 and the accumulator below 2 x denominator (2^34).
  uint64_t numerator_ = 0;
  uint64_t denominator_ = 1;
  // numerator_ / denominator_ as its whole part and remainder: every unit on the bus asks for every
  // interval, and the accumulator, kept below the denominator, then needs no division.
  uint32_t whole_ = 0;
  uint64_t remainder_ = 0;
  uint64_t accumulator_ = 0;
};

}  // namespace hw
