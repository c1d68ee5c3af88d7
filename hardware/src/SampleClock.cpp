/*
 * Splits a sample rate, corrected by a drift in parts per million, into whole sample counts per
 * interval. Recompute turns the rate, the intervals per second and the drift into a fraction
 * numerator/denominator. NextInterval hands out the whole part on each call and carries the
 * remainder in accumulator_, adding one sample whenever the carry reaches a full denominator, so
 * over time the counts add up to the exact rate. The Max methods give ceilings on those counts.
 */
#include <hardware/SampleClock.h>

namespace hw {

namespace {
constexpr uint64_t kPpmScale = 1'000'000;
}

void SampleClock::Configure(uint32_t rate, uint32_t intervalsPerSecond) {
  rate_ = rate;
  // Zero intervals per second is taken as one. The drift set earlier is kept, and the carry
  // restarts at zero.
  intervalsPerSecond_ = intervalsPerSecond == 0 ? 1 : intervalsPerSecond;
  accumulator_ = 0;
  Recompute();
}

void SampleClock::SetDriftPpm(int32_t ppm) {
  // A clock never runs backwards or at more than twice its rate.
  if (ppm <= -static_cast<int32_t>(kPpmScale)) ppm = -static_cast<int32_t>(kPpmScale) + 1;
  if (ppm > static_cast<int32_t>(kPpmScale)) ppm = static_cast<int32_t>(kPpmScale);
  driftPpm_ = ppm;
  Recompute();
  // Keeps the carry below the denominator, which NextInterval relies on so that a single
  // subtraction is always enough.
  if (accumulator_ >= denominator_) accumulator_ %= denominator_;
}

void SampleClock::Recompute() {
  // numerator / denominator is samples per interval. 44100 Hz at 1000 intervals per second with no
  // drift gives 44,100,000,000 / 1,000,000,000, so whole_ is 44 and remainder_ is 100,000,000.
  numerator_ = static_cast<uint64_t>(rate_) * static_cast<uint64_t>(static_cast<int64_t>(kPpmScale) + driftPpm_);
  denominator_ = static_cast<uint64_t>(intervalsPerSecond_) * kPpmScale;
  whole_ = static_cast<uint32_t>(numerator_ / denominator_);
  remainder_ = numerator_ % denominator_;
}

uint32_t SampleClock::NextInterval() {
  // In the 44100 Hz example the carry reaches the denominator every tenth call, so nine intervals
  // of 44 and one of 45 give 441 samples per ten intervals.
  accumulator_ += remainder_;
  if (accumulator_ < denominator_) return whole_;
  accumulator_ -= denominator_;
  return whole_ + 1;
}

uint32_t SampleClock::SamplesPerInterval(unsigned fractionBits) const {
  // The same ratio in fixed point with fractionBits fraction bits, truncated: 44.1 with 16 bits
  // gives 2890137.
  return static_cast<uint32_t>((numerator_ << fractionBits) / denominator_);
}

uint32_t SampleClock::MaxPerInterval() const {
  // The ceiling of the ratio, which is the largest count NextInterval returns. It is 45 in the
  // 44100 Hz example, or whole_ itself when the remainder is zero.
  return static_cast<uint32_t>((numerator_ + denominator_ - 1) / denominator_);
}

uint32_t SampleClock::MaxPerMillisecond() const {
  // The counts of n consecutive intervals add up to at most n x numerator / denominator, rounded up.
  const uint64_t perMillisecond = 1000 * denominator_;
  // intervalsPerSecond_ cancels out, leaving the rate times the drift factor per millisecond,
  // rounded up. 44100 Hz gives 44.1, so 45.
  return static_cast<uint32_t>((numerator_ * intervalsPerSecond_ + perMillisecond - 1) / perMillisecond);
}

}  // namespace hw
