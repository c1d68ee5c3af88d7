// A map from framework objects, by identity, to framework objects, holding a reference to both of each
// pair. The bucket of a key is bits 4 to 11 (for Bits 8) of its address. Insert replaces the value of a
// key already present; Clear and destruction release every pair.
#pragma once

#include "ObjectBase/ConstRCPtr.h"
#include "Utilities/Storage/HashedList.h"

namespace VL {

template <class K, class V, unsigned Bits>
class RCPtrMap {
 public:
  // The value held for key, or null.
  ConstRCPtr<V> Lookup(const K* key) const {
    const Pair* pair = pairs_.Lookup(key);
    return pair ? pair->value : ConstRCPtr<V>();
  }
  // true when the key is new, false when its value was replaced.
  bool Insert(const ConstRCPtr<K>& key, const ConstRCPtr<V>& value) {
    return pairs_.Add(key.Get(), Pair{key, value});
  }
  bool Remove(const K* key) { return pairs_.Remove(key); }
  void Clear() { pairs_.Clear(); }
  uint32_t GetCount() const { return pairs_.GetCount(); }

 private:
  struct Pair {
    ConstRCPtr<K> key;
    ConstRCPtr<V> value;
  };
  static unsigned AddressBits(const K* const& key) { return GetBits<Bits, 4>(key); }

  HashedList<const K*, Pair, Bits, &RCPtrMap::AddressBits> pairs_;
};

}  // namespace VL
