/*
 * Keeps a client's registrations and its reference count in step. RegisterNotification counts each
 * new registration with one internal reference and books the distributor. UnregisterNotification
 * and UnregisterAll give both back and clear the book. Internal counts are lowered before the
 * distributor lets its references go and are restored when that fails. A KeepAlive reference holds
 * the client through each such call.
 */
#include "Notification/NotificationClient.h"

namespace VL {

int LNotificationClient::ReceiveNotification(const ConstRCPtr<LNotificationDistributor>&,
                                             const ConstRCPtr<LNotification>&) {
  return 1;
}

int LNotificationClient::OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) {
  return UnregisterNotification(distributor, id);
}

NotificationId LNotificationClient::RegisterNotification(const ConstRCPtr<LNotificationDistributor>& distributor,
                                                         const WCHAR* name, int mask) {
  if (!distributor) return nullptr;
  NotificationId id = NotificationIdFromName(name);
  if (!id) return nullptr;
  // Only a new registration (result 0) is counted; a repeated one just takes the new mask, so
  // there is one internal reference for each registration.
  if (distributor->RegisterClient(this, id, mask) == 0) {
    ++registrations_;
    AdjustInternalRefCount(1);
  }
  // The distributor is booked even when the registration already existed, once per distributor, as
  // a plain pointer.
  if (distributors_.Find(distributor.Get()) < 0) distributors_.Add(distributor.Get());
  return id;
}

int LNotificationClient::UnregisterNotification(const ConstRCPtr<LNotificationDistributor>& distributor,
                                                NotificationId id) {
  if (registrations_ == 0) return 1;
  if (!distributor || !id) return E_INVALIDARG;
  ConstRCPtr<LNotificationClient> keep = KeepAlive();
  // Uncounted before the registration lets its reference go, so that release is not taken for the
  // last outside one.
  AdjustInternalRefCount(-1);
  int result = distributor->UnregisterClient(this, id);
  if (result != 0) {
    AdjustInternalRefCount(1);
    return result;
  }
  --registrations_;
  // The distributor leaves the book only when no pool there still holds this client.
  if (!distributor->HasClient(this)) Forget(distributor.Get());
  return 0;
}

int LNotificationClient::UnregisterAll() {
  if (registrations_ == 0) return 0;
  ConstRCPtr<LNotificationClient> keep = KeepAlive();
  AdjustInternalRefCount(-registrations_);
  registrations_ = 0;
  int removed = 0;
  // Each distributor is popped off the book before it is called, the last booked first, so a
  // re-entrant change no longer sees it; for example, a book [A, B] unregisters at B, then at A.
  while (int count = distributors_.GetCount()) {
    const LNotificationDistributor* distributor = distributors_[static_cast<uint32_t>(count - 1)];
    distributors_.SetCount(static_cast<uint32_t>(count - 1));
    int result = distributor->UnregisterClientFromAll(this);
    if (result > 0) removed += result;
  }
  return removed;
}

HRESULT LNotificationClient::ReleaseInternalReferences() {
  UnregisterAll();
  return LRefCountedObject::ReleaseInternalReferences();
}

ConstRCPtr<LNotificationClient> LNotificationClient::KeepAlive() {
  return GetRefCount() == 0 ? nullptr : ConstRCPtr<LNotificationClient>(this);
}

void LNotificationClient::Forget(const LNotificationDistributor* distributor) {
  int index = distributors_.Find(distributor);
  if (index >= 0) distributors_.RemoveItems(static_cast<uint32_t>(index), 1);
}

}  // namespace VL
