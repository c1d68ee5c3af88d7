/*
 * Holds one process-wide version value that any thread can read or replace through a relaxed
 * atomic.
 */
#include <sim/OsVersion.h>

#include <atomic>

namespace sim {
namespace {

std::atomic<ULONG> g_version{0x0A000000};

}  // namespace

ULONG NtDdiVersion() { return g_version.load(std::memory_order_relaxed); }
void SetNtDdiVersion(ULONG version) { g_version.store(version, std::memory_order_relaxed); }

}  // namespace sim
