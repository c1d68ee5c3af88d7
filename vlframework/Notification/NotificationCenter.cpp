/*
 * Makes centers that act as their own distributor, and clears their clients and queue before the
 * base releases internal references.
 */
#include "Notification/NotificationCenter.h"

namespace VL {

RCPtr<LNotificationCenter> LNotificationCenter::Create(const StringT<WCHAR, char>& name) {
  RCPtr<LNotificationCenter> center(new LNotificationCenter(name));
  center->SetOwnDistributor(center.Get());
  return center;
}

HRESULT LNotificationCenter::ReleaseInternalReferences() {
  // Clients are dropped before the queue shuts down.
  UnregisterAllClients();
  Shutdown();
  return LRefCountedObject::ReleaseInternalReferences();
}

}  // namespace VL
