/*
 * Counts control events per device and event set in a mutex-guarded map, and answers device
 * readiness from the device's model. FiredControlEvents reads back what FireControlEvent recorded.
 */
#include "DeviceQueriesStandIn.h"

#include <HardwareModel.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace {

std::mutex mutex;
std::map<std::pair<const DeviceContext*, std::string>, int> fired;

}  // namespace

// Ready only when a model is attached and reports itself started. A null model yields false.
bool DeviceIsHardwareReady(DeviceContext* context) { return context->model && context->model->ModelIsStarted(); }

VOID FireControlEvent(DeviceContext* context, const GUID& eventSet) {
  std::lock_guard lock(mutex);
  ++fired[{context, sim::FormatGuid(eventSet)}];
}

int FiredControlEvents(DeviceContext* context, const GUID& eventSet) {
  std::lock_guard lock(mutex);
  // operator[] inserts a zero entry for a pair that never fired, so the query returns 0.
  return fired[{context, sim::FormatGuid(eventSet)}];
}
