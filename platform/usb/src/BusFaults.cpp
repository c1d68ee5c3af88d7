#include <sim/BusFaults.h>

namespace hw {

void BusFaults::Clear() {
  completionLatency_.store(0);
  insideSubmit_.store(0);
  badStartFrame_.store(0);
  hangControl_.store(0);
  holdSubmitter_.store(0);
  removal_.store(false);
}

bool BusFaults::Take(std::atomic<uint32_t>& count) {
  uint32_t seen = count.load();
  while (seen != 0) {
    if (seen == kUntilCleared) return true;
    if (count.compare_exchange_weak(seen, seen - 1)) return true;
  }
  return false;
}

}  // namespace hw
