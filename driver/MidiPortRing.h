// The 256-entry ring of one MIDI input client: each entry holds one short message inline (1 to 3 bytes)
// or the pieces of one system-exclusive message in a long-message buffer, with its arrival time. The
// client's reader takes entries at its own pace; when the ring is full the oldest entry is dropped, so at
// most 255 are queued.
//
// Every call takes the ring's lock, which comes after the MIDI hub's client-list lock. DISPATCH_LEVEL at
// most; writing allocates only when a new system-exclusive message needs a buffer.
#pragma once

#include <ntddk.h>

class LongMessageBuffer;

class MidiPortRing {
 public:
  static constexpr ULONG kEntries = 256;

  MidiPortRing();
  // Empties the ring.
  ~MidiPortRing();
  MidiPortRing(const MidiPortRing&) = delete;
  MidiPortRing& operator=(const MidiPortRing&) = delete;

  // Stores a short message (isShort) or a piece of a system-exclusive message arrived at `time`. A piece
  // joins the message of the newest entry unless it starts a new one with 0xF0. Answers the entries
  // queued, or E_INVALIDARG without bytes.
  LONG Write(ULONGLONG time, const UCHAR* bytes, ULONG count, bool isShort);
  // Something can be read now.
  bool HasData();
  // Entries queued.
  ULONG Count();
  // Reads the oldest entry: a short message whole (E_INVALIDARG, and it stays, when `limit` is smaller),
  // or up to `limit` bytes of a system-exclusive message. Answers the bytes copied; 0 with *time 0 and
  // *isShort false when the ring is empty.
  LONG Read(ULONGLONG* time, UCHAR* destination, ULONG limit, bool* isShort);
  // Drops every entry.
  VOID Clear();

 private:
  struct Entry {
    ULONGLONG time;
    UCHAR length;
    UCHAR bytes[3];
    LongMessageBuffer* buffer;
  };

  // Ring lock held.
  ULONG CountLocked() const { return (write_ - read_) % kEntries; }
  Entry* NewEntry();
  static VOID ClearEntry(Entry* entry);
  static bool Store(Entry* entry, const UCHAR* bytes, ULONG count, bool isShort);
  VOID DropOldest();

  Entry entries_[kEntries];
  ULONG read_;
  ULONG write_;
  KSPIN_LOCK lock_;
};
