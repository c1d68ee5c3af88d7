// The simulated machine's operating-system version as an NTDDI value (0x0A000000 by default). Kernel
// version probes answer from it; tests set it to run the code paths of older systems.
#pragma once

#include <winnt.h>

namespace sim {

ULONG NtDdiVersion();
void SetNtDdiVersion(ULONG version);

}  // namespace sim
