/*
 * Keeps a press on an open drop-down from reopening it. SetFocus closes the drop-down and records
 * that it did, the control's own "NID_MOUSE_DOWN" turns that record into a flag for the press, and
 * the left-pressed condition spends the flag instead of opening. Losing the focus closes the
 * drop-down, and DropDownLookIndex maps the enabled, open, hover and focus states to a look slot.
 */
#include "Controls/DropDownControl.h"

#include "ControlBase/ConditionsParam.h"
#include "Notification/NotificationNames.h"

namespace VL {

int LDropDownControl::Initialize() {
  const int result = LControl::Initialize();
  if (result < 0) return result;
  handler_ = LNotificationHandler<LDropDownControl>::Create(this);
  if (handler_) {
    // The control subscribes to itself, so the press sequence reaches OnMouseDownNotification.
    handler_->AddHandler(&LDropDownControl::OnMouseDownNotification, ConstRCPtr<LNotificationDistributor>(this),
                         NID_MOUSE_DOWN, 0);
  }
  return result;
}

int LDropDownControl::SetFocus(bool forward) {
  ConstRCPtr<LControl> self(this);
  const int result = LControl::SetFocus(forward);
  // Hiding the drop-down may hand the focus back here and run this again; the outer call's finding is
  // the one that counts, so it is written last.
  if (IsDropDownOpen()) {
    ShowDropDown(false);
    closedOnFocus_ = true;
  } else {
    closedOnFocus_ = false;
  }
  return result;
}

int LDropDownControl::OnMouseDownNotification(const ConstRCPtr<LNotificationDistributor>& /*sender*/,
                                              const ConstRCPtr<LNotification>& /*notification*/) {
  // This only sets the flag; OnConditionsChanged is what clears it.
  if (closedOnFocus_) pressClosedDropDown_ = true;
  return 0;
}

int LDropDownControl::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) {
  if (!conditions || !conditions->CameOn(LConditionsParam::kLeftPressed)) return 0;
  // One press spends the flag: the press that closed the drop-down does nothing, and the next
  // press opens it.
  if (pressClosedDropDown_) {
    pressClosedDropDown_ = false;
  } else {
    ShowDropDown(true);
  }
  return 0;
}

int LDropDownControl::OnKillFocus() {
  ConstRCPtr<LControl> self(this);
  // The drop-down closes before the base handles the focus loss.
  ShowDropDown(false);
  return LControl::OnKillFocus();
}

int LDropDownControl::DropDownLookIndex() const {
  // Disabled outranks every other state, and an open drop-down outranks focus: open and hovered
  // gives 5 whatever the focus.
  if (!IsEnabled(true)) return kDisabledLook;
  const uint32_t word = GetConditionFlags();
  const bool focus = (word & (LConditionsParam::kHasFocus | LConditionsParam::kContainsFocus)) != 0;
  const bool hover = (word & LConditionsParam::kHover) != 0;
  if (IsDropDownOpen()) return hover ? kOpenHoverLook : kOpenLook;
  if (hover) return focus ? kFocusHoverLook : kHoverLook;
  return focus ? kFocusLook : kNormalLook;
}

int LDropDownControl::DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                                        const ConstRCPtr<LNotification>& notification) {
  const int result = handler_ ? handler_->Dispatch(sender, notification) : 0;
  return result != 0 ? result : LControl::DispatchToHandler(sender, notification);
}

int LDropDownControl::OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) {
  if (handler_) handler_->RemoveEntry(distributor, id);
  return LControl::OnUnregister(distributor, id);
}

}  // namespace VL
