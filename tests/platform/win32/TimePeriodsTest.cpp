// winmm's timer calls: the clock they read and the system timer resolution a period asks for.
#include <sim/Clock.h>
#include <sim/TimePeriods.h>
#include <sim/TimerResolution.h>
#include <windows.h>

#include <gtest/gtest.h>

namespace {

// The test starts with no outstanding periods and the default resolution, and it ends the same
// way. Every period it begins is ended, so none is left open to change the resolution a later test
// sees.
TEST(TimePeriodsTest, APeriodSetsTheMachinesResolutionUntilItEnds) {
  ASSERT_EQ(sim::OutstandingTimePeriods(), 0);
  ASSERT_EQ(sim::CurrentTimerResolution(), sim::kDefaultTimerResolution);

  EXPECT_EQ(timeBeginPeriod(1), MMRESULT(TIMERR_NOERROR));
  EXPECT_EQ(timeBeginPeriod(5), MMRESULT(TIMERR_NOERROR));
  EXPECT_EQ(sim::OutstandingTimePeriods(), 2);
  EXPECT_EQ(sim::CurrentTimerResolution(), 1 * sim::kTicksPerMillisecond);  // the finest one wins

  // With 1 ended, only 5 is outstanding, so the resolution becomes 5 ms rather than the default.
  EXPECT_EQ(timeEndPeriod(1), MMRESULT(TIMERR_NOERROR));
  EXPECT_EQ(sim::CurrentTimerResolution(), 5 * sim::kTicksPerMillisecond);
  EXPECT_EQ(timeEndPeriod(1), MMRESULT(TIMERR_NOCANDO));  // no longer begun
  EXPECT_EQ(timeEndPeriod(5), MMRESULT(TIMERR_NOERROR));
  EXPECT_EQ(sim::OutstandingTimePeriods(), 0);
  EXPECT_EQ(sim::CurrentTimerResolution(), sim::kDefaultTimerResolution);

  // A period coarser than the default asks for nothing finer than the default.
  EXPECT_EQ(timeBeginPeriod(1000), MMRESULT(TIMERR_NOERROR));
  EXPECT_EQ(sim::CurrentTimerResolution(), sim::kDefaultTimerResolution);
  EXPECT_EQ(timeEndPeriod(1000), MMRESULT(TIMERR_NOERROR));

  // Zero, and anything above TIME_PERIOD_MAX, is refused and adds no outstanding period.
  EXPECT_EQ(timeBeginPeriod(0), MMRESULT(TIMERR_NOCANDO));
  EXPECT_EQ(timeBeginPeriod(TIME_PERIOD_MAX + 1), MMRESULT(TIMERR_NOCANDO));
  EXPECT_EQ(sim::OutstandingTimePeriods(), 0);
}

TEST(TimePeriodsTest, TimeGetTimeReadsTheMachineClock) {
  sim::ManualClockScope manual;
  DWORD before = timeGetTime();
  // Stepping the clock by 1234 ms of ticks moves timeGetTime by exactly 1234. The unsigned
  // subtraction gives the right difference even if the millisecond count wrapped between the two
  // reads.
  sim::AdvanceClock(1234 * sim::kTicksPerMillisecond);
  EXPECT_EQ(timeGetTime() - before, 1234u);
}

}  // namespace

// This reads the real calendar, so only ranges are checked, from the year onward.
TEST(SystemTimeTest, IsTheCalendarTimeInUtc) {
  SYSTEMTIME time{};
  GetSystemTime(&time);
  EXPECT_GE(time.wYear, 2024);
  EXPECT_TRUE(time.wMonth >= 1 && time.wMonth <= 12);
  EXPECT_TRUE(time.wDay >= 1 && time.wDay <= 31);
  EXPECT_LE(time.wDayOfWeek, 6);
  EXPECT_LE(time.wHour, 23);
  EXPECT_LE(time.wMinute, 59);
  EXPECT_LE(time.wMilliseconds, 999);
}
