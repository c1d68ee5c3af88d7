// The follower against the emulated interface's own sample clock: a device's packets delivered for a while,
// then a run of them lost, wherever the device's pattern then stands, or packets lost here and there or in
// runs over a minute, also from a device that now and then hands a sample on to the next packet. What the
// follower gives the lost packets must add up to what the device sent in them.
#include <DeviceClockFollower.h>
#include <gtest/gtest.h>
#include <hardware/SampleClock.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

struct Clock {
  ULONG rate;
  ULONG intervalsPerSecond;
  int32_t driftPpm;
};

// The device's clock with its pattern at the `phase`-th of the places where it may stand when its stream
// starts.
hw::SampleClock DeviceAt(const Clock& c, ULONG phase) {
  hw::SampleClock device;
  device.Configure(c.rate, c.intervalsPerSecond);
  device.SetDriftPpm(c.driftPpm);
  for (ULONG i = 0; i < phase * 37; ++i) device.NextInterval();
  return device;
}

// The follower's samples for `lost` packets after `delivered` ones, less the device's, for each of `phases`
// places where the device's pattern may stand when its stream starts; answers the places where they differ.
std::vector<ULONG> PhasesOff(const Clock& c, ULONG delivered, ULONG lost, ULONG phases) {
  std::vector<ULONG> off;
  for (ULONG phase = 0; phase < phases; ++phase) {
    hw::SampleClock device = DeviceAt(c, phase);
    DeviceClockFollower follower;
    follower.Restart(c.rate, c.intervalsPerSecond);
    for (ULONG i = 0; i < delivered; ++i) follower.Delivered(device.NextInterval());
    LONGLONG difference = 0;
    for (ULONG i = 0; i < lost; ++i) difference += LONGLONG(follower.Lost()) - LONGLONG(device.NextInterval());
    if (difference != 0) off.push_back(phase);
  }
  return off;
}

// A follower fed one device's packets from the start of its stream, some of them lost: what it gave the lost
// ones less what the device sent in them, and how many there were.
struct Fed {
  Fed(const Clock& c, ULONG phase) : device(DeviceAt(c, phase)) { follower.Restart(c.rate, c.intervalsPerSecond); }
  void Packet(LONGLONG sent, bool isLost) {
    if (isLost) {
      difference += LONGLONG(follower.Lost()) - sent;
      ++lost;
    } else {
      follower.Delivered(ULONG(sent));
    }
  }
  hw::SampleClock device;
  DeviceClockFollower follower;
  LONGLONG difference = 0;
  ULONG lost = 0;
};

// Whether a packet falls in a run of 1 to 64 lost ones, a run beginning at a packet where it `may` with a
// chance of one in `oneIn`; `left` is what remains of the run.
bool InLostRun(std::mt19937& random, ULONG* left, bool may, ULONG oneIn) {
  if (*left == 0 && may && random() % oneIn == 0) *left = 1 + random() % 64;
  if (*left == 0) return false;
  --*left;
  return true;
}

// A device's clock exactly as the bus sees it: its position in 2^-64 of a sample, from a random place within
// a sample, moved on by its pace each packet; a packet carries the whole samples the position passed.
class ExactClock {
 public:
  ExactClock(ULONG rate, ULONG intervalsPerSecond, uint64_t start)
      : rate_(rate), intervalsPerSecond_(intervalsPerSecond), position_(start) {
    SetPpm(0);
  }
  void SetPpm(int32_t ppm) {
    const uint64_t numerator = uint64_t(rate_) * uint64_t(1000000 + ppm);
    const uint64_t denominator = uint64_t(intervalsPerSecond_) * 1000000;
    whole_ = ULONG(numerator / denominator);
    fraction_ = uint64_t((static_cast<unsigned __int128>(numerator % denominator) << 64) / denominator);
  }
  ULONG Next() {
    const uint64_t before = position_;
    position_ += fraction_;
    return whole_ + (position_ < before ? 1 : 0);
  }

 private:
  ULONG rate_;
  ULONG intervalsPerSecond_;
  uint64_t position_;
  ULONG whole_ = 0;
  uint64_t fraction_ = 0;
};

std::string Describe(const Clock& c, ULONG lost) {
  return testing::PrintToString(c.rate) + " Hz at " + testing::PrintToString(c.intervalsPerSecond) +
         " packets a second, " + testing::PrintToString(c.driftPpm) + " ppm: " + testing::PrintToString(lost) + " lost";
}

