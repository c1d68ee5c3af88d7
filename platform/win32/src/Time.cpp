// The clocks of user mode, read from the machine's one clock.
#include <sim/Clock.h>
#include <sim/TimePeriods.h>
#include <sim/TimerResolution.h>
#include <windows.h>

#include <chrono>
#include <mutex>
#include <set>

#include "LastError.h"

// The 64-bit millisecond count is cut to its low 32 bits here, so this value wraps to 0 about
// every 49.7 days while GetTickCount64 keeps counting.
DWORD GetTickCount(void) { return static_cast<DWORD>(GetTickCount64()); }

// Integer division floors, so a clock that has run for part of a millisecond still reports the
// last whole one.
ULONGLONG GetTickCount64(void) { return static_cast<ULONGLONG>(sim::Now() / sim::kTicksPerMillisecond); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (count == nullptr) return sim::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  // The counter is the raw tick count of the same clock, so counter divided by the frequency below
  // gives seconds, and differences of it are finer than GetTickCount.
  count->QuadPart = sim::Now();
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (frequency == nullptr) return sim::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  frequency->QuadPart = sim::kTicksPerSecond;
  return TRUE;
}

namespace {

// Outstanding periods by value, so timeEndPeriod can refuse one that was never begun.
struct Periods {
  std::mutex lock;
  // A multiset keeps duplicates, so two timeBeginPeriod(1) calls stay outstanding until two
  // timeEndPeriod(1) calls remove them one at a time.
  std::multiset<UINT> begun;
};

Periods& ThePeriods() {
  // Allocated once and never freed, so the table outlives static destructors that may still end
  // periods at exit.
  static Periods* periods = new Periods();
  return *periods;
}

bool ValidPeriod(UINT period) { return period >= TIME_PERIOD_MIN && period <= TIME_PERIOD_MAX; }

// The resolution request of a period, in 100 ns units; periods past the coarsest resolution ask for it.
uint32_t ResolutionOf(UINT period) {
  // The division floors, so a period equal to the default resolution in whole milliseconds already
  // counts as past it and asks for the exact default.
  return period >= sim::kDefaultTimerResolution / sim::kTicksPerMillisecond
             ? sim::kDefaultTimerResolution
             : static_cast<uint32_t>(period * sim::kTicksPerMillisecond);
}

}  // namespace

int sim::OutstandingTimePeriods() {
  Periods& periods = ThePeriods();
  std::lock_guard<std::mutex> guard(periods.lock);
  // Every begin still outstanding counts, repeats of one period included.
  return static_cast<int>(periods.begun.size());
}

DWORD timeGetTime(void) { return GetTickCount(); }

MMRESULT timeBeginPeriod(UINT period) {
  if (!ValidPeriod(period)) return TIMERR_NOCANDO;
  Periods& periods = ThePeriods();
  std::lock_guard<std::mutex> guard(periods.lock);
  // Recording and requesting happen under one lock, so the table and the resolution requests stay
  // paired; the matching end recomputes the same resolution from the same period.
  periods.begun.insert(period);
  sim::RequestTimerResolution(ResolutionOf(period));
  return TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(UINT period) {
  if (!ValidPeriod(period)) return TIMERR_NOCANDO;
  Periods& periods = ThePeriods();
  std::lock_guard<std::mutex> guard(periods.lock);
  auto found = periods.begun.find(period);
  // An end with no matching begin releases nothing and fails.
  if (found == periods.begun.end()) return TIMERR_NOCANDO;
  periods.begun.erase(found);
  sim::ReleaseTimerResolution(ResolutionOf(period));
  return TIMERR_NOERROR;
}

void GetSystemTime(LPSYSTEMTIME time) {
  // A null pointer is ignored without setting the last error.
  if (time == nullptr) return;
  auto now = std::chrono::system_clock::now();
  // Flooring to days splits the UTC time point into a date and a time of day that stays
  // non-negative even before the epoch.
  auto days = std::chrono::floor<std::chrono::days>(now);
  std::chrono::year_month_day date(days);
  std::chrono::hh_mm_ss<std::chrono::milliseconds> clock(std::chrono::floor<std::chrono::milliseconds>(now - days));
  time->wYear = static_cast<WORD>(static_cast<int>(date.year()));
  time->wMonth = static_cast<WORD>(static_cast<unsigned>(date.month()));
  // c_encoding counts Sunday as 0, the numbering wDayOfWeek uses.
  time->wDayOfWeek = static_cast<WORD>(std::chrono::weekday(days).c_encoding());
  time->wDay = static_cast<WORD>(static_cast<unsigned>(date.day()));
  time->wHour = static_cast<WORD>(clock.hours().count());
  time->wMinute = static_cast<WORD>(clock.minutes().count());
  time->wSecond = static_cast<WORD>(clock.seconds().count());
  time->wMilliseconds = static_cast<WORD>(clock.subseconds().count());
}
