/*
 * Builds the runtime error for a missing named child, converting the wide owner and child names to
 * narrow text to form its message.
 */
#include "Common/FindChild.h"

#include <string>

namespace VL {

void ThrowChildNotFound(const WCHAR* owner, const WCHAR* name, const ThrowSite& site) {
  const StringT<char, WCHAR> ownerText{StringT<WCHAR, char>(owner)};
  const StringT<char, WCHAR> nameText{StringT<WCHAR, char>(name)};
  Throw<std::runtime_error>(std::string("Null Pointer : ") + ownerText.GetText() + " couldn't find " + nameText.GetText(),
                            site);
}

}  // namespace VL