// At the nominal rate the device's clock stands on a grid of positions that the bounds reach exactly, so
// once they have seen a turn or two of the pattern every lost run takes exactly the device's samples. 48 and
// 96 kHz are whole samples a packet.
TEST(DeviceClockFollower, AtTheNominalRateALostRunTakesTheDevicesSamples) {
  const Clock clocks[] = {
      {44100, 8000, 0}, {88200, 8000, 0}, {44100, 1000, 0}, {88200, 1000, 0}, {48000, 8000, 0}, {96000, 1000, 0},
  };
  for (const Clock& c : clocks) {
    for (ULONG lost : {1u, 16u, 400u, 1000u}) {
      EXPECT_EQ(PhasesOff(c, 200, lost, 80), std::vector<ULONG>{}) << Describe(c, lost);
    }
  }
}

// A clock off the nominal rate (the device's crystal against the bus's) is measured from how far it moves
// the bounds, and once measured it costs no sample either: 20 to 300 ppm, also where the packets are
// nearly whole samples and a sample more or less comes only every few thousand packets, and clocks further
// off than a quarter sample a packet that the endpoints still carry (full speed: 96 kHz and 88.2 kHz
// 0.3-0.4 % off, 44.1 kHz 0.8 % and 2.5 % off; high speed: 44.1 kHz 6 % off).
TEST(DeviceClockFollower, AClockOffTheNominalRateIsMeasured) {
  const Clock clocks[] = {
      {44100, 8000, 300},  {44100, 8000, -300}, {88200, 8000, -50},   {48000, 8000, 300},   {96000, 8000, -20},
      {44100, 1000, 300},  {88200, 1000, -300}, {48000, 1000, -300},  {96000, 1000, 4000},  {96000, 1000, -4000},
      {88200, 1000, 3000}, {44100, 1000, 8000}, {44100, 1000, -8000}, {44100, 1000, 25000}, {44100, 8000, 60000},
  };
  for (const Clock& c : clocks) {
    for (ULONG lost : {1u, 16u, 400u}) {
      EXPECT_EQ(PhasesOff(c, 32000, lost, 30), std::vector<ULONG>{}) << Describe(c, lost);
    }
  }
}

// Over a minute, what the follower gives lost packets adds up to what the device sent in them, but for the
// few samples that packets lost while the clock is still being measured may cost: packets lost here and
// there from shortly after the start, at clocks off the nominal rate (the device's crystal 100 or 300 ppm
// off), and runs of 16 lost every 2000 packets from a device whose packets now and then hand one sample on
// to the next (a 4 and a 7 where its clock makes a 5 and a 6, about once in 10,000 packets: its samples
// against the bus's frame start), its total unchanged.
TEST(DeviceClockFollower, LostPacketsTakeTheDevicesSamples) {
  struct Row {
    Clock clock;
    double lost;         // each packet's chance; 0: runs of 16 every 2000 packets from 5 s on
    ULONG handsOnOneIn;  // 0: never
  };
  const Row rows[] = {
      {{44100, 8000, -100}, 0.05, 0}, {{44100, 8000, 300}, 0.2, 0},   {{48000, 8000, 100}, 0.1, 0},
      {{44100, 1000, -300}, 0.1, 0},  {{48000, 1000, 300}, 0.1, 0},   {{44100, 8000, 0}, 0.1, 0},
      {{44100, 8000, 0}, 0, 10000},   {{44100, 8000, 100}, 0, 10000}, {{88200, 8000, 0}, 0, 10000},
  };
  for (const Row& row : rows) {
    const Clock& c = row.clock;
    for (ULONG phase = 0; phase < 5; ++phase) {
      Fed fed(c, phase);
      std::mt19937 losses(phase + 1);
      std::bernoulli_distribution lose(row.lost);
      std::mt19937 handing(phase + 99);
      ULONG handedOn = 0;
      for (ULONG i = 0; i < 60 * c.intervalsPerSecond; ++i) {
        ULONG sent = fed.device.NextInterval() + handedOn;
        handedOn = 0;
        if (row.handsOnOneIn != 0 && handing() % row.handsOnOneIn == 0) {
          --sent;
          handedOn = 1;
        }
        fed.Packet(sent, row.lost != 0 ? i >= c.intervalsPerSecond / 10 && lose(losses)
                                       : i >= 5 * c.intervalsPerSecond && i % 2000 >= 1984);
      }
      EXPECT_LE(std::abs(fed.difference), 16)
          << Describe(c, fed.lost) << (row.lost != 0 ? " here and there" : " in runs")
          << (row.handsOnOneIn != 0 ? ", samples handed on" : "") << ", phase " << phase << ": " << fed.difference;
    }
  }
}

