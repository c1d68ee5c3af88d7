// Conversions between the kernel's time values and the machine's clock.
#pragma once

#include <km/KernelTypes.h>
#include <sim/Clock.h>
#include <sim/TimerResolution.h>

namespace kernel {

// The clock interrupt period reported by KeQueryTimeIncrement: 15.625 ms.
constexpr ULONG kMaximumTimeIncrement = sim::kDefaultTimerResolution;

// System time (100 ns units since 1601) when the machine started.
LONGLONG BootSystemTime();

// A due time or time-out as the kernel takes them (negative: relative; positive: absolute system time;
// zero: now) as machine time.
sim::Ticks MachineTimeOf(LONGLONG dueTime);

}  // namespace kernel
