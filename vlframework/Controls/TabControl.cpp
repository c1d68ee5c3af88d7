/*
 * Pairs tab buttons in the "buttonHolder" panel with same-named pages in the "pageHolder" panel.
 * Initialize finds both holders, selects tab 0 in tab order, and subscribes a handler to each
 * button's left click. Clicks reach OnTabButtonLeftClick through DispatchToHandler; it selects the
 * tab by the button's name and raises a notification carrying the shown page. The selection lives
 * only as selectedTabName_, which CreateFromDescriptor selects again once the control is
 * initialized.
 */
#include "Controls/TabControl.h"

#include "ControlBase/ResultWords.h"
#include "Controls/Button.h"
#include "Notification/NotificationNames.h"

namespace VL {

namespace {

// The order argument picks whether index counts in creation order or in tab order.
RCPtr<LButton> ButtonAt(const LControl& holder, int index, int order) {
  return RCPtr<LButton>(ConstRCPtr<LButton>(holder.GetChildren().GetAt(static_cast<uint32_t>(index), order)));
}

}  // namespace

int LTabControl::Initialize() {
  // Any failure of the panel is reported as E_FAIL, not as the panel's own code.
  if (LPanel::Initialize() < 0) return E_FAIL;
  buttonHolder_ = RCPtr<LPanel>(ConstRCPtr<LPanel>(FindChildByName(u"buttonHolder")));
  pageHolder_ = RCPtr<LPanel>(ConstRCPtr<LPanel>(FindChildByName(u"pageHolder")));
  const int selected = SelectTabByIndex(0);
  // A failed first selection returns before any click is subscribed.
  if (selected < 0) return selected;
  handler_ = LNotificationHandler<LTabControl>::Create(this);
  // Without a handler, tabs can still be selected from code, but clicks do nothing here.
  if (!handler_) return selected;
  // buttonHolder_ is present here, since SelectTabByIndex fails without it.
  for (int i = 0; i < buttonHolder_->GetChildren().GetCount(); ++i) {
    if (RCPtr<LButton> button = ButtonAt(*buttonHolder_, i, kCreationOrder))
      handler_->AddHandler(&LTabControl::OnTabButtonLeftClick, button, NID_LEFT_CLICK, 0);
  }
  return selected;
}

int LTabControl::CreateFromDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor) {
  ConstRCPtr<LControl> self(this);
  const int result = LPanel::CreateFromDescriptor(descriptor);
  // A skin read again without the holders has nothing to select: the re-read's own result is the answer.
  if (IsInitialized()) (void)SelectTabByName(String(selectedTabName_));
  return result;
}

int LTabControl::SelectTabByIndex(int index) {
  if (!buttonHolder_ || index < 0 || index >= buttonHolder_->GetChildren().GetCount()) return E_FAIL;
  // Index 0 is the first button in tab order, even though SelectTabByName walks creation order.
  RCPtr<LButton> button = ButtonAt(*buttonHolder_, index, kTabOrder);
  return button ? SelectTabByName(String(button->GetName())) : E_FAIL;
}

int LTabControl::SelectTabByName(const String& name) {
  if (!buttonHolder_) return E_FAIL;
  ConstRCPtr<LControl> self(this);
  // Counts are read on every step: a value or visibility handler may change the holders.
  for (int i = buttonHolder_->GetChildren().GetCount() - 1; i >= 0; --i) {
    if (i >= buttonHolder_->GetChildren().GetCount()) continue;
    if (RCPtr<LButton> button = ButtonAt(*buttonHolder_, i, kCreationOrder))
      button->SetValue(button->GetName() == name ? 1.0 : 0.0);
  }
  // The buttons are already switched when a missing page holder fails the call, and
  // selectedTabName_ keeps the old name.
  if (!pageHolder_) return E_FAIL;
  for (int i = pageHolder_->GetChildren().GetCount() - 1; i >= 0; --i) {
    if (i >= pageHolder_->GetChildren().GetCount()) continue;
    RCPtr<LControl> page = pageHolder_->GetChildren().GetAt(static_cast<uint32_t>(i), kCreationOrder);
    // A name that no page has hides every page.
    page->SetVisible(page->GetName() == name);
  }
  selectedTabName_ = name;
  return 0;
}

int LTabControl::FindSelectedPageIndex() const {
  if (!pageHolder_) return -1;
  // Walking from the end, the highest creation index with the name is returned.
  for (int i = pageHolder_->GetChildren().GetCount() - 1; i >= 0; --i) {
    if (pageHolder_->GetChildren().GetAt(static_cast<uint32_t>(i), kCreationOrder)->GetName() == selectedTabName_)
      return i;
  }
  return -1;
}

int LTabControl::OnTabButtonLeftClick(const ConstRCPtr<LNotificationDistributor>& sender,
                                      const ConstRCPtr<LNotification>& /*notification*/) {
  ConstRCPtr<LControl> button = FromDistributor(sender);
  if (!button) return kHandled;
  ConstRCPtr<LControl> self(this);
  // Without a page holder the selection fails; the click is still announced, with no page.
  (void)SelectTabByName(String(button->GetName()));
  const int index = FindSelectedPageIndex();
  ConstRCPtr<LControl> page;
  // An index of 0 or more means pageHolder_ is present.
  if (index >= 0) page = pageHolder_->GetChildren().GetAt(static_cast<uint32_t>(index), kCreationOrder);
  Notify(LNotification::Create(NID_TAB_SELECTED, page));
  return kHandled;
}

int LTabControl::DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                                   const ConstRCPtr<LNotification>& notification) {
  // The handler is not consulted before initialization; a zero result falls through to the panel.
  const int result = IsInitialized() && handler_ ? handler_->Dispatch(sender, notification) : 0;
  return result != 0 ? result : LPanel::DispatchToHandler(sender, notification);
}

int LTabControl::OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) {
  // The handler's entries for the leaving distributor go first, then the panel's.
  if (handler_) handler_->RemoveEntry(distributor, id);
  return LPanel::OnUnregister(distributor, id);
}

}  // namespace VL
