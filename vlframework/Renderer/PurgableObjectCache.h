// The one cache behind the renderers' device objects (cached bitmaps and paths, display lists, textures,
// glyph atlases): a fixed number of entries keyed by what the object was built from, a 2^Bits-bucket
// index from id to entry, least-recently-used replacement once every entry is in use, and a purge of the
// entries not used since a mark. It never grows and never throws: a miss hands the caller an empty slot to
// fill.
//
// T is the cached object (a framework object), Key what callers pass, GetId turns a key into the Id that
// is stored and compared (==), HashBits an Id into a bucket. The clock counts Get calls; the owner keeps
// the mark: at its purge moment it calls PurgeOlderThan(GetMark()) and then SetMark(GetClock()), so each
// purge releases exactly what no Get touched since the previous one.
//
// Threads: each cache belongs to one renderer on the UI thread; nothing is locked.
#pragma once

#include <cstdint>
#include <memory>

#include "Renderer/PurgableCacheEntry.h"
#include "Utilities/Storage/HashedList.h"

namespace VL {

template <class T, class Key, class Id, Id (*GetId)(const Key&), unsigned Bits, unsigned (*HashBits)(const Id&)>
class PurgableObjectCache {
 public:
  using Entry = PurgableCacheEntry<T, Id>;

  // At least one entry.
  explicit PurgableObjectCache(int capacity)
      : capacity_(capacity < 1 ? 1 : capacity), entries_(std::make_unique<Entry[]>(capacity_)) {}
  PurgableObjectCache(const PurgableObjectCache&) = delete;
  PurgableObjectCache& operator=(const PurgableObjectCache&) = delete;
  virtual ~PurgableObjectCache() = default;

  // The object slot of the entry that now belongs to the key: non-null is a hit; null must be filled by
  // the caller (the entry then holds the reference). With reset, an entry found is cleared first.
  ConstRCPtr<T>& Get(const Key& key, bool reset) {
    Id id = GetId(key);
    Entry* entry = index_.Find(id, nullptr);
    if (entry != nullptr) {
      if (reset) entry->Clear();
    } else if (index_.GetCount() < uint32_t(capacity_)) {
      entry = &entries_[index_.GetCount()];
      Reassign(*entry, id);
    } else {
      entry = &Victim();
      index_.Remove(entry->id);
      Reassign(*entry, id);
    }
    if (entry->useCount != 0xFFFFFFFFu) ++entry->useCount;
    entry->lastUse = ++clock_;
    return entry->object;
  }

  // Clears the entry of the id, which stays indexed; 0, or 1 when no entry has the id.
  int Remove(const Id& id) {
    Entry* entry = index_.Find(id, nullptr);
    if (entry == nullptr) return 1;
    entry->Clear();
    return 0;
  }

  // Clears every entry no Get touched after the mark was taken (empty ones included); the count. The mark
  // is a clock value, and a Get stores the clock it advanced to, so an entry whose last use equals the mark
  // was last touched before the mark and goes too: kept, it would outlive one purge more than it should.
  // A signed difference keeps the order right across a wrap of the clock.
  int PurgeOlderThan(uint32_t mark) {
    int cleared = 0;
    for (int i = 0; i < capacity_; ++i) {
      if (static_cast<int32_t>(entries_[i].lastUse - mark) <= 0) {
        entries_[i].Clear();
        ++cleared;
      }
    }
    return cleared;
  }

  int GetCapacity() const { return capacity_; }
  uint32_t GetClock() const { return clock_; }
  uint32_t GetMark() const { return mark_; }
  void SetMark(uint32_t mark) { mark_ = mark; }
  const Entry& GetEntry(int position) const { return entries_[position]; }

 private:
  void Reassign(Entry& entry, const Id& id) {
    entry.Clear();
    entry.id = id;
    index_.Add(id, &entry);
  }

  // The first empty entry, else the oldest; on equal age the less used; on both, the earlier position.
  Entry& Victim() {
    Entry* candidate = &entries_[0];
    uint32_t bestAge = 0;
    uint32_t bestUses = 0xFFFFFFFFu;
    for (int i = 0; i < capacity_; ++i) {
      Entry& entry = entries_[i];
      if (entry.IsEmpty()) return entry;
      uint32_t age = clock_ - entry.lastUse;
      if (age > bestAge || (age == bestAge && entry.useCount < bestUses)) {
        candidate = &entry;
        bestAge = age;
        bestUses = entry.useCount;
      }
    }
    return *candidate;
  }

  int capacity_;
  uint32_t clock_ = 0;
  uint32_t mark_ = 0;
  std::unique_ptr<Entry[]> entries_;
  HashedList<Id, Entry*, Bits, HashBits> index_;
};

}  // namespace VL
