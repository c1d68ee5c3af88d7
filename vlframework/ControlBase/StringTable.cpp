#include "ControlBase/StringTable.h"

#include <wincrt.h>

namespace VL {

RCPtr<LStringTable> LStringTable::Create(const StringMap& strings) { return RCPtr<LStringTable>(new LStringTable(strings)); }

bool LStringTable::GetString(const WCHAR* identifier, WideString& text) const {
  auto found = strings_.find(WideString(identifier));
  if (found == strings_.end()) return false;
  text = found->second;
  return true;
}

HRESULT LStringTable::GetAllStrings(IArray<StringPair>& pairs) const { return GetStringsWithPrefix(WideString(), pairs); }

HRESULT LStringTable::GetStringsWithPrefix(const WideString& prefix, IArray<StringPair>& pairs) const {
  pairs.Clear();
  // The map's order is the identifier order, and the identifiers with one prefix form one run of it.
  int length = prefix.GetLength();
  for (auto it = strings_.lower_bound(prefix); it != strings_.end(); ++it) {
    if (it->first.GetLength() < length || wcsncmp(it->first.GetText(), prefix.GetText(), length) != 0) break;
    pairs.Add(*it);
  }
  return S_OK;
}

}  // namespace VL
