// The device's sample clock as its input packets show it: how many samples a packet that never arrived
// carried.
//
// A device sends in each bus interval the samples its clock made in it. At a rate that is no whole number
// of samples per interval (44.1 kHz at high speed: 5.5125) the packets alternate, 5 or 6, in a pattern set
// by where the device's clock stood when it began. A lost packet replaced by any other count than the
// device's own moves everything after it for good: the input's round trip, and the output, which replays
// the input's sizes. So the follower keeps bounds on where within a sample the device's clock stands after
// each packet. Each packet moves them on by the step (the samples per packet); a delivered packet keeps
// only the positions that give its count, so the bounds close on the device's position within a few turns
// of its pattern. A lost packet takes the count of the bounds' middle and only moves them on: where they
// reach past a whole sample that count may be a sample off, and the device's clock then stands a sample
// below or above where the follower counts from. So after lost packets the bounds may reach below 0 or to
// 1, and the next delivered packet meets each side with its own count: a count that went wrong costs the
// follower nothing of where the device stands, and none of the measurement below.
//
// The step is the nominal rate's as long as what the device delivered agrees with it: at the nominal rate
// the device's positions fall on a grid whose cell the bounds then keep, and every lost packet takes
// exactly the device's count. A clock off the nominal rate (its crystal against the bus's) shows in how
// far the packets move the middle beyond the steps. Measured over 128 packets, then twice as many each time
// up to 65536, that gives the step, and, from how wide the bounds were where the measurement began and
// ended, how far the step may be off (its slack, by which the bounds widen each packet). A measurement
// begins and ends where the bounds are narrow: at a rate near whole samples per packet they close only
// where the clock passes a whole sample, every few hundred or thousand packets. A delivered count that the
// bounds cannot meet, or meet only by a sliver the slack adds to a count gone wrong, shows a slack too
// small (a clock off the nominal rate before it is measured): the bounds take every position that count
// leaves, the slack doubles (to at least 244 ppm of the step) and a measurement begins anew. So a clock 300 ppm off costs a burst of lost packets no sample after a few
// seconds of streaming, at every rate; packets lost here and there from the start may cost a few samples
// in all, where one falls on the clock passing a whole sample before the clock is measured that closely.
//
// Fixed point: positions and steps in 1/2^32 of a sample. Limits: a measurement holds at most 2^17 packets,
// a packet moves the middle less than a sample (2^32) beyond the step (the bounds are under a sample wide
// and the slack at most a quarter sample), and the step stays within 2^46 of the nominal one (no packet
// holds 2^13 samples), so neither the corrections nor a measurement's packets times the step's distance
// from the nominal one reach 2^63.
//
// Any IRQL; no allocation, no lock: one caller at a time (the master input stream's completions).
#pragma once

#include <winnt.h>

class DeviceClockFollower {
 public:
  // Delivered packets that only settle the bounds after a start, before they measure the clock.
  static constexpr ULONG kSettlePackets = 128;

  // A stream starts at `rate` with `intervalsPerSecond` packets a second; nothing is known of the device's
  // position yet.
  void Restart(ULONG rate, ULONG intervalsPerSecond);

