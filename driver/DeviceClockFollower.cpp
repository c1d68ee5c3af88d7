#include "DeviceClockFollower.h"

namespace {

// The first measurement and the longest: each is twice the one before, so the step gets finer as the
// bounds close on the device's position, and the longest still follows a clock that changes its pace
// (8 s at high speed, 65 s at full speed).
constexpr ULONG kFirstMeasurement = 128;
constexpr ULONG kLongestMeasurement = 1u << 16;
// A clock found off the step by more than its slack: the slack doubles each time (where no measurement has
// given one yet, it becomes the nominal step over 2^12, 244 ppm), up to two samples a packet. A clock further
// off its nominal rate than a quarter sample a packet (96 kHz at full speed 0.3 % off) is still followed
// through bounds that then hold every position of each count, until a measurement gives its step; a measured
// clock's slack (a small part of a ppm) grows only as far as a change of its pace needs.
constexpr ULONG kFirstSlackShift = 12;
constexpr LONGLONG kLargestSlack = 2ll << 32;
// A count one sample from where the bounds put the clock is taken as a sample handed on only where they put
// it at least an eighth of a sample inside a whole sample, and once measurements are this long: before,
// a miss is far more likely a clock not yet measured.
constexpr LONGLONG kHandedOnMargin = (1ll << 32) / 8;
constexpr ULONG kHandedOnMeasurement = 2048;
// Misses the same way within this many packets of each other in one measurement are a clock off its step.
constexpr ULONG kDriftPackets = 1024;

}  // namespace

void DeviceClockFollower::Restart(ULONG rate, ULONG intervalsPerSecond) {
  nominalStep_ =
      static_cast<LONGLONG>((static_cast<ULONGLONG>(rate) << 32) / (intervalsPerSecond == 0 ? 1 : intervalsPerSecond));
  step_ = nominalStep_;
  slack_ = 0;
  measuredSlack_ = 0;
  low_ = 0;
  high_ = kOneSample - 1;
  settling_ = kSettlePackets;
  measurement_ = kFirstMeasurement;
  sinceLast_ = 0;
  owed_ = 0;
  handingOn_ = TRUE;
  held_ = 0;
  missDirection_ = 0;
  lastDirection_ = 0;
  lastSide_ = 0;
  lostSince_ = FALSE;
  paidSince_ = FALSE;
  StartMeasurement();
}

ULONG DeviceClockFollower::Lost() {
  const LONGLONG expected = Middle() + step_;
  const LONGLONG whole = Refer(low_ + step_ - slack_, high_ + step_ + slack_);
  if (settling_ == 0) {
    const LONGLONG guessed = whole + Middle() - expected;
    uncertainty_ += guessed < 0 ? -guessed : guessed;
    // A measurement that reached twice its length among lost packets cannot end where the bounds are
    // narrow: it begins anew.
    if (measured_ >= 2 * measurement_) StartMeasurement();
    ++measured_;
    ++sinceLast_;
  }
  // A sample the device handed on (or took back) in the packet before is settled in this one.
  LONGLONG samples = (whole >> 32) - owed_;
  if (held_ == 0 && owed_ != 0) paidSince_ = TRUE;
  if (held_ != 0) {
    // The reading held aside moves on by the step too.
    const LONGLONG mainLow = low_;
    const LONGLONG mainHigh = high_;
    const LONGLONG heldWhole = Refer(heldLow_ + step_ - slack_, heldHigh_ + step_ + slack_);
    heldShift_ += heldWhole - whole;
    heldLow_ = low_;
    heldHigh_ = high_;
    low_ = mainLow;
    high_ = mainHigh;
    // Only a hand-on the follower is sure of makes a lost packet pay a sample back: a lone miss still
    // undecided is as likely the clock's own sample (near a whole sample nothing told them apart), and a
    // lost packet gives nothing to decide on. It takes the count's own reading's samples; both readings
    // go on, and the counts after it decide between them as before.
    if (owed_ != 0) samples = heldWhole >> 32;
    if (--heldLeft_ == 0) held_ = 0;
  }
  owed_ = 0;
  lostSince_ = TRUE;
  return samples > 0 ? static_cast<ULONG>(samples) : 0;
}

