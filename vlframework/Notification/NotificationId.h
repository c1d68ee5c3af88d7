// Notification identifiers. An identifier is the address of the characters of a name stored in the
// process-wide name table: two identifiers name the same notification exactly when the pointers are
// equal, so dispatch compares pointers and never text. Names are case-sensitive; entries are never
// removed or changed, so an identifier stays valid and unique until the process exits.
//
// Interning is safe on any thread (the device library's thread makes notifications too).
#pragma once

#include <winnt.h>

#include "Utilities/Storage/StringT.h"

namespace VL {

using NotificationId = const WCHAR*;

// The identifier of a name, added to the table on first use; an identifier is returned unchanged.
// Null for a null or empty name.
NotificationId NotificationIdFromName(const WCHAR* name);

// The name an identifier stands for (sharing the table's buffer), or the empty string for a pointer
// that interning never handed out.
StringT<WCHAR, char> GetNotificationName(NotificationId id);

}  // namespace VL
