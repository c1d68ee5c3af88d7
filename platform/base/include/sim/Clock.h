// The simulated machine's one time base. Every layer reads it: kernel time and timers, USB frames, the
// performance counter and the millisecond counters of user mode.
//
// Time is counted in 100 ns ticks since the machine started and never goes backwards. By default it follows
// the host's monotonic clock. A test switches it to manual mode and steps it with AdvanceClock, which fires
// the scheduled events (sim/Scheduler.h) due on the way and lets the machine settle after each time, so a timing
// test is deterministic and takes no real time. Switching modes keeps time continuous.
#pragma once

#include <cstdint>

namespace sim {

using Ticks = int64_t;

constexpr Ticks kTicksPerMicrosecond = 10;
constexpr Ticks kTicksPerMillisecond = 10'000;
constexpr Ticks kTicksPerSecond = 10'000'000;
// A deadline that never comes.
constexpr Ticks kNever = INT64_MAX;

// The machine's time. Cheap enough for the audio path.
Ticks Now();

bool IsManualClock();

// Switches between the host's monotonic clock and the manual clock. Time goes on from where it stands.
// Events already due when real time resumes fire at once.
void SetManualClock(bool manual);

// Manual mode only. Lets the machine settle, then moves time forward by `delta`, firing every scheduled
// event due up to the new time in due order (first scheduled first among equal times). While an event fires
// the clock stands at its due time. Each event's DPCs run right after it; the threads woken run once every
// event due at that time has fired, and the machine settles before the next time. An event due at or
// before the current time fires here too, AdvanceClock(0) included. Events scheduled by the callbacks take
// part if they fall due within the step. Not re-entrant: a callback must not call it.
void AdvanceClock(Ticks delta);

// Manual mode for the scope's life (tests): restores the mode it found.
class ManualClockScope {
 public:
  ManualClockScope();
  ~ManualClockScope();
  ManualClockScope(const ManualClockScope&) = delete;
  ManualClockScope& operator=(const ManualClockScope&) = delete;

 private:
  bool wasManual_;
};

}  // namespace sim
