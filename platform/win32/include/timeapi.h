// The multimedia timer calls of winmm that programs use for time and timer resolution. timeGetTime reads
// the machine's clock; a period asked with timeBeginPeriod becomes a request for the machine's system
// timer resolution (sim/TimerResolution.h), the one the kernel's timers fall on, until the matching
// timeEndPeriod. Tests read the process's outstanding periods with <sim/TimePeriods.h>.
#pragma once

#include <windef.h>

typedef UINT MMRESULT;

#define TIMERR_NOERROR 0
#define TIMERR_NOCANDO 97

// The periods the platform accepts, in milliseconds.
#define TIME_PERIOD_MIN 1
#define TIME_PERIOD_MAX 1000000

// Milliseconds since the machine started; wraps after 49.7 days.
DWORD timeGetTime(void);
// TIMERR_NOCANDO for a period outside TIME_PERIOD_MIN..TIME_PERIOD_MAX, and from timeEndPeriod for a
// period that no outstanding timeBeginPeriod asked for.
MMRESULT timeBeginPeriod(UINT period);
MMRESULT timeEndPeriod(UINT period);
