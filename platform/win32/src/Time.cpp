// The clocks of user mode, read from the machine's one clock.
#include <sim/Clock.h>
#include <windows.h>

#include "LastError.h"

DWORD GetTickCount(void) { return static_cast<DWORD>(GetTickCount64()); }

ULONGLONG GetTickCount64(void) { return static_cast<ULONGLONG>(sim::Now() / sim::kTicksPerMillisecond); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (count == nullptr) return sim::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  count->QuadPart = sim::Now();
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (frequency == nullptr) return sim::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  frequency->QuadPart = sim::kTicksPerSecond;
  return TRUE;
}
