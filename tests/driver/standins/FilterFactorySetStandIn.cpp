/*
 * Counts rebuild calls per DeviceContext in two mutex-guarded maps; reading a device that was
 * never rebuilt inserts it and answers 0.
 */
#include "FilterFactorySetStandIn.h"

#include <FilterFactorySet.h>

#include <map>
#include <mutex>

namespace {

std::mutex mutex;
// The maps are keyed by address, so a context built again at the same address continues the old
// count.
std::map<const DeviceContext*, LONG> factoryRebuilds;
std::map<const DeviceContext*, LONG> waveRebuilds;

}  // namespace

VOID RebuildFilterFactories(DeviceContext* context) {
  std::lock_guard lock(mutex);
  ++factoryRebuilds[context];
}

VOID RebuildWaveFactories(DeviceContext* context) {
  std::lock_guard lock(mutex);
  ++waveRebuilds[context];
}

LONG FilterFactoryRebuilds(DeviceContext* device) {
  std::lock_guard lock(mutex);
  return factoryRebuilds[device];
}

LONG WaveFactoryRebuilds(DeviceContext* device) {
  std::lock_guard lock(mutex);
  return waveRebuilds[device];
}