// A clock that jumps for a moment (a millisecond of 9 and 10 samples where 5 and 6 belong) is no measure
// of its pace: the follower finds the device's position again and the runs lost after it cost no sample.
TEST(DeviceClockFollower, AClockThatJumpsForAMomentIsFoundAgain) {
  for (ULONG phase = 0; phase < 30; ++phase) {
    SCOPED_TRACE(phase);
    hw::SampleClock device;
    device.Configure(44100, 8000);
    for (ULONG i = 0; i < phase * 37; ++i) device.NextInterval();
    DeviceClockFollower follower;
    follower.Restart(44100, 8000);
    for (ULONG i = 0; i < 1000; ++i) follower.Delivered(device.NextInterval());
    device.SetDriftPpm(800000);
    for (ULONG i = 0; i < 8; ++i) follower.Delivered(device.NextInterval());
    device.SetDriftPpm(0);
    for (ULONG i = 0; i < 400; ++i) follower.Delivered(device.NextInterval());
    LONGLONG difference = 0;
    for (ULONG i = 0; i < 16; ++i) difference += LONGLONG(follower.Lost()) - LONGLONG(device.NextInterval());
    EXPECT_EQ(difference, 0);
    EXPECT_EQ(follower.StepSize(), (44100ll << 32) / 8000) << "the step stays the nominal rate's";
  }
}

// A device that now and then hands a sample on to the next packet or takes one back (its total unchanged),
// over minutes, with runs of 1 to 64 lost packets at random: each sample handed on is paid back by the
// next count, so none may move the follower's step or where it puts the clock, whatever its measurement is
// doing when it comes, and the lost runs still take the device's samples however long the stream runs.
TEST(DeviceClockFollower, SamplesHandedOnOverMinutesLeaveLostRunsExact) {
  struct Row {
    Clock clock;
    ULONG handsOnOneIn;
    ULONG seconds;
  };
  const Row rows[] = {
      {{88200, 8000, 0}, 5000, 600},
      {{44100, 8000, 0}, 2000, 300},
      {{44100, 1000, 0}, 1000, 600},
  };
  for (const Row& row : rows) {
    const Clock& c = row.clock;
    for (ULONG phase = 0; phase < 2; ++phase) {
      Fed fed(c, phase);
      std::mt19937 random(phase + 7);
      LONGLONG handedOn = 0;
      ULONG runLeft = 0;
      for (ULONG i = 0; i < row.seconds * c.intervalsPerSecond; ++i) {
        LONGLONG sent = fed.device.NextInterval() + handedOn;
        handedOn = 0;
        if (random() % row.handsOnOneIn == 0) {
          handedOn = random() % 2 == 0 ? 1 : -1;
          sent -= handedOn;
        }
        fed.Packet(sent, InLostRun(random, &runLeft, i >= c.intervalsPerSecond, 20000));
      }
      EXPECT_LE(std::abs(fed.difference), 2)
          << Describe(c, fed.lost) << " in runs, one in " << row.handsOnOneIn << " handed on, " << row.seconds
          << " s, phase " << phase << ": " << fed.difference;
    }
  }
}

// A clock measured at its nominal rate that then changes its pace (48 and 96 kHz at high speed, by 20 to
// 150 ppm): it now gains or drops a sample every few thousand packets, each a count one sample off the
// bounds and no sample handed on. Losing the packet right after each such count must still cost nothing.
TEST(DeviceClockFollower, ThePacketAfterAClocksOwnGainedOrDroppedSampleIsLostExactly) {
  const struct {
    ULONG rate;
    int32_t to;
  } rows[] = {{48000, 50}, {48000, -150}, {96000, 20}};
  for (const auto& row : rows) {
    for (ULONG phase = 0; phase < 3; ++phase) {
      Fed fed({row.rate, 8000, 0}, phase);
      const ULONG nominal = row.rate / 8000;
      bool loseNext = false;
      for (ULONG i = 0; i < 30 * 8000; ++i) {
        if (i == 5 * 8000) fed.device.SetDriftPpm(row.to);
        const ULONG sent = fed.device.NextInterval();
        fed.Packet(sent, loseNext);
        loseNext = !loseNext && i > 5 * 8000 && sent != nominal;
      }
      EXPECT_LE(std::abs(fed.difference), 1) << row.rate << " Hz, 0 to " << row.to << " ppm, phase " << phase << ", "
                                             << fed.lost << " lost: " << fed.difference;
    }
  }
}

