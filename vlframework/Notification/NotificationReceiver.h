// Anything that can be handed a notification.
#pragma once

#include "Notification/Notification.h"

namespace VL {

class LNotificationDistributor;

class LNotificationReceiver : public virtual LRefCountedObject {
 public:
  // Handles one notification; distribution ignores the result. The sender is null for a notification
  // handed straight to the receiver.
  virtual int ReceiveNotification(const ConstRCPtr<LNotificationDistributor>& sender,
                                  const ConstRCPtr<LNotification>& notification) = 0;
  // The distributor is clearing its registrations and asks the receiver to drop the one for id.
  virtual int OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) = 0;

 protected:
  ~LNotificationReceiver() override = default;
};

}  // namespace VL

VL_CLASS_NAME(VL::LNotificationReceiver);
