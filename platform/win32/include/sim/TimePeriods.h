// What the multimedia timer calls (<timeapi.h>) hold, for tests.
#pragma once

namespace sim {

// The process's timeBeginPeriod calls not yet matched by timeEndPeriod.
int OutstandingTimePeriods();

}  // namespace sim
