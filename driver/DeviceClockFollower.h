// The device's sample clock as its input packets show it: how many samples a packet that never arrived
// carried.
//
// A device sends in each bus interval the samples its clock made in it: with P the clock's position in
// samples when the packet begins and s the samples per packet (its step), the packet holds
// floor(P + s) - floor(P). At a rate that is no whole number of samples per interval (44.1 kHz at high
// speed: 5.5125) the packets alternate, 5 or 6, in a pattern set by where the clock stood when it began.
// A lost packet replaced by any other count than the device's own moves everything after it for good: the
// input's round trip, and the output, which replays the input's sizes. So the follower estimates the
// clock's position and step from what it sees.
//
// Position. Each delivered count bounds where within a sample the clock stands (a count of 5 from 5.5125
// leaves the positions that stay below the next whole sample), so bounds moved on by the step and cut by
// each count close on the clock's position within a few turns of its pattern. Over a lost packet the
// position advances by the step and the bounds widen by how far the step may be off (its slack). A lost
// packet's count is certain when the moved bounds do not straddle a whole sample; where they do, the count
// of their middle is the best guess: it keeps the running total at the expected position, so guesses over
// a run of lost packets cost at most the one sample the bounds straddle, never a sample per packet. After
// lost packets the bounds may reach below 0 or to 1, and the next delivered count meets each side with its
// own count: a guess that went wrong costs nothing of where the clock stands.
//
// Step. The step is the nominal rate's as long as what the device delivered agrees with it (at the nominal
// rate the clock's positions fall on a grid whose cell the bounds keep, and every lost packet takes exactly
// the device's count). A clock off the nominal rate (its crystal against the bus's) shows in how far the
// packets move the bounds' middle beyond the steps; measured over 128 packets, then twice as many each time
// up to 65536, that gives the step, and, from how wide the bounds were where the measurement began and
// ended, its slack. Lost packets tell nothing of the step: they count in a measurement with the step's own
// advance only, and where their bounds grew a sample wide and became that whole sample (the follower's
// counts taken as the device's) the move is a guess, which widens the measurement's uncertainty instead of
// moving the step. A measurement that finds the nominal rate within its uncertainty keeps the nominal step
// and a slack wide enough for everything it could not tell apart from it.
//
// Misses. A delivered count the bounds cannot meet shows a step off by more than its slack, or a device whose
// count stepped aside. The bounds then take every position that count leaves. Misses the same way within 1024
// packets of one measurement are a clock off its step (a clock far off its nominal rate before it is
// measured, or one that changed its pace): the slack doubles, up to two samples a packet (before the first
// measurement has given one, it becomes 244 ppm of the step), and a measurement begins anew. A lone miss is
// tolerance, not a new measurement: the slack widens to twice what the last measurement left and the
// measurement goes on, since it reads the clock from where the bounds stand at its ends, whatever happened in
// between. A count one sample from a position the bounds hold well inside a sample, once the clock has been
// measured for a while, is a device that handed a sample on to the next packet or took one back (its samples
// against the bus's frame start): the clock stands where it stood, and the next count, delivered or lost, is
// taken as settling it. A lone miss of one sample anywhere else may be either: near a whole sample a clock
// just past it and a sample handed on give the same counts. It is read as a sample handed on, and the count's
// own reading (the bounds taking the positions it leaves) is held aside and moved on with every packet until
// a count meets only one of the two, for at most as many packets as pair two misses into a clock off its
// step. A packet lost meanwhile takes the count's own reading's samples: only a hand-on the follower is sure
// of makes a lost packet pay a sample back, and after a clock that changed its pace passes a whole sample,
// the packet after it is the clock's count. The held reading then stands only if the counts bear it out, and
// the measurement takes the move between the two readings (it counts as a miss from then on); a sample handed
// on and paid back moves neither the bounds nor the step, where taking the count at once would have moved the
// bounds twice by amounts that need not cancel, and the step with them.
//
// Changes of pace. The bounds a miss leaves take the positions its count allows counted from the sample
// nearest where they stood: past the whole sample the count shows (the clock went further than the step
// allows) or, where that is nearer, a sample over (the follower's counts a sample off, a lost packet's guess
// gone wrong). A clock that changes its pace by less than a sample per 1024 packets (at 48 kHz: 20 ppm at
// full speed, 163 ppm at high speed) shows it only in lone misses, each sample it gains or drops far from the
// one before. At a rate of whole samples per packet, where only a count passing a whole sample says where the
// clock stands, it may by then stand most of a sample from where the bounds put it, and the sample over is
// the nearer: read so every time, no gained sample would reach the measurement, and the step would stay where
// it was for good. So where the count right after such a miss bears out the count's own reading, it counts
// from the whole sample the count shows, unless a packet was lost since the last miss that stood and this one
// does not go as that one did, its count and its nearer reading on the same sides of the bounds (only then
// may it be that packet's guess gone wrong, showing), or a packet lost since paid back a sample the follower
// took as handed on (a sample the clock gained, taken so, makes that packet's guess a sample off the same way
// each time it comes). From the second sample gained or dropped the same way
// at the latest, each reaches the measurement running (save one whose next packet was lost and, once in a
// measurement, one the follower was sure was a sample handed on), and the step takes the new pace when the
// measurement after it ends; a measurement ends within twice its length of where it began (at most
// 2^17 packets: 16 s at high speed, 131 s at full speed), unless lost packets or a further change make it
// begin anew. Each sample so counted widens the measurement's uncertainty by a quarter sample, and so, at a rate of
// whole samples per packet, does a held reading half a sample wide or more that stands: the same gates let through near
// misses of a step a little off a clock that holds its pace (one packet in a hundred lost, and a packet is nearly
// always lost between two misses; a step off one way misses the same way each time, and the reading a sample over wins
// where the held reading is wide); counted as gained or dropped samples they move the step further off, and the misses
// with it (after a change of 12 or 15 ppm, to as far again beyond the clock). With the uncertainty the slack after such
// a measurement covers them and the next one puts the step back, while a change of pace, whose samples all go one way,
// moves the step by four times what they add. Measured against an exact device clock (its position in 2^-64 of a
// sample, from a random start) at 44.1, 48, 88.2 and 96 kHz at both speeds, a change of 2 to 20 ppm at any moment, from
// offsets up to 200 ppm, with single losses up to one packet in a hundred or runs of 1 to 64 lost (up to one packet in
// twenty): over 1,600 rows of an hour the step was within 3 ppm of the new pace at most 222 s after the change and then
// stayed within 2.5 ppm; over 1,728 rows of 25 minutes with one packet in a hundred lost, within 237 s and then 2.5
// ppm. Measured late: a clock that comes back to exactly its nominal rate at 48 or 96 kHz at full speed, where every
// count is the nominal one and only the bounds' own drift shows the step off, is followed only after 5 minutes to more
// than an hour with one packet in a hundred lost (at high speed and at 44.1 kHz within 2.5 minutes). A pace that keeps
// changing is followed a measurement or two behind: a wander of 5 ppm either way over ten minutes leaves the step about
// 9 ppm from the clock at full speed.
//
// What it cannot tell: at a rate of whole samples per packet (48 and 96 kHz) the counts say where the clock
// stands only where it passes a whole sample. A lost packet just there, while the step is not yet known
// finely enough to place it, takes the count the clock would have made without passing it; where losses
// keep falling there (one packet in ten lost, the clock 100 to 1000 ppm off), the step settles a little off,
// and a sample goes astray each time a lost packet meets the clock passing a whole sample.
//
// Fixed point: positions and steps in 1/2^32 of a sample. Limits: a measurement holds at most 2^17 packets,
// a packet moves the middle less than four samples beyond the step (two of slack, a count at most two
// samples from the bounds short of a jump, and bounds under two samples wide) and widens the uncertainty by
// less than four samples, and the step stays within 2^46 of the nominal one (no packet holds 2^13 samples), so
// neither the corrections, the uncertainty nor a measurement's packets times the step's distance from the
// nominal one reach 2^63.
//
// Any IRQL (the compaction calls it at DISPATCH_LEVEL for every packet); no allocation, no lock: one caller
// at a time (the master input stream's completions).
#pragma once

