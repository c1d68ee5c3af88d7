// When the driver last set each half's ASIO buffer event, on the machine's performance counter (100 ns
// ticks, the clock QueryPerformanceCounter reads): the kernel side of the buffer-switch benchmark, in a
// header of its own so that no kernel type meets the host's headers.
#pragma once

#include <cstdint>

namespace asiobench {

class HalfSignalTimes {
 public:
  // Installs the driver's half-signal observer for the object's life. Only while no exchange runs.
  HalfSignalTimes();
  ~HalfSignalTimes();
  HalfSignalTimes(const HalfSignalTimes&) = delete;
  HalfSignalTimes& operator=(const HalfSignalTimes&) = delete;

  // The counter when half `half` (0 or 1) was first signalled since the last call for it, and forgets it;
  // 0 when it was not signalled since. A half signalled again before its thread came is as late as its first
  // signal: timing from the latest would hide that.
  static int64_t TakeFirstSignal(uint32_t half);
  // Signals of either half since the observer was installed.
  static uint64_t Signals();
};

}  // namespace asiobench