// A clock measured off its nominal rate that then speeds up or slows down by less than a sample per 1024
// packets, while the packet right after each sample it gains or drops is lost: once the step has had a few
// minutes to take the new pace, it stands there and those lost packets cost nothing.
TEST(DeviceClockFollower, AClockMeasuredOffItsRateThatChangesPaceWhileThePacketAfterEachGainIsLost) {
  const struct {
    Clock clock;
    int32_t to;
  } rows[] = {{{48000, 1000, 20}, 35}, {{48000, 1000, -20}, -35}, {{48000, 8000, 20}, 35}, {{96000, 8000, 100}, 115}};
  for (const auto& row : rows) {
    const Clock& c = row.clock;
    Fed fed(c, 0);
    const ULONG nominal = c.rate / c.intervalsPerSecond;
    bool loseNext = false;
    LONGLONG before = 0;
    for (ULONG i = 0; i < 600 * c.intervalsPerSecond; ++i) {
      if (i == 60 * c.intervalsPerSecond) fed.device.SetDriftPpm(row.to);
      if (i == 480 * c.intervalsPerSecond) before = fed.difference;
      const ULONG sent = fed.device.NextInterval();
      fed.Packet(sent, loseNext);
      loseNext = !loseNext && i >= 60 * c.intervalsPerSecond && sent != nominal;
    }
    const double step = double(fed.follower.StepSize()) / 4294967296.0;
    const double trailingPpm = (double(c.rate) * (1 + row.to / 1e6) / c.intervalsPerSecond - step) / step * 1e6;
    const std::string what = Describe(c, fed.lost) + ", then " + testing::PrintToString(row.to) + " ppm";
    EXPECT_EQ(fed.difference - before, 0)
        << what << ": the last two minutes' lost packets cost " << fed.difference - before;
    EXPECT_LE(std::abs(trailingPpm), 1) << what << ": the step trails the clock by " << trailingPpm << " ppm";
  }
}

// A clock measured at one pace that then changes it by less than a sample per 1024 packets, so that each
// sample it gains or drops against the bounds comes alone: a crystal warming up or cooling down, in one step
// after the first minute or a ppm at a time, while runs of 1 to 64 packets are lost every four seconds or so
// for 20 minutes. The step must take the new pace within a few minutes, and the lost runs the device's
// samples.
TEST(DeviceClockFollower, AClockThatChangesItsPaceByLessThanASamplePer1024PacketsIsMeasured) {
  struct Row {
    Clock clock;  // its pace over the first minute
    int32_t to;
    ULONG secondsPerPpm;  // 0: the whole change at once
  };
  const Row rows[] = {
      {{48000, 1000, 0}, 20, 0},  {{96000, 8000, 0}, 60, 0},  {{48000, 8000, 30}, -60, 0},
      {{48000, 1000, 0}, 5, 240}, {{96000, 8000, 0}, 40, 30},
  };
  for (const Row& row : rows) {
    const Clock& c = row.clock;
    for (ULONG phase = 0; phase < 2; ++phase) {
      Fed fed(c, phase);
      std::mt19937 random(phase + 11);
      int32_t ppm = c.driftPpm;
      ULONG runLeft = 0;
      for (ULONG i = 0; i < 20 * 60 * c.intervalsPerSecond; ++i) {
        const ULONG second = i / c.intervalsPerSecond;
        if (i % c.intervalsPerSecond == 0 && second >= 60 && ppm != row.to &&
            (row.secondsPerPpm == 0 || (second - 60) % row.secondsPerPpm == 0)) {
          ppm = row.secondsPerPpm == 0 ? row.to : ppm + (row.to > ppm ? 1 : -1);
          fed.device.SetDriftPpm(ppm);
        }
        const ULONG sent = fed.device.NextInterval();
        fed.Packet(sent, InLostRun(random, &runLeft, second >= 60, 4 * c.intervalsPerSecond));
      }
      const double step = double(fed.follower.StepSize()) / 4294967296.0;
      const double trailingPpm = (double(c.rate) * (1 + ppm / 1e6) / c.intervalsPerSecond - step) / step * 1e6;
      const std::string what = Describe(c, fed.lost) + " in runs, then " + testing::PrintToString(row.to) + " ppm" +
                               (row.secondsPerPpm != 0 ? " a ppm at a time" : "") + ", phase " +
                               testing::PrintToString(phase);
      EXPECT_LE(std::abs(fed.difference), 2) << what << ": " << fed.difference;
      EXPECT_LE(std::abs(trailingPpm), 1) << what << ": the step trails the clock by " << trailingPpm << " ppm";
    }
  }
}

