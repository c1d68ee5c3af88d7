// Idle time on the window's queue and the deferred closes it serves: requests counted so that the first
// registers for "NID_IDLE" and the last release unregisters, registration again when the control reaches a
// root window, and children closed at the next idle pass (a tooltip, popup menu or file dropper that
// closes itself while its own code runs).
#include "ControlBase/Control.h"
#include "ControlBase/ResultWords.h"
#include "Notification/NotificationNames.h"
#include "System/RootWindow.h"

namespace VL {

int LControl::RegisterIdleHandler() {
  const ConstRCPtr<LRootWindow>& window = GetRootWindowSlot();
  if (!window) return 0;
  if (!handler_) handler_ = LNotificationHandler<LControl>::Create(this);
  return handler_->AddHandler(&LControl::OnIdleNotification, window->GetQueueDistributor(), NID_IDLE);
}

int LControl::UnregisterIdleHandler() {
  const ConstRCPtr<LRootWindow>& window = GetRootWindowSlot();
  if (!window) return 0;
  const ConstRCPtr<LNotificationDistributor>& distributor = window->GetQueueDistributor();
  const bool removed = handler_ && handler_->RemoveEntry(distributor, NID_IDLE);
  const int result = UnregisterNotification(distributor, NotificationIdFromName(NID_IDLE));
  return removed ? result : E_FAIL;
}

int LControl::OnAttachedToRootWindow() {
  if (idleRequests_ > 0 && RegisterIdleHandler() < 0) idleRequests_ = 0;
  for (int i = children_.GetCount() - 1; i >= 0; --i) {
    if (i >= children_.GetCount()) continue;
    RCPtr<LControl> child = children_.GetAt(static_cast<uint32_t>(i), kCreationOrder);
    child->OnAttachedToRootWindow();
  }
  return 0;
}

int LControl::RequestIdle() {
  if (idleRequests_++ != 0) return 0;
  const int result = RegisterIdleHandler();
  if (result < 0) {
    idleRequests_ = 0;
    return result;
  }
  return 0;
}

int LControl::ReleaseIdleRequest() {
  // A release without a request is a caller's slip: the count stays at 0, so the next request still
  // registers for idle time.
  if (idleRequests_ <= 0) return 0;
  if (--idleRequests_ != 0) return 0;
  return UnregisterIdleHandler();
}

int LControl::CloseChildOnIdle(const ConstRCPtr<LControl>& child) {
  if (!child || child->parent_.Get() != this) return E_INVALIDARG;
  RCPtr<LControl> held(child);
  if (const ConstRCPtr<LRootWindow>& window = GetRootWindowSlot()) {
    if (window->GetCaptureControl() == child) held->OnEndCapture();
  }
  held->SetVisible(false);
  if (deferredCloses_.Add(held) < 0) return E_INVALIDARG;
  // Refused, the close still waits on the list: the next ProcessDeferredCloses (a child added, the final
  // release) performs it.
  if (deferredCloses_.GetCount() == 1) (void)RequestIdle();
  return 0;
}

int LControl::ClosePendingChild(const String& name) {
  for (int i = 0; i < deferredCloses_.GetCount(); ++i) {
    RCPtr<LControl> pending = deferredCloses_[static_cast<uint32_t>(i)];
    if (pending->parent_.Get() != this || !(pending->name_ == name)) continue;
    deferredCloses_.RemoveItems(static_cast<uint32_t>(i), 1);
    pending->Close();
    if (deferredCloses_.GetCount() == 0) ReleaseIdleRequest();
    return 0;
  }
  return kUnchanged;
}

int LControl::ProcessDeferredCloses() {
  const int pending = deferredCloses_.GetCount();
  if (pending == 0) return 0;
  ConstRCPtr<LControl> self = Self();
  for (int i = 0; i < pending && deferredCloses_.GetCount() > 0; ++i) {
    RCPtr<LControl> child = deferredCloses_[0];
    deferredCloses_.RemoveItems(0, 1);
    child->Close();
  }
  if (deferredCloses_.GetCount() > 0) return 0;
  ReleaseIdleRequest();
  return 0;
}

}  // namespace VL
