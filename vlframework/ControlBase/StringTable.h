// A set of texts by identifier: a control's, the application's or the framework's texts in the language
// chosen when the documents were loaded, and also a control descriptor's creation parameters. Identifiers
// are ordered by UTF-16 code unit, so "ITEM.10" comes before "ITEM.2". A table handed out by the control
// factory is a snapshot; nothing changes it afterwards except the skin reader filling a descriptor's
// parameters. UI thread only.
#pragma once

#include <map>
#include <utility>

#include "ObjectBase/RCPtr.h"
#include "Utilities/Storage/Array.h"
#include "Utilities/Storage/StringT.h"

namespace VL {

class LStringTable : public virtual LRefCountedObject {
 public:
  using StringMap = std::map<StringT<WCHAR, char>, StringT<WCHAR, char>>;
  // An identifier and its text.
  using StringPair = std::pair<StringT<WCHAR, char>, StringT<WCHAR, char>>;

  // A table holding a copy of the map (empty for an empty map).
  static RCPtr<LStringTable> Create(const StringMap& strings = StringMap());

  // True with the text copied to `text` when the identifier is in the table; otherwise false and `text`
  // keeps the caller's default.
  bool GetString(const WCHAR* identifier, StringT<WCHAR, char>& text) const;
  // Every pair, in identifier order; 0.
  HRESULT GetAllStrings(IArray<StringPair>& pairs) const;
  // The pairs whose identifier begins with `prefix` (case-sensitive; the empty prefix selects all), in
  // identifier order; 0.
  HRESULT GetStringsWithPrefix(const StringT<WCHAR, char>& prefix, IArray<StringPair>& pairs) const;

  // The reader's access while it fills a descriptor's parameters.
  StringMap& GetStrings() { return strings_; }
  const StringMap& GetStrings() const { return strings_; }

 protected:
  explicit LStringTable(const StringMap& strings) : strings_(strings) {}
  ~LStringTable() override = default;

 private:
  StringMap strings_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LStringTable);
