/*
 * Holds the registrations of one identifier and walks them from the last to the first. Each walk
 * (Dispatch, DispatchToClient, AskToUnregister) pushes a Pass whose cursor RemoveClient shifts
 * when an entry below it goes, so the walk neither skips nor repeats anyone. Entries appended
 * during a walk sit above the cursor and wait for the next walk. MarkLatest gives latest-only
 * registrations their latest notification under the queue lock, and Deliver calls them only for
 * that one.
 */
#include "Notification/NotificationClientPool.h"

#include "Notification/NotificationStatics.h"
#include "Utilities/CriticalSectionLock.h"

namespace VL {

using Pool = LNotificationDistributor::LNotificationClientPool;

int Pool::FindClient(const LNotificationReceiver* client) const {
  for (int i = clients_.GetCount() - 1; i >= 0; --i) {
    if (GetClient(i) == client) return i;
  }
  return -1;
}

int Pool::GetClientMask(const LNotificationReceiver* client, int& mask) const {
  int index = FindClient(client);
  if (index < 0) return E_FAIL;
  mask = clients_[static_cast<uint32_t>(index)]->mask;
  return S_OK;
}

int Pool::RemoveClient(const LNotificationReceiver* client) {
  int index = FindClient(client);
  if (index < 0) return 1;
  // Released last, outside the lock: it holds the client and perhaps a latest notification.
  RCPtr<Record> removed;
  {
    CriticalSectionLock hold(GetNotificationQueueLock());
    clients_.RemoveItem(static_cast<uint32_t>(index), removed);
  }
  // Only cursors above the removed index shift down. For example, a pass at cursor 3 when index 1
  // goes moves to 2, so its next step, 1, is the entry that was at 2. Removing the entry at the
  // cursor itself leaves the cursor at 3, and the next step is 2.
  for (Pass* pass = passes_; pass; pass = pass->outer) {
    if (index < pass->cursor) --pass->cursor;
  }
  return 0;
}

int Pool::SetClientMask(LNotificationReceiver* client, int mask) {
  if (!client) return E_INVALIDARG;
  int index = FindClient(client);
  if (index < 0) {
    RCPtr<Record> added(new Record(client, mask));
    CriticalSectionLock hold(GetNotificationQueueLock());
    clients_.Add(added);
    mask_ |= mask;
    return S_OK;
  }
  Record* record = clients_[static_cast<uint32_t>(index)].Get();
  if (record->mask == mask) return S_OK;
  ConstRCPtr<LNotification> dropped;  // released after the lock
  CriticalSectionLock hold(GetNotificationQueueLock());
  record->mask = mask;
  // Once latest-only is off, Deliver ignores the stored latest, so it is dropped here.
  if (!(mask & kLatestOnly)) dropped.Swap(record->latest);
  // The mask is rebuilt from every registration, since a bit cleared here may still be set by
  // another one.
  mask_ = 0;
  for (int i = 0; i < clients_.GetCount(); ++i) mask_ |= clients_[static_cast<uint32_t>(i)]->mask;
  return S_OK;
}

bool Pool::Deliver(const ConstRCPtr<LNotificationDistributor>& sender, int index,
                   const ConstRCPtr<LNotification>& notification) {
  Record* record = clients_[static_cast<uint32_t>(index)].Get();
  // The registration may go while its receiver runs; the receiver stays for the call.
  RCPtr<LNotificationReceiver> client = record->client;
  if (record->mask & kLatestOnly) {
    ConstRCPtr<LNotification> delivered;  // released after the lock
    CriticalSectionLock hold(GetNotificationQueueLock());
    // A notification that is not the registration's latest is passed by, for example one raised by
    // Notify or one superseded by a newer post. The one delivered is cleared, so it goes out at
    // most once.
    if (!notification || record->latest.Get() != notification.Get()) return false;
    delivered.Swap(record->latest);
  }
  client->ReceiveNotification(sender, notification);
  return true;
}

int Pool::Dispatch(const LNotificationDistributor* sender, const ConstRCPtr<LNotification>& notification) {
  int count = clients_.GetCount();
  if (count == 0) return 1;
  // The sender, and with it this pool, outlives the pass even when every registration goes during it.
  ConstRCPtr<LNotificationDistributor> from(const_cast<LNotificationDistributor*>(sender));
  Pass pass(*this);
  // The next step is read from the cursor, which removals during the call may have lowered.
  for (int i = count - 1; i >= 0; i = pass.cursor - 1) {
    pass.cursor = i;
    Deliver(from, i, notification);
  }
  return 0;
}

int Pool::DispatchToClient(const LNotificationDistributor* sender, int index,
                           const ConstRCPtr<LNotification>& notification) {
  if (index < 0 || index >= clients_.GetCount()) return index;
  ConstRCPtr<LNotificationDistributor> from(const_cast<LNotificationDistributor*>(sender));
  Pass pass(*this);
  pass.cursor = index;
  if (!Deliver(from, index, notification)) return index;
  return pass.cursor;
}

void Pool::AskToUnregister(const ConstRCPtr<LNotificationDistributor>& sender) {
  Pass pass(*this);
  for (int i = clients_.GetCount() - 1; i >= 0; i = pass.cursor - 1) {
    pass.cursor = i;
    RCPtr<LNotificationReceiver> client = clients_[static_cast<uint32_t>(i)]->client;
    client->OnUnregister(sender, id_);
  }
}

void Pool::MarkLatest(const ConstRCPtr<LNotification>& notification, ConstRCPtrArray<LNotification, 1, 0>& spent) {
  if (!(mask_ & kLatestOnly)) return;
  for (int i = clients_.GetCount() - 1; i >= 0; --i) {
    Record* record = clients_[static_cast<uint32_t>(i)].Get();
    if (!(record->mask & kLatestOnly)) continue;
    ConstRCPtr<LNotification> replaced = notification;
    replaced.Swap(record->latest);
    if (replaced) spent.Add(replaced);
  }
}

}  // namespace VL
