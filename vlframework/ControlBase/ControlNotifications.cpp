// Notifications in and out of a control: what reaches it once it is initialized, its handler table's
// dispatch, an unregistration that drops the handler's entry, and a notification handed straight to a
// receiver.
#include "ControlBase/Control.h"

namespace VL {

int LControl::ReceiveNotification(const ConstRCPtr<LNotificationDistributor>& sender,
                                  const ConstRCPtr<LNotification>& notification) {
  // Nothing reaches a control before its creator has run the whole creation sequence.
  if (!initialized_) return 0;
  return DispatchToHandler(sender, notification);
}

int LControl::DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                                const ConstRCPtr<LNotification>& notification) {
  return handler_ ? handler_->Dispatch(sender, notification) : 0;
}

int LControl::OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) {
  if (handler_) handler_->RemoveEntry(distributor, id);
  return LNotificationClient::OnUnregister(distributor, id);
}

int LControl::SendNotificationTo(LNotificationReceiver* receiver, const WCHAR* name,
                                 const ConstRCPtr<LRefCountedObject>& parameter) {
  if (!receiver) return E_INVALIDARG;
  ConstRCPtr<LNotification> notification = LNotification::Create(name, parameter);
  if (!notification) return E_INVALIDARG;
  // Handed straight to the receiver: no sender, so its direct handlers answer.
  return receiver->ReceiveNotification(nullptr, notification);
}

}  // namespace VL