// A crystal that warms up or cools down at any moment and then holds its new pace, while one packet in a
// hundred is lost here and there: within five minutes the step has the new pace, and from then on it stays
// within 3 ppm of it. At 48 and 96 kHz at full speed the clock gains or drops a lone sample every one to three
// seconds, and only where it does do the counts say where it stands.
TEST(DeviceClockFollower, AChangeOfPaceAtAnyMomentIsMeasuredWithinFiveMinutesAndThenKept) {
  struct Row {
    ULONG rate;
    ULONG intervalsPerSecond;
    int32_t to;         // ppm, from the nominal rate
    ULONG changeAt;     // seconds
    ULONG seconds;      // the whole run
  };
  const Row rows[] = {
      {48000, 1000, -15, 120, 1500}, {48000, 1000, 8, 37, 1500},  {48000, 1000, 8, 333, 1500},
      {48000, 1000, -6, 250, 1500},  {96000, 1000, 4, 37, 1500},  {96000, 1000, -12, 180, 1500},
      {44100, 1000, -15, 90, 600},   {88200, 1000, 8, 200, 600},  {48000, 8000, -15, 75, 450},
      {96000, 8000, 8, 20, 400},     {44100, 8000, -6, 150, 500}, {88200, 8000, 12, 45, 400},
  };
  for (const Row& row : rows) {
    for (uint64_t seed = 1; seed <= 3; ++seed) {
      std::mt19937_64 random(seed * 7919 + row.rate + row.changeAt);
      ExactClock device(row.rate, row.intervalsPerSecond, random());
      DeviceClockFollower follower;
      follower.Restart(row.rate, row.intervalsPerSecond);
      const double pace = double(row.rate) * (1 + row.to / 1e6) / row.intervalsPerSecond;
      double worstPpm = 0;
      ULONG worstAt = 0;
      for (ULONG i = 0; i < row.seconds * row.intervalsPerSecond; ++i) {
        if (i == row.changeAt * row.intervalsPerSecond) device.SetPpm(row.to);
        const ULONG sent = device.Next();
        if (i >= row.intervalsPerSecond && random() % 100 == 0) {
          follower.Lost();
        } else {
          follower.Delivered(sent);
        }
        if (i >= (row.changeAt + 300) * row.intervalsPerSecond && i % 1000 == 0) {
          const double offPpm = std::abs(double(follower.StepSize()) / 4294967296.0 - pace) / pace * 1e6;
          if (offPpm > worstPpm) {
            worstPpm = offPpm;
            worstAt = i / row.intervalsPerSecond;
          }
        }
      }
      EXPECT_LE(worstPpm, 3) << row.rate << " Hz at " << row.intervalsPerSecond << " packets a second, 0 to " << row.to
                             << " ppm at " << row.changeAt << " s, seed " << seed << ": the step is " << worstPpm
                             << " ppm off the clock's pace at " << worstAt << " s";
    }
  }
}

// A seeded split-mix generator, as the grids of hour-long runs that found the cases below drew their clocks'
// starts, lost packets and samples handed on.
class SplitMix {
 public:
  explicit SplitMix(uint64_t state) : state_(state) {}
  uint64_t operator()() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

 private:
  uint64_t state_;
};

