/*
 * Builds a hot-key manager around a receiver and turns a bound key into a command notification,
 * without parameter, for that receiver.
 */
#include "Application/GlobalHotKeyManager.h"

#include "Notification/NotificationDistributor.h"

namespace VL {

ConstRCPtr<LGlobalHotKeyManager> LGlobalHotKeyManager::Create(const ConstRCPtr<LNotificationReceiver>& target) {
  return ConstRCPtr<LGlobalHotKeyManager>(new LGlobalHotKeyManager(target));
}

LGlobalHotKeyManager::~LGlobalHotKeyManager() {
  target_ = nullptr;
  table_.Clear();
}

int LGlobalHotKeyManager::OnKey(const KeyCode& key) const {
  WideString command = table_.FindCommand(key);
  // An unbound key answers 1 and raises nothing. A bound key answers 0 even when no notification
  // could be made or no target is set.
  if (command.IsEmpty()) return 1;
  ConstRCPtr<LNotification> notification = LNotification::Create(command.GetText(), nullptr);
  if (target_ && notification) {
    // A receiver's handler may drop the last outside reference to this manager's owner.
    RCPtr<LNotificationReceiver> target = target_;
    target->ReceiveNotification(nullptr, notification);
  }
  return 0;
}

}  // namespace VL