BOOLEAN DeviceClockFollower::Resolve(LONGLONG whole, LONGLONG low, LONGLONG high, LONGLONG* reference) {
  if (held_ != 0) return Weigh(whole, low, high, reference);
  if (owed_ != 0) {
    // The packet after one that handed a sample on (or took one back): taken as the clock gives it where
    // that settles the sample.
    const LONGLONG settled = whole + (static_cast<LONGLONG>(owed_) << 32);
    owed_ = 0;
    if (Meets(settled, low, high)) {
      Keep(settled, low, high);
      *reference = settled;
      return TRUE;
    }
    // Not settled: the count before was more likely a clock that changed its pace, and until the next
    // measurement ends a count a sample off is taken as that.
    handingOn_ = FALSE;
    if (Meets(whole, low, high)) {
      Keep(whole, low, high);
      return TRUE;
    }
  }
  return Missed(whole, low, high, reference);
}

BOOLEAN DeviceClockFollower::Weigh(LONGLONG whole, LONGLONG low, LONGLONG high, LONGLONG* reference) {
  const LONGLONG heldLow = heldLow_ + step_ - slack_;
  const LONGLONG heldHigh = heldHigh_ + step_ + slack_;
  const BOOLEAN heldMeets = heldHigh >= whole && heldLow < whole + kOneSample;
  const LONGLONG taken = whole + (static_cast<LONGLONG>(owed_) << 32);
  const BOOLEAN next = owed_ != 0;
  owed_ = 0;
  if (Meets(taken, low, high)) {
    Keep(taken, low, high);
    *reference = taken;
    if (heldMeets && --heldLeft_ != 0) {
      // Both readings still agree with the counts: the one held aside moves on with this count.
      heldLow_ = heldLow > whole ? heldLow - whole : 0;
      heldHigh_ = heldHigh < whole + kOneSample - 1 ? heldHigh - whole : kOneSample - 1;
      heldShift_ += whole - taken;
    } else {
      // A sample handed on and paid back (or nothing told the readings apart for long): the clock stood
      // where the bounds put it all along.
      held_ = 0;
    }
    return TRUE;
  }
  const BOOLEAN restarted = held_ > 1;
  held_ = 0;
  if (!heldMeets) return Missed(whole, low, high, reference);
  // The count the bounds missed was the clock's own: its reading stands, and the miss counts as one for
  // telling a clock off its step. The measurement takes the move from the one reading to the other (the
  // samples they count from differ by the shift); one that began on the wrong reading begins anew.
  Keep(whole, heldLow, heldHigh);
  Stood(heldDirection_, heldSide_);
  // At a rate of whole samples per packet a reading half a sample wide or more was a choice between
  // readings a sample apart, as a lost packet's count is: on a step a little off a clock that holds its
  // pace, the sample over wins it at each whole sample the clock passes, and the next count bears it out.
  // Counted with nothing to widen the slack, those whole samples drove the step further off each
  // measurement. Elsewhere the pattern of counts places the clock, and no such choice is made.
  if (heldWide_) uncertainty_ += kOneSample / 4;
  if (restarted) {
    StartMeasurement();
    return FALSE;
  }
  if (next && heldPace_ != 0) {
    // Counting the sample is a guess between two readings a sample apart, as a lost packet's count is, and
    // the measurement's uncertainty grows for it. On a clock that holds its pace, a step a little off it
    // misses the same way at every whole sample the clock passes; counted as samples gained or dropped with
    // nothing to widen the slack, those misses drove the step further off each measurement, and the misses
    // came more often. A change of pace gains or drops its samples all one way, four times what they add.
    uncertainty_ += kOneSample / 4;
    *reference = whole + heldShift_ + heldPace_;
    return TRUE;
  }
  *reference = whole + heldShift_;
  return TRUE;
}

