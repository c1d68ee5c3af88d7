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

  void Record(USHORT samples);
  // The oldest unread entry; the caller checks Unread() first.
  USHORT Take();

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
