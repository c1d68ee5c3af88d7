// The kernel's clocks, all read from the machine's one clock (sim/Clock.h).
#pragma once

#include <km/KernelTypes.h>

// 10 MHz: one count is one 100 ns tick of the machine's clock.
LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER PerformanceFrequency);
// 100 ns units since the machine started.
ULONGLONG KeQueryInterruptTime();
// 100 ns units since 1601-01-01 UTC.
VOID KeQuerySystemTime(PLARGE_INTEGER CurrentTime);
// Clock interrupts since the machine started; one lasts KeQueryTimeIncrement() 100 ns units.
VOID KeQueryTickCount(PLARGE_INTEGER TickCount);
ULONG KeQueryTimeIncrement();
