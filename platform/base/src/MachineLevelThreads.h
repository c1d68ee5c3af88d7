// The machine-level threads follow the clock's mode: the scheduler tells them when it changes.
#pragma once

namespace sim::machinelevel {

void ClockModeChanged();

}  // namespace sim::machinelevel