BOOLEAN DeviceClockFollower::Missed(LONGLONG whole, LONGLONG low, LONGLONG high, LONGLONG* reference) {
  // Where the device may stand after this packet if, before it, it stood `part` whole samples past where the
  // bounds count from: that sample's positions moved by the step, within this packet's count. After lost
  // packets the bounds may reach into the sample below or above (the device sent a sample fewer or more
  // than the follower took), and a clock off its step may stand just outside them: the samples on either
  // side are asked too.
  LONGLONG keptLow = 0;
  LONGLONG keptHigh = -1;
  LONGLONG nearLow = 0;
  LONGLONG nearHigh = -1;
  LONGLONG nearMiss = 0;
  BOOLEAN counted = FALSE;
  const LONGLONG first = (low_ & ~(kOneSample - 1)) - kOneSample;
  const LONGLONG last = (high_ & ~(kOneSample - 1)) + kOneSample;
  for (LONGLONG part = first; part <= last; part += kOneSample) {
    const LONGLONG top = part + kOneSample - 1;
    const LONGLONG bottomCount = whole + part;
    const LONGLONG topCount = bottomCount + kOneSample - 1;
    // The bounds' own positions in this sample, moved by the step.
    if (low_ <= top && high_ >= part) {
      const LONGLONG from = (low_ > part ? low_ : part) + step_ - slack_;
      const LONGLONG to = (high_ < top ? high_ : top) + step_ + slack_;
      if (to >= bottomCount && from <= topCount) {
        const LONGLONG keepFrom = from > bottomCount ? from : bottomCount;
        const LONGLONG keepTo = to < topCount ? to : topCount;
        if (keptLow > keptHigh || keepFrom < keptLow) keptLow = keepFrom;
        if (keptLow > keptHigh || keepTo > keptHigh) keptHigh = keepTo;
        if (part == 0) counted = TRUE;
        continue;
      }
    }
    // All of the sample's positions that give this count, and how far the bounds are from them.
    const LONGLONG moved = part + step_ - slack_;
    const LONGLONG movedTop = top + step_ + slack_;
    const LONGLONG from = moved > bottomCount ? moved : bottomCount;
    const LONGLONG to = movedTop < topCount ? movedTop : topCount;
    if (from > to) continue;
    const LONGLONG miss = high < from ? from - high : low > to ? low - to : 0;
    if (nearLow > nearHigh || miss < nearMiss) {
      nearLow = from;
      nearHigh = to;
      nearMiss = miss;
    }
  }
  // Kept only by taking the follower's counts for a sample off, and then within the slack of a whole sample:
  // more likely a clock further off the step than the slack allows. Taken as a count gone wrong, every
  // whole sample such a clock passes (at a rate of whole samples per packet, the only times the bounds
  // close) would hide its pace for good.
  if (keptLow <= keptHigh && !counted && keptHigh - keptLow <= 2 * slack_) {
    nearLow = keptLow;
    nearHigh = keptHigh;
  } else if (keptLow <= keptHigh) {
    *reference = Refer(keptLow, keptHigh);
    return TRUE;
  }
  if (nearLow > nearHigh) {
    // No position moved by the step gives this count: either the clock jumped, or at a rate of whole samples
    // per packet it is off the step by more than the slack, and then it stands anywhere in the count.
    if (low >= whole + 2 * kOneSample || high < whole - kOneSample) {
      Jumped();
      return FALSE;
    }
    nearLow = whole;
    nearHigh = whole + kOneSample - 1;
  }
  const LONGLONG clock = low & ~(kOneSample - 1);
  if (handingOn_ && settling_ == 0 && measurement_ >= kHandedOnMeasurement && (high & ~(kOneSample - 1)) == clock &&
      low - clock >= kHandedOnMargin && clock + kOneSample - high >= kHandedOnMargin &&
      (whole == clock + kOneSample || whole == clock - kOneSample)) {
    // A sample handed on to the next packet, or taken back from it: the clock stands where the bounds put
    // it, and the measurement goes on.
    owed_ = whole > clock ? 1 : -1;
    *reference = Refer(low, high);
    return TRUE;
  }
  // The clock went further than the step and its slack allow, or the device's count stepped aside: the
  // bounds were too narrow, so they take all the positions this count leaves.
  const LONG direction = high < nearLow ? 1 : -1;
  const LONG side = whole > high ? 1 : -1;
  const BOOLEAN drifting = direction == missDirection_ && measured_ - missedAt_ < kDriftPackets;
  *reference = Refer(nearLow, nearHigh);
  if (drifting || measuredSlack_ == 0) {
    // A clock off its step: the slack grows, and a measurement begins anew (the one running counted on
    // bounds that did not hold).
    slack_ = slack_ != 0 ? 2 * slack_ : nominalStep_ >> kFirstSlackShift;
    if (slack_ > kLargestSlack) slack_ = kLargestSlack;
    if (settling_ == 0) StartMeasurement();
    Stood(direction, side);
    return FALSE;
  }
  // A lone miss: tolerance widens, and the measurement, which reads the clock where the bounds stand at
  // its ends, goes on.
  if (slack_ < 2 * measuredSlack_) slack_ = 2 * measuredSlack_ < kLargestSlack ? 2 * measuredSlack_ : kLargestSlack;
  const LONGLONG top = high & ~(kOneSample - 1);
  if (whole == top + kOneSample || whole == clock - kOneSample) {
    // A count one sample past every count the bounds allow is as likely a sample handed on (near a whole
    // sample, or before the clock is measured finely, nothing tells the two apart): the clock stands where
    // the bounds put it within the count next to this one, owing the sample, and the count's own reading
    // is held aside until a later count meets only one of them. Taken at once, a sample paid back would
    // move the bounds back by another amount than they moved, and the measurement would carry the
    // difference into the step.
    heldWide_ = (nominalStep_ & (kOneSample - 1)) == 0 && high_ - low_ >= kOneSample / 2;
    heldLow_ = low_;
    heldHigh_ = high_;
    const LONGLONG own = *reference;
    *reference = whole > top ? top : clock;
    Keep(*reference, low, high);
    heldShift_ = own - *reference;
    // The own reading's positions within a sample are the same whichever sample it counts from. Where the
    // count right after it bears it out, it counts from the count itself (the clock passed the whole sample
    // it shows) unless the nearer sample may be a lost packet's guess gone wrong, or a lost packet's payback
    // of a sample taken as handed on: read that way every time, a clock that changed its pace would never
    // show it to the measurement.
    heldPace_ = !paidSince_ && ((side == lastSide_ && direction == lastDirection_) || !lostSince_) ? whole - own : 0;
    heldDirection_ = direction;
    heldSide_ = side;
    heldLeft_ = kDriftPackets;
    held_ = 1;
    owed_ = whole > top ? 1 : -1;
    return TRUE;
  }
  Stood(direction, side);
  return TRUE;
}

