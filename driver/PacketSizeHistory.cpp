#include "PacketSizeHistory.h"

void PacketSizeHistory::Reset() {
  writeCount_ = 0;
  readCount_ = 0;
  windowSum_ = 0;
  windowEntries_ = 0;
  windowMeasured_ = 0;
}

void PacketSizeHistory::Record(USHORT samples) {
  // With 1024 entries and a window of 1023 the oldest windowed entry is never the one being written.
  if (windowEntries_ == kWindow) {
    const USHORT oldest = entries_[(writeCount_ - kWindow) % kEntries];
    windowSum_ -= oldest;
    if (oldest != 0) --windowMeasured_;
  } else {
    ++windowEntries_;
  }
  entries_[writeCount_ % kEntries] = samples;
  windowSum_ += samples;
  if (samples != 0) ++windowMeasured_;
  ++writeCount_;
}

USHORT PacketSizeHistory::Take() { return entries_[readCount_++ % kEntries]; }

ULONG PacketSizeHistory::WindowRate(ULONG intervalsPerSecond) const {
  if (windowMeasured_ == 0) return 0;
  const ULONGLONG rate = static_cast<ULONGLONG>(windowSum_) * intervalsPerSecond / windowMeasured_;
  return rate > MAXULONG ? MAXULONG : static_cast<ULONG>(rate);
}