  // Inline, Delivered forced (its rare cases make it larger than the compiler inlines by itself): the
  // compaction calls these for every packet.
  // A packet the device delivered with `samples` samples (1 to 65535).
  __attribute__((always_inline)) void Delivered(ULONG samples) {
    const LONGLONG whole = static_cast<LONGLONG>(samples) << 32;
    const LONGLONG low = low_ + step_ - slack_;
    const LONGLONG high = high_ + step_ + slack_;
    const LONGLONG expected = Middle() + step_;
    LONGLONG reference = whole;
    if (low_ >= 0 && high_ < kOneSample && high >= whole && low < whole + kOneSample) {
      // The common case stays here: bounds within one sample that meet the count keep what lies within it.
      low_ = low > whole ? low - whole : 0;
      high_ = high < whole + kOneSample - 1 ? high - whole : kOneSample - 1;
    } else if (!Resolve(whole, low, high, &reference)) {
      return;
    }
    if (settling_ != 0) {
      if (--settling_ == 0) StartMeasurement();
      return;
    }
    // A measurement begins where the bounds are narrowest within the first half of its length after the
    // one before.
    if (++sinceLast_ < measurement_ / 2 && Width() < startWidth_) {
      StartMeasurement();
      return;
    }
    corrections_ += reference + Middle() - expected;
    ++measured_;
    // A measurement ends where the bounds are no wider than where it began (at a rate near whole samples
    // per packet they close only when the clock passes a whole sample), or at twice its length.
    if (measured_ >= measurement_ && (Width() <= startWidth_ || measured_ >= 2 * measurement_)) EndMeasurement();
  }
  // A packet that never arrived: the samples the device sent in it, as far as the bounds tell.
  ULONG Lost() {
    const LONGLONG expected = Middle() + step_;
    const LONGLONG whole = Refer(low_ + step_ - slack_, high_ + step_ + slack_);
    if (settling_ == 0) {
      corrections_ += whole + Middle() - expected;
      // A measurement that reached twice its length among lost packets cannot end where the bounds are
      // narrow: it begins anew.
      if (measured_ >= 2 * measurement_) StartMeasurement();
      ++measured_;
      ++sinceLast_;
    }
    return static_cast<ULONG>(whole >> 32);
  }

  // Samples per packet in 1/2^32 of a sample, as the next lost packet would take them.
  LONGLONG StepSize() const { return step_; }

 private:
  static constexpr LONGLONG kOneSample = 1ll << 32;

  LONGLONG Middle() const { return low_ + (high_ - low_) / 2; }
  LONGLONG Width() const { return high_ - low_; }
  // The bounds moved on by a packet, [low, high] in the samples since the packet before, made relative to
  // the whole sample their middle stands on, which it answers. Bounds a sample wide say nothing of where
  // within a sample the clock stands: they become that whole sample (the counts taken so far taken as the
  // device's), and the move of their middle counts in the measurement as any other.
  LONGLONG Refer(LONGLONG low, LONGLONG high) {
    const LONGLONG middle = low + (high - low) / 2;
    const LONGLONG whole = middle < 0 ? 0 : middle & ~(kOneSample - 1);
    if (high - low >= kOneSample) {
      low = whole;
      high = whole + kOneSample - 1;
    }
    low_ = low - whole;
    high_ = high - whole;
    return whole;
  }
  // A delivered packet whose count the bounds do not simply meet: bounds that a lost packet left reaching
  // past a whole sample, or a clock that went further than the step and its slack allow. Answers whether
  // the packet measures the clock, with the whole sample the bounds now stand on.
  BOOLEAN Resolve(LONGLONG whole, LONGLONG low, LONGLONG high, LONGLONG* reference);
  // A delivered packet two or more samples from any count the bounds allow.
  void Jumped();
  void StartMeasurement();
  void EndMeasurement();

  LONGLONG nominalStep_ = 0;
  LONGLONG step_ = 0;
  // How far the step may be off, per packet.
  LONGLONG slack_ = 0;
  // Where past the whole sample the follower counts from the device's clock may stand: under a sample wide,
  // the middle within [0, 1 sample); after lost packets they may reach below 0 or to 1 sample.
  LONGLONG low_ = 0;
  LONGLONG high_ = kOneSample - 1;
  ULONG settling_ = 0;
  // The current measurement: how far the middle moved beyond the steps, how far that may be off, how wide
  // the bounds were where it began, its packets, and the packets it is to hold at least.
  LONGLONG corrections_ = 0;
  LONGLONG uncertainty_ = 0;
  LONGLONG startWidth_ = 0;
  ULONG measured_ = 0;
  ULONG measurement_ = 0;
  // Packets since the last measurement ended: its successor may begin anew where the bounds are narrower,
  // within the first half of its length.
  ULONG sinceLast_ = 0;
};
