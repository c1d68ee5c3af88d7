// A hot-key table with the receiver its command notifications go to. A root window's manager targets
// its own queue's posting receiver, so a window command arrives at the next idle pass; the
// application's targets the default center's queue. UI thread only.
#pragma once

#include "Application/HotKeyTable.h"
#include "Notification/NotificationReceiver.h"
#include "ObjectBase/RCPtr.h"

namespace VL {

class LGlobalHotKeyManager : public virtual LRefCountedObject {
 public:
  static ConstRCPtr<LGlobalHotKeyManager> Create(const ConstRCPtr<LNotificationReceiver>& target);

  // 0 when a command is bound to the key (its notification, without parameter, handed to the target
  // when there is one); 1 when none is.
  int OnKey(const KeyCode& key) const;
  KeyCode GetKeyCode(const StringT<WCHAR, char>& command) const { return table_.GetFirstKeyCode(command); }
  bool HasCommand(const StringT<WCHAR, char>& command) const { return table_.HasCommand(command); }
  // Where its commands go (menu accelerators hand theirs there too).
  const RCPtr<LNotificationReceiver>& GetTarget() const { return target_; }
  // For loading bindings and clearing them.
  HotKeyTable& GetTable() const { return table_; }

 protected:
  explicit LGlobalHotKeyManager(const ConstRCPtr<LNotificationReceiver>& target) : target_(RCPtr<LNotificationReceiver>(target)) {}
  ~LGlobalHotKeyManager() override;

 private:
  mutable HotKeyTable table_;
  RCPtr<LNotificationReceiver> target_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LGlobalHotKeyManager);
