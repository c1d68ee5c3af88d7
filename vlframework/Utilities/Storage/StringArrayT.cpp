/*
 * Implements the two lookups of the string array. Find scans from the front and matches a shared
 * buffer first, then equal text; the case-insensitive test uses _wcsicmp, so it fits the WCHAR
 * width built here. FindPointer compares only character addresses, scanning from the back.
 */
#include "Utilities/Storage/StringArrayT.h"

#include <wincrt.h>

namespace VL {

template <class C, class O>
int StringArrayT<C, O>::Find(const StringT<C, O>& text, bool caseSensitive) const {
  int count = this->GetCount();
  for (int i = 0; i < count; ++i) {
    const StringT<C, O>& element = *this->GetAt(static_cast<uint32_t>(i));
    if (element.GetText() == text.GetText()) return i;  // one buffer
    if (caseSensitive ? element == text : _wcsicmp(element.GetText(), text.GetText()) == 0) return i;
  }
  return -1;
}

template <class C, class O>
int StringArrayT<C, O>::FindPointer(const C* text) const {
  // Scanning from the back makes the last matching element win.
  for (int i = this->GetCount() - 1; i >= 0; --i) {
    if (this->GetAt(static_cast<uint32_t>(i))->GetText() == text) return i;
  }
  return -1;
}

template class StringArrayT<WCHAR, char>;

}  // namespace VL
