// The sample counts of the packets the master stream received, in arrival order. The output side replays
// them packet for packet (implicit rate adaptation), and their running sum over the packets received among
// the last 1023 is the device's measured rate. A packet that was lost (recorded as 0) keeps its place in the
// order but says nothing about the rate: a burst of them must not drag the measurement down.
//
// Written and read only from the master stream's completions (one at a time), so it takes no lock.
#pragma once

#include <winnt.h>

class PacketSizeHistory {
 public:
  static constexpr ULONG kEntries = 1024;
  static constexpr ULONG kWindow = kEntries - 1;

  void Reset();

  // Entries recorded and not yet taken.
  ULONG Unread() const { return writeCount_ - readCount_; }
  // Whether `packets` more entries fit without overwriting unread ones (with a packet capacity of margin).
  BOOLEAN HasRoom(ULONG packets) const { return Unread() < kWindow - packets; }

  // Inline: a completion records and takes each packet of its transfer.
  void Record(USHORT samples) {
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
  // The oldest unread entry; the caller checks Unread() first.
  USHORT Take() { return entries_[readCount_++ % kEntries]; }

  ULONG WindowEntries() const { return windowEntries_; }
  // The received (non-zero) packets among the window's entries.
  ULONG MeasuredEntries() const { return windowMeasured_; }
  // Samples per second the window's received packets make at `intervalsPerSecond` packets a second; 0 when
  // the window holds none.
  ULONG WindowRate(ULONG intervalsPerSecond) const;

 private:
  USHORT entries_[kEntries];
  ULONG writeCount_ = 0;
  ULONG readCount_ = 0;
  ULONG windowSum_ = 0;  // at most 1023 x 65535
  ULONG windowEntries_ = 0;
  ULONG windowMeasured_ = 0;
};
