#include <PeakDelay.h>
#include <gtest/gtest.h>

namespace {

TEST(PeakDelay, SlotCountFollowsThePeakWithinTheRing) {
  struct Row {
    LONG peak;
    ULONG slots;
  };
  const Row rows[] = {
      {3, 10},  // the default: 3 + 7
      {0, 7},  {1, 8},   {8, 15},
      {20, 15},  // min(20, 8) + 7
      // A damaged (negative) saved value counts as no lag seen.
      {-5, 7}, {-2147483647 - 1, 7},
  };
  for (const Row& row : rows) {
    PeakDelay delay(row.peak);
    EXPECT_EQ(delay.SlotCount(), row.slots) << "peak " << row.peak;
    EXPECT_GE(delay.Value(), 0);
  }
}

TEST(PeakDelay, FirstCompletionShiftsTheRingOnceByItsLateness) {
  struct Row {
    LONG seed;
    LONG lag;
    BOOLEAN known;
    LONG shift;
    LONG peakAfter;
  };
  const Row rows[] = {
      {3, 1, TRUE, 0, 3},   // on time: no shift
      {3, 0, TRUE, 0, 3},   // earlier than possible counts as on time
      {3, 3, TRUE, 12, 3},  // two frames late with a 10-frame ring: 3 + 10 - 1
      {0, 3, TRUE, 12, 3},  // no saved peak: the first lag seeds it
      {3, 5, FALSE, 0, 3},  // frame number unknown: nothing is shifted
  };
  for (const Row& row : rows) {
    PeakDelay delay(row.seed);
    delay.Restart();
    EXPECT_EQ(delay.Last(), -1);
    EXPECT_EQ(delay.MeasureFirst(row.lag, row.known, 10), row.shift) << "lag " << row.lag;
    EXPECT_EQ(delay.Last(), row.shift);
    EXPECT_EQ(delay.Value(), row.peakAfter);
  }
}

TEST(PeakDelay, RisesOnlyAfterTheWarmUp) {
  PeakDelay delay(3);
  delay.Restart();
  for (LONG f = 0; f < PeakDelay::kWarmUpFrames - 1; ++f) delay.Observe(9, 1);
  EXPECT_EQ(delay.Value(), 3);
  EXPECT_EQ(delay.Last(), 9);
  delay.Observe(9, 1);
  EXPECT_EQ(delay.Value(), 9);
  // A new start warms up again.
  delay.Restart();
  delay.Observe(12, 1);
  EXPECT_EQ(delay.Value(), 9);
}

TEST(PeakDelay, FallsBackToTheWindowMaximumWhenTheWindowEnds) {
  PeakDelay delay(3);
  delay.Restart();
  for (LONG f = 0; f < PeakDelay::kWarmUpFrames; ++f) delay.Observe(1, 1);
  delay.Observe(9, 1);  // a stall: the peak rises and a window starts
  ASSERT_EQ(delay.Value(), 9);
  for (LONG f = 1; f < PeakDelay::kWindowFrames; ++f) delay.Observe(f == 1000 ? 4 : 2, 1);
  EXPECT_EQ(delay.Value(), 9);
  delay.Observe(2, 1);  // the window's 300000th frame
  EXPECT_EQ(delay.Value(), 4);
  // The next window starts empty: with nothing above 1 the peak falls to 1 only at its end.
  for (LONG f = 1; f < PeakDelay::kWindowFrames; ++f) delay.Observe(1, 1);
  EXPECT_EQ(delay.Value(), 4);
  delay.Observe(1, 1);
  EXPECT_EQ(delay.Value(), 1);
}

}  // namespace
