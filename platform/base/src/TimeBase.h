// The clock's state, shared by the public clock calls (Clock.cpp) and the scheduler that steps and watches
// it (Scheduler.cpp).
#pragma once

#include <sim/Clock.h>

#include <chrono>

namespace sim::timebase {

// Freezes time where it stands / lets it run on from where it stands.
void FreezeAt(Ticks now);
void Resume();
// Manual mode: moves the frozen time forward (never back).
void SetManualTime(Ticks now);
// Real-time mode: the host's monotonic time at which the machine's clock reads `due`.
std::chrono::steady_clock::time_point HostTimeOf(Ticks due);

}  // namespace sim::timebase
