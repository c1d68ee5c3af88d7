// Wakes held back by the thread stepping the manual clock (Dispatcher.cpp): the scheduler lets them go
// once the events due at one time and the DPCs they caused have run, before the machine settles.
#pragma once

namespace sim::dispatcher {

// On the stepping thread: lets every thread it woke since the last call run.
void ReleaseHeldWakes();

}  // namespace sim::dispatcher
