#include "Controls/Dialog.h"

#include "ControlBase/ResultWords.h"
#include "Controls/CancelArgs.h"
#include "Notification/NotificationNames.h"

namespace VL {

int LDialog::Close(int result) {
  ConstRCPtr<LControl> self(this);
  result_ = result;
  RCPtr<LCancelArgs> args = LCancelArgs::Create();
  Notify(LNotification::Create(NID_DIALOG_CLOSING, args));
  if (args->cancel) return kUnchanged;
  const ConstRCPtr<LRootWindow>& window = GetRootWindowSlot();
  const int requested = window ? RCPtr<LRootWindow>(window)->RequestClose(result_) : E_FAIL;
  // Closed only when the window will end its run: a refused request leaves the dialog open and unannounced.
  if (requested < 0) return requested;
  Notify(LNotification::Create(NID_DIALOG_CLOSED, nullptr));
  OnClosed();
  return 0;
}

}  // namespace VL
