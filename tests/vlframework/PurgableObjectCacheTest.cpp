// The purgeable object cache: least-recently-used replacement with its tie rules, reset, removal that
// keeps the entry indexed, purges against a mark, and the references the entries hold.
#include <gtest/gtest.h>

#include "Renderer/PurgableObjectCache.h"
#include "Utilities/Storage/GetBits.h"

namespace test {

// A cached object that counts how many of its kind are alive.
class CachedThing : public virtual VL::LRefCountedObject {
 public:
  static VL::RCPtr<CachedThing> Create(int value) { return VL::RCPtr<CachedThing>(new CachedThing(value)); }
  int value;
  static inline int alive = 0;

 protected:
  explicit CachedThing(int v) : value(v) { ++alive; }
  ~CachedThing() override { --alive; }
};

}  // namespace test

VL_CLASS_NAME(test::CachedThing);

namespace {

using test::CachedThing;

int KeyId(const int& key) { return key; }
// Ids 16 apart land in consecutive buckets; ids below 16 share bucket 0.
using Cache = VL::PurgableObjectCache<CachedThing, int, int, &KeyId, 8, &VL::GetBits<8, 4, int>>;

// Gets the key's slot and fills it on a miss; true on a hit.
bool Use(Cache& cache, int key) {
  VL::ConstRCPtr<CachedThing>& slot = cache.Get(key, false);
  if (slot) return true;
  slot = CachedThing::Create(key);
  return false;
}

// The key held by each entry position (-1 for an empty entry).
std::vector<int> Held(const Cache& cache) {
  std::vector<int> keys;
  for (int i = 0; i < cache.GetCapacity(); ++i) {
    const Cache::Entry& entry = cache.GetEntry(i);
    keys.push_back(entry.IsEmpty() ? -1 : entry.object->value);
  }
  return keys;
}

TEST(PurgableObjectCache, EvictsTheLeastRecentlyUsed) {
  Cache cache(2);
  EXPECT_FALSE(Use(cache, 1));   // A
  EXPECT_FALSE(Use(cache, 2));   // B
  EXPECT_TRUE(Use(cache, 1));    // A again: B is now the older
  EXPECT_FALSE(Use(cache, 3));   // C takes B's entry
  EXPECT_EQ(Held(cache), (std::vector<int>{1, 3}));
  EXPECT_TRUE(Use(cache, 1));
  EXPECT_FALSE(Use(cache, 2));   // B was evicted: a miss, and C (older than A) makes room
  EXPECT_EQ(Held(cache), (std::vector<int>{1, 2}));
  EXPECT_EQ(cache.GetClock(), 6u);
  EXPECT_EQ(cache.GetEntry(0).useCount, 3u);
  EXPECT_EQ(cache.GetEntry(0).lastUse, 5u);
}

TEST(PurgableObjectCache, KeysSharingABucketStayApart) {
  Cache cache(4);
  for (int key : {1, 2, 3, 4}) EXPECT_FALSE(Use(cache, key));
  for (int key : {4, 3, 2, 1}) EXPECT_TRUE(Use(cache, key));
  EXPECT_FALSE(Use(cache, 17));  // another bucket; evicts 4, the oldest
  EXPECT_EQ(Held(cache), (std::vector<int>{1, 2, 3, 17}));
}

TEST(PurgableObjectCache, ResetClearsAHitAndCountsAsAUse) {
  Cache cache(2);
  Use(cache, 5);
  VL::ConstRCPtr<CachedThing>& slot = cache.Get(5, true);
  EXPECT_FALSE(slot);
  EXPECT_EQ(CachedThing::alive, 0);
  EXPECT_EQ(cache.GetEntry(0).useCount, 1u);
  EXPECT_EQ(cache.GetEntry(0).lastUse, 2u);
  slot = CachedThing::Create(50);
  EXPECT_TRUE(Use(cache, 5));
}

TEST(PurgableObjectCache, RemoveKeepsTheEntryIndexedAndReusesItFirst) {
  Cache cache(3);
  for (int key : {1, 2, 3}) Use(cache, key);
  EXPECT_EQ(cache.Remove(2), 0);
  EXPECT_EQ(cache.Remove(2), 0);   // still indexed
  EXPECT_EQ(cache.Remove(99), 1);  // never seen
  EXPECT_EQ(CachedThing::alive, 2);
  // Key 1 is the oldest live entry, yet the cleared entry goes first.
  EXPECT_FALSE(Use(cache, 4));
  EXPECT_EQ(Held(cache), (std::vector<int>{1, 4, 3}));
  EXPECT_EQ(cache.Remove(2), 1);  // its entry went to 4
}

// The owner's purge moment: purge against the mark, then take the clock as the next mark.
int OwnersPurge(Cache& cache) {
  const int cleared = cache.PurgeOlderThan(cache.GetMark());
  cache.SetMark(cache.GetClock());
  return cleared;
}

TEST(PurgableObjectCache, EachPurgeReleasesWhatNoGetTouchedSinceThePreviousOne) {
  Cache cache(4);
  for (int key : {1, 2, 3}) Use(cache, key);
  // Everything was used after the first mark (0); the never used fourth entry is empty and counts.
  EXPECT_EQ(OwnersPurge(cache), 1);
  EXPECT_EQ(CachedThing::alive, 3);
  Use(cache, 2);
  // Key 3's last use is the mark itself: it was the last Get before the previous purge, so it goes now
  // with key 1 (and the empty entry), not one purge later.
  EXPECT_EQ(OwnersPurge(cache), 3);
  EXPECT_EQ(Held(cache), (std::vector<int>{-1, 2, -1, -1}));
  EXPECT_EQ(CachedThing::alive, 1);
  EXPECT_FALSE(Use(cache, 1));  // still indexed, found empty, refilled
  EXPECT_FALSE(Use(cache, 3));
  EXPECT_EQ(Held(cache), (std::vector<int>{1, 2, 3, -1}));
  // Key 3, the very last Get before this purge moment, survives it and goes at the next.
  EXPECT_EQ(OwnersPurge(cache), 2);
  EXPECT_EQ(Held(cache), (std::vector<int>{1, -1, 3, -1}));
  EXPECT_EQ(OwnersPurge(cache), 4);
  EXPECT_EQ(CachedThing::alive, 0);
}

TEST(PurgableObjectCache, PurgeOrdersAcrossAClockWrap) {
  Cache cache(1);
  Use(cache, 1);
  // A mark just past the top of the clock lies before use 1 once the clock has wrapped.
  EXPECT_EQ(cache.PurgeOlderThan(0xFFFFFFF0u), 0);
  EXPECT_EQ(cache.PurgeOlderThan(2), 1);
}

TEST(PurgableObjectCache, DestructionReleasesEveryObject) {
  {
    Cache cache(3);
    for (int key : {1, 2, 3, 4}) Use(cache, key);
    EXPECT_EQ(CachedThing::alive, 3);
  }
  EXPECT_EQ(CachedThing::alive, 0);
}

TEST(PurgableObjectCache, ALeftEmptySlotIsReusedFirst) {
  Cache cache(2);
  Use(cache, 1);
  cache.Get(2, false);  // the caller could not build its object
  Use(cache, 1);
  EXPECT_FALSE(Use(cache, 3));
  EXPECT_EQ(Held(cache), (std::vector<int>{1, 3}));
}

}  // namespace
