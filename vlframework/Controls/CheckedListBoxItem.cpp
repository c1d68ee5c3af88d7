/*
 * A list row whose check box is the child "checkBox", looked up by name at each use, so every
 * setter does nothing when that child is missing. Initialize follows the check box's hover and
 * makes it unfocusable, using the row's tooltip. SelectItemLook sets the row's look and, when
 * checkBoxFollowsLook is set, the check box's too.
 */
#include "Controls/CheckedListBoxItem.h"

#include "ControlBase/ConditionsParam.h"
#include "ControlBase/ResultWords.h"
#include "Notification/NotificationNames.h"

namespace VL {

int LCheckedListBoxItem::Initialize() {
  const int result = LControl::Initialize();
  // The handler is made even when the control core failed; the core's result is still returned.
  handler_ = LNotificationHandler<LCheckedListBoxItem>::Create(this);
  ConstRCPtr<LButton> checkBox = GetCheckBox();
  // Without a handler or a check box, the focus and tooltip settings below are skipped as well.
  if (!handler_ || !checkBox) return result;
  handler_->AddHandler(&LCheckedListBoxItem::OnCheckBoxHoverConditionChange, checkBox, NID_HOVER_CONDITION_CHANGE, 0);
  RCPtr<LButton> box(checkBox);
  box->SetNotFocusable(true);
  box->SetUseParentToolTip(true);
  return result;
}

ConstRCPtr<LButton> LCheckedListBoxItem::GetCheckBox() const { return ConstRCPtr<LButton>(FindChildByName(u"checkBox")); }

void LCheckedListBoxItem::SetCheckBoxValue(bool on) {
  if (ConstRCPtr<LButton> box = GetCheckBox()) RCPtr<LButton>(box)->SetValue(on ? 1.0 : 0.0);
}

void LCheckedListBoxItem::SetCheckBoxVisible(bool visible) {
  if (ConstRCPtr<LButton> box = GetCheckBox()) RCPtr<LButton>(box)->SetVisible(visible);
}

void LCheckedListBoxItem::SetCheckBoxIcon(const ConstRCPtr<LBitmap>& bitmap) {
  ConstRCPtr<LButton> box = GetCheckBox();
  if (!box) return;
  RCPtr<LButton> button(box);
  // A slot the skin leaves empty takes no image; the others still do.
  for (int i = button->GetLookCount() - 1; i >= 0; --i) (void)button->SetLookOverlayImage(bitmap, 0, i, true);
}

int LCheckedListBoxItem::SelectCheckBoxLook(int lookIndex, bool exclusive) {
  ConstRCPtr<LButton> box = GetCheckBox();
  if (!IsInitialized() || !box) return kUnchanged;
  return RCPtr<LButton>(box)->SelectLook(lookIndex, exclusive);
}

bool LCheckedListBoxItem::SelectItemLook(int lookIndex, bool exclusive) {
  // A negative index, or a nonzero result from SetLookWeight, leaves the check box untouched.
  if (lookIndex < 0 || SetLookWeight(static_cast<uint32_t>(lookIndex), 1.0f, true) != 0) return false;
  ConstRCPtr<LButton> box = GetCheckBox();
  // Any non-negative SelectLook result counts as success.
  if (IsInitialized() && checkBoxFollowsLook && box) return RCPtr<LButton>(box)->SelectLook(lookIndex, exclusive) >= 0;
  return true;
}

int LCheckedListBoxItem::OnCheckBoxHoverConditionChange(const ConstRCPtr<LNotificationDistributor>& /*sender*/,
                                                        const ConstRCPtr<LNotification>& notification) {
  ConstRCPtr<LConditionsParam> conditions(notification ? notification->GetParameter() : nullptr);
  // True only when this change turned hover on. Hover going off, any other condition change, or a
  // missing parameter clears the override.
  SetHoverOverride(conditions && conditions->CameOn(LConditionsParam::kHover));
  return 0;
}

int LCheckedListBoxItem::DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                                           const ConstRCPtr<LNotification>& notification) {
  const int result = handler_ ? handler_->Dispatch(sender, notification) : 0;
  // This row's own handler goes first; a zero result falls through to the list box item.
  return result != 0 ? result : LListBoxItem::DispatchToHandler(sender, notification);
}

int LCheckedListBoxItem::OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) {
  if (handler_) handler_->RemoveEntry(distributor, id);
  return LListBoxItem::OnUnregister(distributor, id);
}

}  // namespace VL
