/*
 * Keeps every outstanding timer-resolution request in a multiset. The effective resolution is the
 * smallest request, or kDefaultTimerResolution when none is outstanding. That value is mirrored in
 * an atomic, so Current reads it without the lock.
 */
#include <sim/TimerResolution.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

namespace sim {
namespace {

class Resolutions {
 public:
  // Never destroyed: timers of threads still running at exit read it.
  static Resolutions& Get() {
    static Resolutions* resolutions = new Resolutions;
    return *resolutions;
  }

  uint32_t Change(uint32_t desired, bool request) {
    // Requests are clamped into [kFinestTimerResolution, kDefaultTimerResolution] before both
    // adding and removing, so a release matches the clamped value that was stored.
    desired = std::clamp(desired, kFinestTimerResolution, kDefaultTimerResolution);
    std::lock_guard lock(mutex_);
    if (request) {
      requests_.insert(desired);
    } else if (!requests_.empty()) {
      auto found = requests_.find(desired);
      // When no request matches, the smallest one is released instead: with {5000, 10000} pending,
      // releasing 7000 removes 5000 and leaves 10000. A release with nothing pending changes
      // nothing.
      requests_.erase(found != requests_.end() ? found : requests_.begin());
    }
    uint32_t now = requests_.empty() ? kDefaultTimerResolution : *requests_.begin();
    current_.store(now, std::memory_order_relaxed);
    return now;
  }

  uint32_t Current() const { return current_.load(std::memory_order_relaxed); }

 private:
  std::mutex mutex_;
  std::multiset<uint32_t> requests_;
  std::atomic<uint32_t> current_{kDefaultTimerResolution};
};

}  // namespace

uint32_t RequestTimerResolution(uint32_t desired) { return Resolutions::Get().Change(desired, true); }
uint32_t ReleaseTimerResolution(uint32_t desired) { return Resolutions::Get().Change(desired, false); }
uint32_t CurrentTimerResolution() { return Resolutions::Get().Current(); }

}  // namespace sim
