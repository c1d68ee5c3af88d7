// The performance counter: the machine's clock in its own 100 ns ticks, so the frequency is 10 MHz.
#pragma once

#include <windef.h>

BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
