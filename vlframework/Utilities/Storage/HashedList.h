// (key, value) pairs in 2^Bits buckets, the bucket chosen by Hash (a GetBits instance or a key's own
// bit selection). A key occurs at most once; keys compare with ==. A bucket is searched from its last
// pair to its first, so the most recently added pairs are found first. Used by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "Utilities/Storage/GetBits.h"

namespace VL {

template <class K, class V, unsigned Bits, unsigned (*Hash)(const K&)>
class HashedList {
  static_assert(Bits > 0 && Bits <= 16);

 public:
  static constexpr unsigned kBuckets = 1u << Bits;

  // The stored value, or null.
  V* Lookup(const K& key) {
    Bucket& bucket = BucketOf(key);
    for (auto pair = bucket.rbegin(); pair != bucket.rend(); ++pair) {
      if (pair->first == key) return &pair->second;
    }
    return nullptr;
  }
  const V* Lookup(const K& key) const { return const_cast<HashedList*>(this)->Lookup(key); }
  // The stored value, or fallback.
  V Find(const K& key, const V& fallback) const {
    const V* value = Lookup(key);
    return value ? *value : fallback;
  }
  // Replaces the value of an equal key (false) or appends a new pair (true).
  bool Add(const K& key, const V& value) {
    if (V* stored = Lookup(key)) {
      *stored = value;
      return false;
    }
    BucketOf(key).emplace_back(key, value);
    ++count_;
    return true;
  }
  // Deletes the pair of key; false when there is none.
  bool Remove(const K& key) {
    Bucket& bucket = BucketOf(key);
    for (auto pair = bucket.end(); pair != bucket.begin();) {
      if ((--pair)->first == key) {
        bucket.erase(pair);
        --count_;
        return true;
      }
    }
    return false;
  }
  void Clear() {
    for (Bucket& bucket : buckets_) bucket.clear();
    count_ = 0;
  }
  uint32_t GetCount() const { return count_; }

 private:
  using Bucket = std::vector<std::pair<K, V>>;
  Bucket& BucketOf(const K& key) { return buckets_[Hash(key) & (kBuckets - 1)]; }

  std::array<Bucket, kBuckets> buckets_;
  uint32_t count_ = 0;
};

}  // namespace VL
