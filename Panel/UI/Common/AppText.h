// What every page of the panel asks of the running application: a text of its string table, and a
// message box. UI thread only.
#pragma once

#include <winuser.h>

#include "Utilities/Storage/StringT.h"

namespace VL {

// The text of the identifier in the application's string table ("|" + application name); empty when
// there is no application, no table or no such identifier.
StringT<WCHAR, char> GetAppString(const WCHAR* identifier);

// The running application's message box with exactly these arguments; its result, 0 without an application.
int ShowApplicationMessageBox(const StringT<WCHAR, char>& text, const StringT<WCHAR, char>& caption, UINT flags);

}  // namespace VL
