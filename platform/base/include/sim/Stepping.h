// Work the thread stepping the manual clock (AdvanceClock, sim/Clock.h) takes on itself: after each event,
// before the machine settles, it calls the step helper. The kernel's helper runs the DPCs the event queued,
// in queue order, instead of waking its DPC thread for each and waiting for it.
#pragma once

namespace sim {

// One helper; null removes it.
void SetStepHelper(void (*helper)());

// Whether the calling thread is inside AdvanceClock: work it queues there is taken up by the step helper.
bool IsSteppingThread();

}  // namespace sim
