// The sample counts of the packets the master stream received, in arrival order. The output side replays
// them packet for packet (implicit rate adaptation), and their running sum over the packets received among
// the last 1023 is the device's measured rate. A packet that was lost keeps its place in the order with the
// count the device is taken to have sent in it (DeviceClockFollower), so the output sends what the device
// plays, but it says nothing about the rate: a burst of them must not move the measurement.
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

  // Inline: a completion records and takes each packet of its transfer. Counts stay below 2^15, as any
  // packet's do (at most 4 x 2047 bytes); the top bit marks a lost packet.
  // A received packet's samples.
  void Record(USHORT samples) { Push(samples); }
  // A lost packet, replayed with `estimate` samples.
  void RecordLost(USHORT estimate) { Push(static_cast<USHORT>(estimate | kLost)); }
  // The oldest unread entry's samples; the caller checks Unread() first.
  USHORT Take() { return static_cast<USHORT>(entries_[readCount_++ % kEntries] & ~kLost); }

  ULONG WindowEntries() const { return windowEntries_; }
  // The received packets among the window's entries.
  ULONG MeasuredEntries() const { return windowMeasured_; }
  // Samples per second the window's received packets make at `intervalsPerSecond` packets a second; 0 when
  // the window holds none.
  ULONG WindowRate(ULONG intervalsPerSecond) const;

 private:
  // Marks an entry that is no measurement.
  static constexpr USHORT kLost = 0x8000;
  static BOOLEAN Measured(USHORT entry) { return (entry & kLost) == 0; }

  void Push(USHORT entry) {
    // With 1024 entries and a window of 1023 the oldest windowed entry is never the one being written.
    if (windowEntries_ == kWindow) {
      const USHORT oldest = entries_[(writeCount_ - kWindow) % kEntries];
      if (Measured(oldest)) {
        windowSum_ -= oldest;
        --windowMeasured_;
      }
    } else {
      ++windowEntries_;
    }
    entries_[writeCount_ % kEntries] = entry;
    if (Measured(entry)) {
      windowSum_ += entry;
      ++windowMeasured_;
    }
    ++writeCount_;
  }

  USHORT entries_[kEntries];
  ULONG writeCount_ = 0;
  ULONG readCount_ = 0;
  ULONG windowSum_ = 0;  // of the measured entries: at most 1023 x 32767
  ULONG windowEntries_ = 0;
  ULONG windowMeasured_ = 0;
};
