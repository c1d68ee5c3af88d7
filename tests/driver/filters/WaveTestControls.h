// Knobs of the driver under test that user-mode tests of the wave filters turn; no kernel type shows here.
#pragma once

#include <SimulatedMachine.h>

namespace wavetest {

// The system version the driver believes it runs on (NTDDI).
void SetOsVersion(machine::SimulatedMachine& machine, unsigned long version);
// Marks a factory rebuild as queued or running.
void SetRebuildPending(machine::SimulatedMachine& machine, bool pending);

}  // namespace wavetest
