// The sample counts of the packets the master stream received, in arrival order. The output side replays
// them packet for packet (implicit rate adaptation), and their running sum over the last 1023 packets is
// the device's measured rate.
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
  // Samples per second the window's packets make at `intervalsPerSecond` packets a second; 0 for an empty
  // window.
  ULONG WindowRate(ULONG intervalsPerSecond) const;

 private:
  USHORT entries_[kEntries];
  ULONG writeCount_ = 0;
  ULONG readCount_ = 0;
  ULONG windowSum_ = 0;  // at most 1023 x 65535
  ULONG windowEntries_ = 0;
};
