/*
 * Keeps kernel time on the machine clock. The system time at boot is read once from the wall
 * clock, each system-time reading adds machine ticks to it, and MachineTimeOf turns due times back
 * into machine ticks.
 */
#include <km/Time.h>

#include <chrono>

#include "TimeBase.h"

namespace kernel {

LONGLONG BootSystemTime() {
  // Seconds from 1601 to 1970; the wall clock is read once, when the machine is first asked.
  static const LONGLONG boot = [] {
    constexpr LONGLONG kEpochDifference = 11'644'473'600LL * sim::kTicksPerSecond;
    auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    LONGLONG ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count() / 100;
    // Subtracting the current machine time gives the system time at machine time 0, so
    // BootSystemTime() + sim::Now() is the present system time.
    return kEpochDifference + ticks - sim::Now();
  }();
  return boot;
}

sim::Ticks MachineTimeOf(LONGLONG dueTime) {
  if (dueTime <= 0) {
    sim::Ticks now = sim::Now();
    // A relative due time adds its magnitude to now, and the result is clamped to kNever when now
    // - dueTime would pass it.
    return dueTime < now - sim::kNever ? sim::kNever : now - dueTime;
  }
  return dueTime - BootSystemTime();
}

}  // namespace kernel

LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER PerformanceFrequency) {
  if (PerformanceFrequency) PerformanceFrequency->QuadPart = sim::kTicksPerSecond;
  LARGE_INTEGER counter;
  counter.QuadPart = sim::Now();
  return counter;
}

ULONGLONG KeQueryInterruptTime() { return static_cast<ULONGLONG>(sim::Now()); }

VOID KeQuerySystemTime(PLARGE_INTEGER CurrentTime) { CurrentTime->QuadPart = kernel::BootSystemTime() + sim::Now(); }

VOID KeQueryTickCount(PLARGE_INTEGER TickCount) { TickCount->QuadPart = sim::Now() / kernel::kMaximumTimeIncrement; }

ULONG KeQueryTimeIncrement() { return kernel::kMaximumTimeIncrement; }
