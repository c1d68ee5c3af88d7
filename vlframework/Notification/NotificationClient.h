// A receiver that registers itself at distributors and remembers where, so that it can take every
// registration back. Each registration holds a reference on the client, counted as internal: a client
// that only its registrations keep is unregistered everywhere, and so freed, when its last outside
// reference goes (ReleaseInternalReferences).
#pragma once

#include "Notification/NotificationDistributor.h"
#include "Utilities/Storage/Array.h"

namespace VL {

class LNotificationClient : public LNotificationReceiver {
 public:
  // Ignores the notification (1, not handled); derived classes handle what they registered for.
  int ReceiveNotification(const ConstRCPtr<LNotificationDistributor>& sender,
                          const ConstRCPtr<LNotification>& notification) override;
  // Unregisters this client at the distributor for id.
  int OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) override;

  // Registers this client at the distributor for the name with mask (an existing registration takes
  // the new mask): the interned identifier, or null when the distributor is null or the name does not
  // intern.
  NotificationId RegisterNotification(const ConstRCPtr<LNotificationDistributor>& distributor, const WCHAR* name,
                                      int mask);
  // 0 when the registration was removed; 1 when this client holds no registrations at all or none for
  // id there; E_INVALIDARG for a null distributor or identifier.
  int UnregisterNotification(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id);
  // Unregisters this client everywhere, the distributor registered at last first: the number removed.
  int UnregisterAll();
  // UnregisterAll, then S_OK when no internal reference remains and the count is 1, else E_FAIL.
  HRESULT ReleaseInternalReferences() override;

  int GetRegistrationCount() const { return registrations_; }

 protected:
  LNotificationClient() = default;
  ~LNotificationClient() override = default;

 private:
  ConstRCPtr<LNotificationClient> KeepAlive();
  void Forget(const LNotificationDistributor* distributor);

  int registrations_ = 0;
  Array<const LNotificationDistributor*> distributors_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LNotificationClient);
