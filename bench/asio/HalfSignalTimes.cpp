#include "HalfSignalTimes.h"

#include <AsioBufferExchange.h>

#include <atomic>

namespace asiobench {
namespace {

std::atomic<int64_t> g_lastSignal[2];
std::atomic<uint64_t> g_signals;

// In delivery at DISPATCH_LEVEL: reads the counter and stores, nothing more.
VOID OnHalfSignal(ULONG half) {
  g_lastSignal[half & 1].store(KeQueryPerformanceCounter(nullptr).QuadPart, std::memory_order_release);
  g_signals.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

HalfSignalTimes::HalfSignalTimes() {
  for (auto& time : g_lastSignal) time.store(0, std::memory_order_relaxed);
  g_signals.store(0, std::memory_order_relaxed);
  AsioBufferExchange::halfSignalObserver = OnHalfSignal;
}

HalfSignalTimes::~HalfSignalTimes() { AsioBufferExchange::halfSignalObserver = nullptr; }

int64_t HalfSignalTimes::LastSignal(uint32_t half) { return g_lastSignal[half & 1].load(std::memory_order_acquire); }

uint64_t HalfSignalTimes::Signals() { return g_signals.load(std::memory_order_relaxed); }

}  // namespace asiobench
