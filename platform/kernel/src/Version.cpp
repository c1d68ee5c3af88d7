/*
 * A DDI version counts as available when it does not exceed sim::NtDdiVersion().
 */
#include <km/Version.h>
#include <sim/OsVersion.h>

BOOLEAN RtlIsNtDdiVersionAvailable(ULONG version) { return version <= sim::NtDdiVersion(); }
