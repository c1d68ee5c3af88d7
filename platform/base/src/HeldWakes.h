// Wakes held back by the thread stepping the manual clock (Dispatcher.cpp): the scheduler lets them go
// once an event and the DPCs it caused have run, before the machine settles.
#pragma once

namespace sim::dispatcher {

// On the stepping thread: lets every thread it woke since the last call run.
void ReleaseHeldWakes();

}  // namespace sim::dispatcher
