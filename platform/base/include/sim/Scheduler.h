// Scheduled events: the machine's single source of timed wake-ups (kernel timers, USB frame ends, time-outs
// of waits). An event is a plain record that its owner embeds in its own memory (a KTIMER, a wait block on
// a stack) and initialises in place; scheduling and cancelling never allocate.
//
// In real-time mode a clock thread fires events at their due time; in manual mode AdvanceClock fires them
// on its caller's thread (sim/Clock.h). Events fire one at a time. A callback must be short and must not
// wait or take a lock that a caller of Cancel may hold: it hands its work on (signals an object, queues a
// DPC) and returns. It may schedule or cancel events, itself included.
#pragma once

#include <sim/Clock.h>

#include <type_traits>

namespace sim {

using ScheduledCallback = void (*)(void* context);

struct ScheduledEvent {
  // Owned by the scheduler while the event is pending.
  ScheduledEvent* next;
  ScheduledEvent* prev;
  Ticks due;
  bool pending;
  ScheduledCallback callback;
  void* context;
};
static_assert(std::is_trivially_destructible_v<ScheduledEvent>);

void InitializeScheduledEvent(ScheduledEvent* event, ScheduledCallback callback, void* context);

// Schedules the event at machine time `due` (a time already past fires as soon as possible). An event still
// pending is moved to the new time. Answers whether it was pending.
bool Schedule(ScheduledEvent* event, Ticks due);

// Answers whether the event was still pending. When it returns the callback is not running and will not
// run, unless Cancel is called from inside the callback itself; then it only removes a pending re-schedule.
bool Cancel(ScheduledEvent* event);

bool IsScheduled(const ScheduledEvent* event);

}  // namespace sim
