#include "Controls/StatusBar.h"

#include "ControlBase/ResultWords.h"
#include "Notification/NotificationNames.h"
#include "ObjectBase/WrapperStringable.h"
#include "System/RootWindow.h"

namespace VL {

namespace {

// Of several texts posted between two idle passes, only the newest reaches the handler.
constexpr int kNewestOnly = 1;

}  // namespace

int LStatusBar::Initialize() {
  const int result = LControl::Initialize();
  handler_ = LNotificationHandler<LStatusBar>::Create(this);
  const ConstRCPtr<LNotificationDistributor> self(static_cast<LNotificationDistributor*>(this));
  if (handler_) handler_->AddHandler(&LStatusBar::OnSetStatusText, self, NID_SET_STATUS_TEXT, kNewestOnly);
  // The queue's hold on its own distributor counts as internal.
  SetOwnDistributor(this);
  // Refused, texts posted for the idle pass wait; texts shown at once still show, and Initialize's own
  // result stays the answer.
  (void)RequestIdle();
  label_ = ConstRCPtr<LLabel>(FindChildByName(u"label1"));
  return result;
}

int LStatusBar::ApplyProperties() {
  const int result = LControl::ApplyProperties();
  SetNotFocusable(true);
  return result;
}

HRESULT LStatusBar::ReleaseInternalReferences() {
  Shutdown();
  return LControl::ReleaseInternalReferences();
}

int LStatusBar::OnIdleHook() {
  ProcessNotifications(false);
  return 0;
}

int LStatusBar::SetStatusText(const String& text) {
  ConstRCPtr<LControl> self(this);
  ProcessNotifications(false);
  if (label_) RCPtr<LLabel>(label_)->SetText(text);
  // Painted now, so the text shows even while the application is too busy to reach its idle pass.
  if (const ConstRCPtr<LRootWindow>& window = GetRootWindowSlot()) RCPtr<LRootWindow>(window)->RedrawNow();
  return 0;
}

int LStatusBar::PostStatusText(const String& text) {
  return Post(LNotification::Create(NID_SET_STATUS_TEXT, LStringWrapper::Create(text)));
}

LControl::String LStatusBar::GetDefaultText() const { return label_ ? label_->GetString(u"LABEL") : String(); }

int LStatusBar::OnSetStatusText(const ConstRCPtr<LNotificationDistributor>& /*sender*/,
                                const ConstRCPtr<LNotification>& notification) {
  const auto* text = notification ? dynamic_cast<const LStringWrapper*>(notification->GetParameter().Get()) : nullptr;
  if (text && label_) RCPtr<LLabel>(label_)->SetText(*text);
  return kHandled;
}

int LStatusBar::DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                                  const ConstRCPtr<LNotification>& notification) {
  const int result = handler_ ? handler_->Dispatch(sender, notification) : 0;
  return result != 0 ? result : LControl::DispatchToHandler(sender, notification);
}

int LStatusBar::OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) {
  if (handler_) handler_->RemoveEntry(distributor, id);
  return LControl::OnUnregister(distributor, id);
}

}  // namespace VL