void DeviceClockFollower::Stood(LONG direction, LONG side) {
  missDirection_ = direction;
  missedAt_ = measured_;
  lastDirection_ = direction;
  lastSide_ = side;
  lostSince_ = FALSE;
  paidSince_ = FALSE;
}

void DeviceClockFollower::Jumped() {
  // A clock that jumped for a moment: where it stands now is unknown, and the packet is no measure of its
  // pace (the measurement leaves it out, and may be off by half a sample more for the jump, however many
  // packets it lasts).
  if (low_ != 0 || high_ != kOneSample - 1) uncertainty_ += kOneSample / 2;
  low_ = 0;
  high_ = kOneSample - 1;
}

void DeviceClockFollower::StartMeasurement() {
  if (held_ != 0) held_ = 2;
  corrections_ = 0;
  startWidth_ = Width();
  uncertainty_ = startWidth_ / 2;
  measured_ = 0;
  missedAt_ = 0;
}

void DeviceClockFollower::EndMeasurement() {
  // The measurement is off by how far the middles at its start and end may be from the device's position.
  const LONGLONG uncertainty = uncertainty_ + Width() / 2;
  // The device's clock over the measurement, against the nominal rate, in all.
  const LONGLONG offNominal = corrections_ + static_cast<LONGLONG>(measured_) * (step_ - nominalStep_);
  if (offNominal <= uncertainty && offNominal >= -uncertainty) {
    // The nominal step stands, with a slack that reaches every step the measurement allows: a clock just off
    // it agrees with it over one measurement and not over the next, longer one.
    step_ = nominalStep_;
    slack_ = ((offNominal < 0 ? -offNominal : offNominal) + uncertainty) / static_cast<LONGLONG>(measured_) + 1;
  } else {
    step_ += corrections_ / static_cast<LONGLONG>(measured_);
    slack_ = uncertainty / static_cast<LONGLONG>(measured_) + 1;
  }
  if (slack_ > kLargestSlack) slack_ = kLargestSlack;
  measuredSlack_ = slack_;
  handingOn_ = TRUE;
  // A miss pairs with one before only within the measurement it came in (or one that began anew on it).
  missDirection_ = 0;
  StartMeasurement();
  if (measurement_ < kLongestMeasurement) measurement_ *= 2;
  sinceLast_ = 0;
}
