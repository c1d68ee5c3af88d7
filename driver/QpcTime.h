// Performance-counter ticks to time units. Positions and MIDI time stamps of the driver are in 100 ns
// units; both conversions work for any tick count without the overflow of ticks x 10^7 (or 10^9).
#pragma once

#include <winnt.h>

// Ticks `t` of a counter running at `frequency` Hz, in 100 ns units. Exact (rounded down) for every
// frequency below 3.2 GHz; the counter's frequency is never 0.
ULONGLONG QpcTo100ns(ULONGLONG frequency, ULONGLONG t);
// The same in nanoseconds.
ULONGLONG QpcToNs(ULONGLONG frequency, ULONGLONG t);
// The performance counter now, in 100 ns units: the time base of positions and MIDI time stamps. Any level.
ULONGLONG QpcNow100ns();
// A time in 100 ns units that was not known (0 is the machine's first instant).
constexpr ULONGLONG kNoTime = ~0ull;
