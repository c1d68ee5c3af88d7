/*
 * Messages sit in entries_ from read_ up to write_, and CountLocked gives their distance modulo
 * 256, which stays right across wrap because both indices stay below 256. Write either reuses the
 * newest entry or gets one from NewEntry, and Store fills it inline or through a
 * LongMessageBuffer. Read copies out the oldest entry and advances read_ through DropOldest. Each
 * public call holds the queued spin lock, and the private helpers assume it.
 */
#include "MidiPortRing.h"

#include <winerror.h>

#include <string.h>

#include "LongMessageBuffer.h"
#include "MidiBytes.h"
#include "QueuedSpinLock.h"

MidiPortRing::MidiPortRing() : entries_{}, read_(0), write_(0), lock_(0) { KeInitializeSpinLock(&lock_); }

MidiPortRing::~MidiPortRing() { Clear(); }

VOID MidiPortRing::ClearEntry(Entry* entry) {
  if (entry->buffer != nullptr) LongMessageBuffer::Destroy(entry->buffer);
  memset(entry, 0, sizeof(*entry));
}

MidiPortRing::Entry* MidiPortRing::NewEntry() {
  Entry* entry = &entries_[write_];
  // Example: with read_ 5 and write_ 4 (255 queued), entry 4 is taken, write_ becomes 5, entry 5
  // is dropped and read_ becomes 6, so 255 stay queued.
  write_ = (write_ + 1) % kEntries;
  // One entry always stays free: a full ring gives up its oldest message.
  if (write_ == read_) DropOldest();
  ClearEntry(entry);
  return entry;
}

VOID MidiPortRing::DropOldest() {
  ClearEntry(&entries_[read_]);
  read_ = (read_ + 1) % kEntries;
}

bool MidiPortRing::Store(Entry* entry, const UCHAR* bytes, ULONG count, bool isShort) {
  // Short messages longer than 3 bytes, or an entry that already has a buffer, go to a
  // long-message buffer instead.
  if (isShort && count <= sizeof(entry->bytes) && entry->buffer == nullptr) {
    memcpy(entry->bytes, bytes, count);
    entry->length = static_cast<UCHAR>(count);
    return true;
  }
  if (entry->buffer == nullptr) {
    entry->buffer = LongMessageBuffer::Create();
    if (entry->buffer == nullptr) return false;
  }
  return entry->buffer->Write(bytes, count) == count;
}

LONG MidiPortRing::Write(ULONGLONG time, const UCHAR* bytes, ULONG count, bool isShort) {
  if (bytes == nullptr || count == 0) return E_INVALIDARG;
  QueuedSpinLock lock(&lock_);
  Entry* last = CountLocked() != 0 ? &entries_[(write_ + kEntries - 1) % kEntries] : nullptr;
  LongMessageBuffer* lastBuffer = last != nullptr ? last->buffer : nullptr;
  Entry* entry;
  if (isShort) {
    if (lastBuffer != nullptr && !lastBuffer->HasUnread()) {
      // A message whose bytes were all read and whose end never came: its entry takes the new one.
      ClearEntry(last);
      entry = last;
    } else {
      entry = NewEntry();
    }
  } else if (lastBuffer != nullptr && (bytes[0] != MIDI_SYSEX_START || !lastBuffer->HasUnread())) {
    Store(last, bytes, count, false);
    return static_cast<LONG>(CountLocked());
  } else {
    entry = NewEntry();
  }
  entry->time = time;
  // Reverts only an entry Store left fully empty; a message dropped by NewEntry stays lost.
  if (!Store(entry, bytes, count, isShort) && entry->length == 0 && entry->buffer == nullptr) {
    // Out of pool: no empty entry is left for the reader.
    write_ = (write_ + kEntries - 1) % kEntries;
  }
  return static_cast<LONG>(CountLocked());
}

bool MidiPortRing::HasData() {
  QueuedSpinLock lock(&lock_);
  if (CountLocked() == 0) return false;
  const Entry& oldest = entries_[read_];
  // A long message none of whose bytes are unread has nothing to give yet.
  return oldest.buffer == nullptr || oldest.buffer->HasUnread();
}

ULONG MidiPortRing::Count() {
  QueuedSpinLock lock(&lock_);
  return CountLocked();
}

LONG MidiPortRing::Read(ULONGLONG* time, UCHAR* destination, ULONG limit, bool* isShort) {
  *time = 0;
  *isShort = false;
  QueuedSpinLock lock(&lock_);
  if (CountLocked() == 0) return 0;
  Entry* oldest = &entries_[read_];
  *time = oldest->time;
  *isShort = true;
  if (oldest->buffer == nullptr) {
    // The entry is not dropped, so a retry with a larger limit still finds it.
    if (limit < oldest->length) return E_INVALIDARG;
    const LONG length = oldest->length;
    memcpy(destination, oldest->bytes, length);
    DropOldest();
    return length;
  }
  *isShort = false;
  const LONG read = static_cast<LONG>(oldest->buffer->Read(destination, limit));
  // A drained message without its end stays while it is the newest entry: the rest may still come.
  if (oldest->buffer->EndRead() || (!oldest->buffer->HasUnread() && CountLocked() > 1)) DropOldest();
  return read;
}

VOID MidiPortRing::Clear() {
  QueuedSpinLock lock(&lock_);
  while (CountLocked() != 0) DropOldest();
}
