/*
 * Keeps the machine's time in ticks, either following the host's steady clock shifted by an offset
 * or held at a manually set value. All state sits in one function-local static, built on first
 * use. FreezeAt switches to manual time, SetManualTime only moves it forward, and Resume returns
 * to real time continuing from the frozen value.
 */
#include <sim/Clock.h>

#include "TimeBase.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace sim {
namespace {

Ticks HostTicks() {
  using Tick = std::chrono::duration<Ticks, std::ratio<1, kTicksPerSecond>>;
  return std::chrono::duration_cast<Tick>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct State {
  std::atomic<bool> manual{false};
  std::atomic<Ticks> manualNow{0};
  // Real-time mode: machine time = host time + offset. The machine starts at 0 when first asked.
  std::atomic<Ticks> offset{-HostTicks()};
};

State& TheState() {
  static State state;
  return state;
}

}  // namespace

Ticks Now() {
  State& s = TheState();
  // Acquire pairs with FreezeAt's release, so seeing manual set also shows the manualNow stored
  // before it.
  if (s.manual.load(std::memory_order_acquire)) return s.manualNow.load(std::memory_order_acquire);
  return HostTicks() + s.offset.load(std::memory_order_relaxed);
}

bool IsManualClock() { return TheState().manual.load(std::memory_order_acquire); }

ManualClockScope::ManualClockScope() : wasManual_(IsManualClock()) { SetManualClock(true); }

ManualClockScope::~ManualClockScope() { SetManualClock(wasManual_); }

namespace timebase {

void FreezeAt(Ticks now) {
  State& s = TheState();
  s.manualNow.store(now, std::memory_order_release);
  s.manual.store(true, std::memory_order_release);
}

void Resume() {
  State& s = TheState();
  // Offset makes real time carry on from the frozen value: manualNow 500, host 2000 gives offset
  // -1500, so Now reads 500 at once.
  s.offset.store(s.manualNow.load(std::memory_order_acquire) - HostTicks(), std::memory_order_relaxed);
  s.manual.store(false, std::memory_order_release);
}

void SetManualTime(Ticks now) {
  State& s = TheState();
  // The max keeps manual time from going back: setting 300 after 500 leaves 500.
  s.manualNow.store(std::max(now, s.manualNow.load(std::memory_order_acquire)), std::memory_order_release);
}

std::chrono::steady_clock::time_point HostTimeOf(Ticks due) {
  // Far deadlines are cut to a day: the clock thread looks again when it wakes.
  Ticks wait = std::clamp<Ticks>(due - Now(), 0, 86'400 * kTicksPerSecond);
  // A deadline already past gives a wait of 0, so the current host time.
  return std::chrono::steady_clock::now() + std::chrono::nanoseconds(wait * 100);
}

}  // namespace timebase
}  // namespace sim
