/*
 * Holds injected bus faults. Each counter is consumed by Take one unit at a time, retrying while
 * compare_exchange_weak fails; kUntilCleared never runs out. The hold schedule sits behind
 * holdLock_, and Clear resets it along with the counters.
 */
#include <sim/BusFaults.h>

namespace hw {

void BusFaults::Clear() {
  completionLatency_.store(0);
  insideSubmit_.store(0);
  badStartFrame_.store(0);
  hangControl_.store(0);
  HoldSubmitter(0, 0, 0);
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

void BusFaults::HoldSubmitter(uint32_t frames, uint32_t after, uint32_t times) {
  std::lock_guard<std::mutex> lock(holdLock_);
  holdFrames_ = frames;
  holdAfter_ = after;
  holdLeft_ = after;
  holdTimes_ = frames != 0 ? times : 0;
}

// With after 2 and times 1, successive calls return 0, 0, then frames, then 0 from then on.
// holdLeft_ refills to holdAfter_ between holds.
uint32_t BusFaults::TakeHoldSubmitter() {
  std::lock_guard<std::mutex> lock(holdLock_);
  if (holdTimes_ == 0) return 0;
  if (holdLeft_ != 0) {
    --holdLeft_;
    return 0;
  }
  --holdTimes_;
  holdLeft_ = holdAfter_;
  return holdFrames_;
}

}  // namespace hw
