#include "Controls/Panel.h"

#include <stdexcept>

#include "Application/FrameworkApp.h"
#include "Application/KeyParam.h"
#include "ControlBase/ResultWords.h"
#include "ControlBase/SiblingKeyParam.h"
#include "Notification/NotificationNames.h"
#include "Utilities/Exception.h"

namespace VL {

int LPanel::Initialize() {
  const int result = LScrollView::Initialize();
  if (result < 0 || !GetParent()) return result;
  handler_ = LNotificationHandler<LPanel>::Create(this);
  if (!handler_) return 0;
  int registered = 0;
  try {
    registered = handler_->AddHandler(&LPanel::OnParentSiblingKey, GetParent(), NID_SIBLING_KEY, 0);
  } catch (const std::runtime_error&) {
    return E_FAIL;
  }
  if (registered < 0) ThrowFailedResult(registered, ThrowSite{"VL::LPanel::Initialize", "Controls\\Panel", 36});
  return 0;
}

int LPanel::OnParentSiblingKey(const ConstRCPtr<LNotificationDistributor>& /*sender*/,
                               const ConstRCPtr<LNotification>& notification) {
  RCPtr<LSiblingKeyParam> parameter(
      ConstRCPtr<LSiblingKeyParam>(notification ? notification->GetParameter() : nullptr));
  if (!parameter) return kHandled;
  ConstRCPtr<LKeyParam> key = LKeyParam::Create(parameter->key, 0);
  if (!key) return kHandled;
  ConstRCPtr<LControl> self(this);
  parameter->handled = DispatchSiblingKey(key) ? 1 : 0;
  return kHandled;
}

int LPanel::OnUnhandledKey(const ConstRCPtr<LKeyParam>& key) {
  if (!key) return E_INVALIDARG;
  ConstRCPtr<LControl> self(this);
  if (!DispatchSiblingKey(key)) return 0;
  if (!GetParent()) {
    OfferGlobalHotKey(key);
    return 0;
  }
  key->Add(self);
  return RCPtr<LControl>(GetParent())->OnUnhandledKey(key);
}

const ConstRCPtr<LControl>& LPanel::NextSiblingInTabOrder(const ConstRCPtr<LControl>& child, bool backwards) const {
  static const ConstRCPtr<LControl> kNone;
  const ConstRCPtr<LControl>& next = LScrollView::NextSiblingInTabOrder(child, backwards);
  if (!GetParent() || !next || !child) return next;
  const int from = IndexOfChild(child, kTabOrder);
  const int to = IndexOfChild(next, kTabOrder);
  // The base wraps around; inside an enclosing panel the step leaves this one instead.
  const bool wrapped = backwards ? to >= from : to <= from;
  return wrapped ? kNone : next;
}

int LPanel::MoveFocus(const ConstRCPtr<LKeyParam>& key) {
  if (!key) return E_INVALIDARG;
  ConstRCPtr<LControl> self(this);
  const bool backward = (key->key.code & KeyCode::kShift) != 0;
  // Ctrl+Tab skips this panel's children: the control's own step hands a plain Tab to the parent, which
  // goes on from this panel (a Ctrl+Tab handed up as it is would leave every enclosing panel in turn).
  if (key->key.code & KeyCode::kControl) return LControl::MoveFocus(key);
  ConstRCPtr<LControl> start(const_cast<LControl*>(key->GetLastVisited()));
  ConstRCPtr<LControl> next = start ? NextSiblingInTabOrder(start, backward) : nullptr;
  // Each step moves on in the tab order, which is finite: a bound keeps a cycle of unusable controls from
  // running for ever.
  for (int step = 0; next && next != start && step <= 2 * GetChildren().GetCount() + 1; ++step) {
    if (next->IsFocusCandidate()) {
      // The Tab is used up either way; refused, the focus stays where it is.
      (void)RCPtr<LControl>(next)->SetFocus(!backward);
      return 0;
    }
    if (!start->IsUsable()) start = next;
    next = NextSiblingInTabOrder(next, backward);
  }
  key->Add(self);
  PassFocusUp(key);
  return 0;
}

int LPanel::DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                              const ConstRCPtr<LNotification>& notification) {
  const int result = handler_ ? handler_->Dispatch(sender, notification) : 0;
  return result != 0 ? result : LScrollView::DispatchToHandler(sender, notification);
}

int LPanel::OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) {
  if (handler_) handler_->RemoveEntry(distributor, id);
  return LScrollView::OnUnregister(distributor, id);
}

}  // namespace VL
