/*
 * Interns notification names and looks them up, all under the table's own lock. An address already
 * handed out comes back as it is. Known text returns its stored address. New text is added to the
 * string array, and both indexes record the address of the stored characters. The two free
 * functions send every caller through the one process-wide table.
 */
#include "Notification/NotificationNameTable.h"

#include "Notification/NotificationStatics.h"
#include "Utilities/CriticalSectionLock.h"

namespace VL {

NotificationNameTable::NotificationNameTable() { InitializeCriticalSection(&lock_); }

NotificationNameTable::~NotificationNameTable() { DeleteCriticalSection(&lock_); }

NotificationId NotificationNameTable::Intern(const WCHAR* name) {
  if (!name || !*name) return nullptr;
  CriticalSectionLock hold(&lock_);
  // A pointer that interning handed out earlier is found by address, without hashing its text.
  if (indexById_.count(name) != 0) return name;
  auto known = idByText_.find(std::u16string_view(name));
  if (known != idByText_.end()) return known->second;
  StringT<WCHAR, char> stored(name);
  NotificationId id = stored.GetText();
  uint32_t index = static_cast<uint32_t>(names_.Add(stored));
  indexById_.emplace(id, index);
  idByText_.emplace(std::u16string_view(id), id);
  return id;
}

StringT<WCHAR, char> NotificationNameTable::NameOf(NotificationId id) const {
  CriticalSectionLock hold(&lock_);
  auto entry = indexById_.find(id);
  // An unknown pointer gives an empty string, so its characters are never read.
  return entry == indexById_.end() ? StringT<WCHAR, char>() : names_[entry->second];
}

int NotificationNameTable::GetCount() const {
  CriticalSectionLock hold(&lock_);
  return names_.GetCount();
}

NotificationId NotificationIdFromName(const WCHAR* name) { return GetNotificationNameTable().Intern(name); }

StringT<WCHAR, char> GetNotificationName(NotificationId id) { return GetNotificationNameTable().NameOf(id); }

}  // namespace VL
