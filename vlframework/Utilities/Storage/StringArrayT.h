// The array of wide strings, with the two searches of interned names.
#pragma once

#include "Utilities/Storage/Array.h"
#include "Utilities/Storage/StringT.h"

namespace VL {

template <class C, class O>
class StringArrayT : public Array<StringT<C, O>> {
 public:
  // Index of the first element that holds the same buffer as text or equals it (case-sensitive:
  // operator==; otherwise _wcsicmp), or -1.
  int Find(const StringT<C, O>& text, bool caseSensitive) const;
  // Index of the last element whose characters are at that very address, or -1. It compares addresses,
  // never text: it finds a name by the pointer that interning handed out.
  int FindPointer(const C* text) const;
};

extern template class StringArrayT<WCHAR, char>;

}  // namespace VL