// A step that a measurement left a little off a clock that holds its pace, at 48 kHz where the counts say where
// the clock stands only as it passes a whole sample: the bounds then just miss the count at every whole sample
// the clock passes, the same way each time, and the reading a sample over wins it. Those samples must not
// drive the step further off. The clock, its start and the lost packets are the ones a grid of such runs
// found the step 12 ppm past the clock for a quarter of an hour in.
TEST(DeviceClockFollower, AStepLeftALittleOffAClockThatHoldsItsPaceComesBackToIt) {
  struct Row {
    ULONG intervalsPerSecond;
    ULONG seconds;  // the whole run; the clock goes from 0 to +12 ppm at 120 s
  } rows[] = {{1000, 2400}, {8000, 900}};
  for (const Row& row : rows) {
    // The generator's first number places the clock's start, the rest lose one packet in a hundred.
    SplitMix next(9 * 0x9E3779B97F4A7C15ull + 99);
    ExactClock device(48000, row.intervalsPerSecond, next());
    DeviceClockFollower follower;
    follower.Restart(48000, row.intervalsPerSecond);
    const double pace = 48000.0 * (1 + 12e-6) / row.intervalsPerSecond;
    double worstPpm = 0;
    ULONG worstAt = 0;
    for (ULONG i = 0; i < row.seconds * row.intervalsPerSecond; ++i) {
      if (i == 120 * row.intervalsPerSecond) device.SetPpm(12);
      const ULONG sent = device.Next();
      if (i >= row.intervalsPerSecond && next() < UINT64_MAX / 100) {
        follower.Lost();
      } else {
        follower.Delivered(sent);
      }
      if (i >= 420 * row.intervalsPerSecond && i % (row.intervalsPerSecond / 10) == 0) {
        const double offPpm = std::abs(double(follower.StepSize()) / 4294967296.0 - pace) / pace * 1e6;
        if (offPpm > worstPpm) {
          worstPpm = offPpm;
          worstAt = i / row.intervalsPerSecond;
        }
      }
    }
    EXPECT_LE(worstPpm, 3) << "48000 Hz at " << row.intervalsPerSecond << " packets a second: the step is "
                           << worstPpm << " ppm off the clock's pace at " << worstAt << " s";
  }
}

// 88.2 kHz at full speed, a clock 5 ppm slow, runs of 1 to 64 lost packets beginning one packet in 640, and a
// sample handed on to the next packet one packet in 500: a device this unsteady throws the step off in some
// starts whatever the follower does, but a held reading's width must not add to them (at a rate that is no
// whole number of samples per packet the pattern of counts places the clock, and it makes no such choice).
// Of these 40 starts, 6 have the step more than 3 ppm off after five minutes; counting the width made it 12.
TEST(DeviceClockFollower, ASlowClockWithLostRunsAndFrequentHandOnsIsNotThrownOffMoreOften) {
  constexpr ULONG kRate = 88200, kPerSecond = 1000;
  const double pace = double(kRate) / kPerSecond * (1 - 5e-6);
  ULONG off = 0;
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    SplitMix next((seed * 7919 + 88200 + 1000 - 5 * 48 + 1500 + 640) * 0x9E3779B97F4A7C15ull + 99);
    ExactClock device(kRate, kPerSecond, next());
    device.SetPpm(-5);
    DeviceClockFollower follower;
    follower.Restart(kRate, kPerSecond);
    LONG handed = 0;
    ULONG runLeft = 0;
    double worstPpm = 0;
    for (ULONG i = 0; i < 900 * kPerSecond; ++i) {
      if (i >= 300 * kPerSecond && i % 100 == 0) {
        worstPpm = std::max(worstPpm, std::abs(double(follower.StepSize()) / 4294967296.0 - pace) / pace * 1e6);
      }
      // A sample handed on leaves this packet and comes with the next.
      LONG sent = LONG(device.Next()) + handed;
      handed = 0;
      if (next() < UINT64_MAX / 500) {
        handed = (next() & 1) != 0 ? 1 : -1;
        sent -= handed;
      }
      if (i >= kPerSecond && runLeft == 0 && next() < UINT64_MAX / 640) runLeft = ULONG(1 + next() % 64);
      if (runLeft > 0) {
        --runLeft;
        follower.Lost();
      } else {
        follower.Delivered(ULONG(sent));
      }
    }
    if (worstPpm > 3) ++off;
  }
  EXPECT_LE(off, 8u) << off << " of 40 starts had the step more than 3 ppm off the clock's pace after five minutes";
}

}  // namespace
