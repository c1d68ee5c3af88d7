// Milliseconds since the machine started, on the machine's clock.
#pragma once

#include <windef.h>

// Wraps after 49.7 days, as on the platform.
DWORD GetTickCount(void);
ULONGLONG GetTickCount64(void);

typedef struct _SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;  // 0 Sunday
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME, *LPSYSTEMTIME;

// The calendar time in UTC, from the host's wall clock (the machine's clock counts from its start only).
void GetSystemTime(LPSYSTEMTIME time);
