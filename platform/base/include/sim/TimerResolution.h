// The machine's system timer resolution: the period of the clock interrupt on which timer expiries fall.
// It is the finest resolution anyone asked for, never finer than 0.5 ms, or 15.625 ms when nobody asks.
// The kernel's ExSetTimerResolution and user mode's timeBeginPeriod/timeEndPeriod ask here, so a program's
// 1 ms period makes the kernel's timers fire on 1 ms interrupts too, as on the platform.
#pragma once

#include <cstdint>

namespace sim {

constexpr uint32_t kDefaultTimerResolution = 156'250;  // 100 ns units: 15.625 ms
constexpr uint32_t kFinestTimerResolution = 5'000;     // 0.5 ms

// `desired` in 100 ns units, clamped to the range above. Each request must be matched by one release of
// the same value; a release that matches no request gives up the finest one. Both answer the resolution
// now in force.
uint32_t RequestTimerResolution(uint32_t desired);
uint32_t ReleaseTimerResolution(uint32_t desired);
uint32_t CurrentTimerResolution();

}  // namespace sim