#include <winnt.h>

class DeviceClockFollower {
 public:
  // Delivered packets that only settle the bounds after a start, before they measure the clock.
  static constexpr ULONG kSettlePackets = 128;

  // A stream starts at `rate` with `intervalsPerSecond` packets a second; nothing is known of the device's
  // position yet.
  void Restart(ULONG rate, ULONG intervalsPerSecond);

  // Inline and forced (its rare cases make it larger than the compiler inlines by itself): the compaction
  // calls it for every packet.
  // A packet the device delivered with `samples` samples (1 to 65535).
  __attribute__((always_inline)) void Delivered(ULONG samples) {
    const LONGLONG whole = static_cast<LONGLONG>(samples) << 32;
    const LONGLONG low = low_ + step_ - slack_;
    const LONGLONG high = high_ + step_ + slack_;
    const LONGLONG expected = Middle() + step_;
    LONGLONG reference = whole;
    if ((owed_ | held_) == 0 && Meets(whole, low, high)) {
      // The common case stays here.
      Keep(whole, low, high);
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
  // A packet that never arrived: the samples the device sent in it, as far as the bounds tell. Out of line:
  // lost packets are rare, and the compaction's loop stays small without it.
  ULONG Lost();

  // Samples per packet in 1/2^32 of a sample, as the next lost packet would take them.
  LONGLONG StepSize() const { return step_; }

 private:
  static constexpr LONGLONG kOneSample = 1ll << 32;

  LONGLONG Middle() const { return low_ + (high_ - low_) / 2; }
  LONGLONG Width() const { return high_ - low_; }
  // Whether bounds within one sample, moved on to [low, high], meet a count of `whole`; they then keep what
  // lies within it.
  __attribute__((always_inline)) BOOLEAN Meets(LONGLONG whole, LONGLONG low, LONGLONG high) const {
    return low_ >= 0 && high_ < kOneSample && high >= whole && low < whole + kOneSample;
  }
  __attribute__((always_inline)) void Keep(LONGLONG whole, LONGLONG low, LONGLONG high) {
    low_ = low > whole ? low - whole : 0;
    high_ = high < whole + kOneSample - 1 ? high - whole : kOneSample - 1;
  }
  // The bounds moved on by a packet, [low, high] in the samples since the packet before, made relative to
  // the whole sample their middle stands on, which it answers. Bounds a sample wide say nothing of where
  // within a sample the clock stands: they become that whole sample (the counts taken so far taken as the
  // device's).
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
  // past a whole sample, a clock that went further than the step and its slack allow, a device whose count
  // stepped aside, or the packet after one that did. Answers whether the packet measures the clock, with
  // the whole sample the bounds now stand on.
  BOOLEAN Resolve(LONGLONG whole, LONGLONG low, LONGLONG high, LONGLONG* reference);
  // A delivered packet while a lone miss's own reading is held aside: whichever reading the count meets
  // alone stands.
  BOOLEAN Weigh(LONGLONG whole, LONGLONG low, LONGLONG high, LONGLONG* reference);
  // A delivered count that the bounds, and any sample owed, do not meet.
  BOOLEAN Missed(LONGLONG whole, LONGLONG low, LONGLONG high, LONGLONG* reference);
  // A miss that stood (the clock's own count, not a sample handed on): the way its reading went, and the side
  // of the bounds its count lay on (+1: above).
  void Stood(LONG direction, LONG side);
  // A delivered packet two or more samples from any count the bounds allow.
  void Jumped();
  void StartMeasurement();
  void EndMeasurement();

  LONGLONG nominalStep_ = 0;
  LONGLONG step_ = 0;
  // How far the step may be off, per packet, and what the last measurement left of it.
  LONGLONG slack_ = 0;
  LONGLONG measuredSlack_ = 0;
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
  // Where in the current measurement the last miss came (0 once one begins), and which way it went (+1: the
  // clock ahead of the bounds; 0: none since the last measurement ended).
  ULONG missedAt_ = 0;
  LONG missDirection_ = 0;
  // Which way the last miss that stood went and which side of the bounds its count lay on, whatever
  // measurement it came in (0: none since the start), whether a packet was lost since, and whether one paid
  // back a sample taken as handed on.
  LONG lastDirection_ = 0;
  LONG lastSide_ = 0;
  BOOLEAN lostSince_ = FALSE;
  BOOLEAN paidSince_ = FALSE;
  // Samples the device sent beyond its clock's count in the packet before (-1 or 1), to come back in this one,
  // and whether a count a sample off may still be taken as such (not once one failed to come back, until the
  // next measurement ends).
  LONG owed_ = 0;
  BOOLEAN handingOn_ = TRUE;
  // A lone miss a sample off, read as a sample handed on while the count's own reading waits here (1; 2
  // once a measurement began since): its bounds relative to the samples it counts from, which lie
  // `heldShift_` past the follower's (and `heldPace_` more where the count right after the miss bears it
  // out), the miss's direction and side, and the packets it may still wait.
  LONG held_ = 0;
  LONGLONG heldLow_ = 0;
  LONGLONG heldHigh_ = 0;
  LONGLONG heldShift_ = 0;
  LONGLONG heldPace_ = 0;
  BOOLEAN heldWide_ = FALSE;  // whole samples per packet, and the held reading half a sample wide or more
  LONG heldDirection_ = 0;
  LONG heldSide_ = 0;
  ULONG heldLeft_ = 0;
};
