/*
 * Implements the untyped half of the handler tables. Entries are keyed by (sender, identifier) in
 * an ordered map and are added with or without registering the owner. They are looked up by name
 * or by a received notification. Names are interned through NotificationIdFromName; a name that
 * does not intern makes a lookup fail or a removal return false.
 */
#include "Notification/NotificationHandler.h"

#include <functional>

namespace VL {

bool Receivable::operator<(const Receivable& other) const {
  // std::less gives a total order over pointers, even unrelated ones, which the built-in < does
  // not promise; identifiers are compared the same way.
  std::less<const void*> before;
  if (sender != other.sender) return before(sender, other.sender);
  return before(id, other.id);
}

bool LNotificationHandlerCore::RemoveEntry(const ConstRCPtr<LNotificationDistributor>& sender, const WCHAR* name) {
  NotificationId id = NotificationIdFromName(name);
  return id && entries_.erase(Receivable{sender.Get(), id}) != 0;
}

bool LNotificationHandlerCore::HasEntry(const ConstRCPtr<LNotificationDistributor>& sender, const WCHAR* name) const {
  NotificationId id = NotificationIdFromName(name);
  return id && entries_.count(Receivable{sender.Get(), id}) != 0;
}

int LNotificationHandlerCore::AddBound(Bound function, const ConstRCPtr<LNotificationDistributor>& sender,
                                       const WCHAR* name, int mask) {
  if (!sender) return E_INVALIDARG;
  // The owner is registered first, and an entry is added only when that yields an identifier;
  // emplace leaves an existing entry's function in place.
  NotificationId id = owner_->RegisterNotification(sender, name, mask);
  if (!id) return E_FAIL;
  entries_.emplace(Receivable{sender.Get(), id}, function);
  return S_OK;
}

int LNotificationHandlerCore::AddDirectBound(Bound function, const WCHAR* name) {
  NotificationId id = NotificationIdFromName(name);
  if (!id) return E_FAIL;
  entries_.emplace(Receivable{nullptr, id}, function);
  return S_OK;
}

int LNotificationHandlerCore::GetBound(const ConstRCPtr<LNotificationDistributor>& sender, const WCHAR* name,
                                       Bound& function, int& mask) const {
  NotificationId id = NotificationIdFromName(name);
  auto entry = id ? entries_.find(Receivable{sender.Get(), id}) : entries_.end();
  if (entry == entries_.end()) return E_FAIL;
  function = entry->second;
  // function is already set at this point, so the caller gets it even when sender is null or the
  // mask lookup fails.
  return sender ? sender->GetClientMask(owner_, id, mask) : E_FAIL;
}

bool LNotificationHandlerCore::FindBound(const LNotificationDistributor* sender,
                                         const ConstRCPtr<LNotification>& notification, Bound& function) const {
  // A notification's identifier is interned already: no lookup in the name table.
  if (!notification) return false;
  auto entry = entries_.find(Receivable{sender, notification->GetId()});
  if (entry == entries_.end()) return false;
  function = entry->second;
  return true;
}

std::string NotificationHandlerTypeName(std::string_view ownerClass) {
  // For example, "class X" gives "class VL::LNotificationHandler<class X>".
  std::string text("class VL::LNotificationHandler<");
  return text.append(ownerClass).append(">");
}

}  // namespace VL
