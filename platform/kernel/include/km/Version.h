// The kernel's version probe; the version is the machine's (sim::SetNtDdiVersion in <sim/OsVersion.h>).
#pragma once

#include <sdkddkver.h>
#include <km/KernelTypes.h>

// TRUE when the running system is `version` or later.
BOOLEAN RtlIsNtDdiVersionAvailable(ULONG version);
