/*
 * Keeps a distributor's pools, one per identifier, each made on the first registration for it and
 * kept until the distributor goes. It also ties each registration to the distributor's own
 * reference count. AddRegistration and DropRegistration run once for each registration added or
 * removed, so registrations_ matches the entries across all pools. Each registration takes a
 * counted reference, and the registry adds one more while any registration exists. These
 * references are counted as internal, so they do not keep an otherwise unheld distributor alive.
 */
#include "Notification/NotificationDistributor.h"

#include "Notification/NotificationClientPool.h"
#include "Notification/NotificationStatics.h"
#include "Utilities/CriticalSectionLock.h"

namespace VL {

LNotificationDistributor::LNotificationDistributor() = default;

LNotificationDistributor::~LNotificationDistributor() = default;

int LNotificationDistributor::Notify(const ConstRCPtr<LNotification>& notification) const {
  if (!notification) return E_INVALIDARG;
  LNotificationClientPool* pool = FindPool(notification->GetId());
  return pool ? pool->Dispatch(this, notification) : 1;
}

int LNotificationDistributor::RegisterClient(LNotificationReceiver* client, const WCHAR* name, int mask) const {
  if (!client) return E_INVALIDARG;
  NotificationId id = NotificationIdFromName(name);
  if (!id) return 1;
  LNotificationClientPool* pool = FindPool(id);
  // This is decided before the pool is made. With no pool, or no entry for the client in it, the
  // registration is new and takes its references.
  bool added = !pool || pool->FindClient(client) < 0;
  if (added) AddRegistration();
  if (!pool) {
    RCPtr<LNotificationClientPool> created(new LNotificationClientPool(id));
    CriticalSectionLock hold(GetNotificationQueueLock());
    pools_.Add(created);
    pool = created.Get();
  }
  pool->SetClientMask(client, mask);
  return added ? 0 : 1;
}

int LNotificationDistributor::UnregisterClient(const LNotificationReceiver* client, const WCHAR* name) const {
  if (!client) return E_INVALIDARG;
  NotificationId id = NotificationIdFromName(name);
  if (!id) return E_INVALIDARG;
  LNotificationClientPool* pool = FindPool(id);
  if (!pool || pool->RemoveClient(client) != 0) return 1;
  DropRegistration();
  return 0;
}

int LNotificationDistributor::UnregisterClientFromAll(const LNotificationReceiver* client) const {
  if (!client) return E_INVALIDARG;
  // DropRegistration may give back the last reference; this one holds the object until the loop is
  // done.
  ConstRCPtr<LNotificationDistributor> keep = KeepAlive();
  int removed = 0;
  for (int i = pools_.GetCount() - 1; i >= 0; --i) {
    if (pools_[static_cast<uint32_t>(i)]->RemoveClient(client) != 0) continue;
    ++removed;
    DropRegistration();
  }
  return removed;
}

int LNotificationDistributor::UnregisterAllClients() const {
  ConstRCPtr<LNotificationDistributor> self = KeepAlive();
  // Pools appended by receivers during the walk lie above i and are not asked.
  for (int i = pools_.GetCount() - 1; i >= 0; --i) {
    RCPtr<LNotificationClientPool> pool = pools_[static_cast<uint32_t>(i)];
    pool->AskToUnregister(self);
  }
  return 0;
}

int LNotificationDistributor::GetClientMask(const LNotificationReceiver* client, const WCHAR* name, int& mask) const {
  NotificationId id = NotificationIdFromName(name);
  LNotificationClientPool* pool = id ? FindPool(id) : nullptr;
  return pool ? pool->GetClientMask(client, mask) : E_FAIL;
}

LNotificationDistributor::LNotificationClientPool* LNotificationDistributor::FindPool(NotificationId id) const {
  for (int i = pools_.GetCount() - 1; i >= 0; --i) {
    LNotificationClientPool* pool = pools_[static_cast<uint32_t>(i)].Get();
    if (pool->GetId() == id) return pool;
  }
  return nullptr;
}

bool LNotificationDistributor::HasClient(const LNotificationReceiver* client) const {
  for (int i = pools_.GetCount() - 1; i >= 0; --i) {
    if (pools_[static_cast<uint32_t>(i)]->FindClient(client) >= 0) return true;
  }
  return false;
}

ConstRCPtr<LNotificationDistributor> LNotificationDistributor::KeepAlive() const {
  if (GetRefCount() == 0) return nullptr;
  return ConstRCPtr<LNotificationDistributor>(const_cast<LNotificationDistributor*>(this));
}

void LNotificationDistributor::AddRegistration() const {
  auto* self = const_cast<LNotificationDistributor*>(this);
  self->AddRef();
  self->AdjustInternalRefCount(1);
  // For example, the first registration raises the count by 2 (its own reference and the
  // registry's), and each further one by 1; all of it is internal.
  if (++registrations_ != 1) return;
  GetRegisteredDistributors().Add(RCPtr<LNotificationDistributor>(self));
  self->AdjustInternalRefCount(1);
}

void LNotificationDistributor::DropRegistration() const {
  auto* self = const_cast<LNotificationDistributor*>(this);
  bool last = --registrations_ == 0;
  // Uncounted first, so that giving the references back does not look like the release of an outside
  // one.
  self->AdjustInternalRefCount(last ? -2 : -1);
  if (last) {
    RCPtrArray<LNotificationDistributor, 1, 0>& registry = GetRegisteredDistributors();
    RCPtr<LNotificationDistributor> entry;
    for (int i = registry.GetCount() - 1; i >= 0; --i) {
      if (registry[static_cast<uint32_t>(i)].Get() != self) continue;
      // The registry's reference moves into entry and is given back when this block ends. That
      // happens before Release gives back the registration's own reference, which may free the
      // object.
      registry.RemoveItem(static_cast<uint32_t>(i), entry);
      break;
    }
  }
  self->Release();
}

}  // namespace VL
