// The process-wide table of notification names behind NotificationIdFromName. The names live in a
// string array (each entry keeps its characters at one address for the life of the table); two hash
// indexes find an entry by the address interning handed out or by its text, so interning neither
// compares against every stored name nor allocates for a name that is already known.
//
// The table has its own lock, taken for every lookup: the device library's thread interns names while
// the UI thread does. Nothing else is locked while it is held.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>

#include <synchapi.h>

#include "Notification/NotificationId.h"
#include "Utilities/Storage/StringArrayT.h"

namespace VL {

class NotificationNameTable {
 public:
  NotificationNameTable();
  ~NotificationNameTable();
  NotificationNameTable(const NotificationNameTable&) = delete;
  NotificationNameTable& operator=(const NotificationNameTable&) = delete;

  NotificationId Intern(const WCHAR* name);
  StringT<WCHAR, char> NameOf(NotificationId id) const;
  int GetCount() const;

 private:
  mutable CRITICAL_SECTION lock_;
  StringArrayT<WCHAR, char> names_;
  std::unordered_map<NotificationId, uint32_t> indexById_;
  std::unordered_map<std::u16string_view, NotificationId> idByText_;
};

}  // namespace VL
