/*
 * Resets the history and turns its window into a measured rate.
 */
#include "PacketSizeHistory.h"

void PacketSizeHistory::Reset() {
  writeCount_ = 0;
  readCount_ = 0;
  windowSum_ = 0;
  windowEntries_ = 0;
  windowMeasured_ = 0;
}

ULONG PacketSizeHistory::WindowRate(ULONG intervalsPerSecond) const {
  if (windowMeasured_ == 0) return 0;
  // 64-bit product: 1023 packets of 6 samples at 8000 a second give 6138 x 8000 / 1023 = 48000.
  const ULONGLONG rate = static_cast<ULONGLONG>(windowSum_) * intervalsPerSecond / windowMeasured_;
  return rate > MAXULONG ? MAXULONG : static_cast<ULONG>(rate);
}
