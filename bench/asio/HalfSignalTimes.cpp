/*
 * Records, per half, the performance counter at the first signal since that half was last taken,
 * and counts every signal. The constructor zeroes both and installs OnHalfSignal as the exchange's
 * observer; the destructor removes it.
 */
#include "HalfSignalTimes.h"

#include <AsioBufferExchange.h>

#include <atomic>

namespace asiobench {
namespace {

std::atomic<int64_t> g_firstSignal[2];  // 0: taken, or not signalled yet
std::atomic<uint64_t> g_signals;

// In delivery at DISPATCH_LEVEL: reads the counter and stores, nothing more.
VOID OnHalfSignal(ULONG half) {
  int64_t untaken = 0;
  // Stores only while the slot holds 0, so later signals before a take keep the first time.
  g_firstSignal[half & 1].compare_exchange_strong(untaken, KeQueryPerformanceCounter(nullptr).QuadPart,
                                                  std::memory_order_acq_rel);
  g_signals.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

HalfSignalTimes::HalfSignalTimes() {
  for (auto& time : g_firstSignal) time.store(0, std::memory_order_relaxed);
  g_signals.store(0, std::memory_order_relaxed);
  AsioBufferExchange::halfSignalObserver = OnHalfSignal;
}

HalfSignalTimes::~HalfSignalTimes() { AsioBufferExchange::halfSignalObserver = nullptr; }

int64_t HalfSignalTimes::TakeFirstSignal(uint32_t half) {
  // Zeroing rearms the slot for the next first signal.
  return g_firstSignal[half & 1].exchange(0, std::memory_order_acq_rel);
}

uint64_t HalfSignalTimes::Signals() { return g_signals.load(std::memory_order_relaxed); }

}  // namespace asiobench
