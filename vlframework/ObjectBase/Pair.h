// A (key, value) pair as a framework object: the payload of parameter-change notifications (a
// parameter identifier and its value) and the entry of hash lists. Its text form is the key's, made by
// KeyToText; the value does not appear in it.
#pragma once

#include "ObjectBase/ConstRCPtr.h"
#include "Utilities/Storage/StringT.h"

namespace VL {

template <class K, class V, StringT<WCHAR, char> (*KeyToText)(const K&)>
class LPair : public virtual LRefCountedObject {
 public:
  // A new pair holding copies of key and value, held once by the result.
  static RCPtr<LPair> Create(const K& key, const V& value) { return RCPtr<LPair>(new LPair(key, value)); }

  StringT<WCHAR, char> ToString() const override { return KeyToText(key); }

  K key;
  V value;

 private:
  LPair(const K& key, const V& value) : key(key), value(value) {}
  ~LPair() override = default;
};

}  // namespace VL
