/*
 * Runs a combo box whose drop-down is the checked list child "listBox" and whose "checkBox" child
 * mirrors the selected item. Initialize finds the list, puts it in popup mode and subscribes to
 * its check changes. Selecting an item copies its check state and icon onto the check box. A check
 * change can shift the box between its plain and checked looks and is passed on as this box's own
 * "NID_ITEM_CHECK_CHANGE".
 */
#include "Controls/CheckedComboBox.h"

#include "ControlBase/ResultWords.h"
#include "Controls/Button.h"
#include "Controls/CheckedListBox.h"
#include "Notification/NotificationNames.h"
#include "Utilities/Graphics/Bitmap.h"

namespace VL {

LCheckedComboBox::LCheckedComboBox(const ConstRCPtr<LControl>& parent, const String& name) : LComboBox(parent, name) {}

LCheckedComboBox::~LCheckedComboBox() = default;

ConstRCPtr<LButton> LCheckedComboBox::GetCheckBox() const { return ConstRCPtr<LButton>(FindChildByName(u"checkBox")); }

int LCheckedComboBox::Initialize() {
  checkedList_ = ConstRCPtr<LCheckedListBox>(FindChildByName(u"listBox"));
  // The list is looked up before the base runs; a missing list fails with E_FAIL even when the
  // base succeeded.
  if (LComboBox::Initialize() < 0 || !checkedList_) return E_FAIL;
  RCPtr<LCheckedListBox> list(checkedList_);
  if (ConstRCPtr<LButton> checkBox = GetCheckBox()) RCPtr<LButton>(checkBox)->SetUseParentToolTip(true);
  list->SetPopupMode(true);
  // When the list has icons, the check box becomes passive and never takes a hit.
  if (!list->GetIcons().empty()) SetCheckBoxPassive(true);
  handler_ = LNotificationHandler<LCheckedComboBox>::Create(this);
  // Only check changes from this box's own list reach OnItemCheckChange.
  if (handler_) handler_->AddHandler(&LCheckedComboBox::OnItemCheckChange, checkedList_, NID_ITEM_CHECK_CHANGE, 0);
  return 0;
}

int LCheckedComboBox::PostInitialize() {
  // The overlay is set before the base's post-initialization.
  ShowIconOnCheckBox(GetSelectedIndex());
  return LComboBox::PostInitialize();
}

void LCheckedComboBox::SetCheckBoxPassive(bool passive) {
  // The flag is stored even when there is no check box.
  checkBoxPassive_ = passive;
  if (ConstRCPtr<LButton> checkBox = GetCheckBox()) RCPtr<LButton>(checkBox)->passive = passive;
}

void LCheckedComboBox::ShowIconOnCheckBox(int index) {
  ConstRCPtr<LButton> held = GetCheckBox();
  if (!held) return;
  RCPtr<LButton> checkBox(held);
  ConstRCPtr<LBitmap> icon;
  // With no list or a negative index, a null icon is passed to every look.
  if (checkedList_ && index >= 0) icon = checkedList_->GetItemIcon(index);
  // Each look slot gets the overlay; slots without a look are skipped.
  for (int look = checkBox->GetLookCount() - 1; look >= 0; --look) {
    // The look is there (tested), the only refusal.
    if (checkBox->GetLook(look)) (void)checkBox->SetLookOverlayImage(icon, 0, look, true);
  }
}

int LCheckedComboBox::SetSelectedIndex(int index) {
  ConstRCPtr<LControl> self(this);
  if (ConstRCPtr<LButton> checkBox = GetCheckBox()) {
    // The index is tested as non-negative before the unsigned comparison, so -1 or an index past
    // the end leaves the value alone and clears the icon.
    const bool item = checkedList_ && index >= 0 && static_cast<uint32_t>(index) < checkedList_->GetItemCount();
    if (item) RCPtr<LButton>(checkBox)->SetValue(checkedList_->IsItemChecked(index) ? 1.0 : 0.0);
    ShowIconOnCheckBox(item ? index : -1);
  }
  // The check box is brought up to date before the base selects the item.
  return LComboBox::SetSelectedIndex(index);
}

int LCheckedComboBox::SetItemCount(uint32_t count) {
  ConstRCPtr<LControl> self(this);
  const int result = LComboBox::SetItemCount(count);
  // The look is recomputed whatever the base returned.
  UpdateLook();
  return result;
}

int LCheckedComboBox::UpdateLook() {
  const bool anyChecked = checkedList_ && checkedList_->GetCheckedCount() > 0;
  // The drop-down's look index, moved up by kCheckedLooks while at least one item is checked.
  SelectLook(DropDownLookIndex() + (anyChecked ? kCheckedLooks : 0), true);
  return 0;
}

int LCheckedComboBox::OnItemCheckChange(const ConstRCPtr<LNotificationDistributor>& /*sender*/,
                                        const ConstRCPtr<LNotification>& notification) {
  ConstRCPtr<LControl> self(this);
  // Only a change between none and some checked can change the look.
  if (checkedList_ && checkedList_->GetCheckedCount() <= 1) UpdateLook();
  // The list's parameter is forwarded unchanged, or null without a notification.
  Notify(LNotification::Create(NID_ITEM_CHECK_CHANGE, notification ? notification->GetParameter() : nullptr));
  return kHandled;
}

int LCheckedComboBox::DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                                        const ConstRCPtr<LNotification>& notification) {
  const int result = handler_ ? handler_->Dispatch(sender, notification) : 0;
  // Any nonzero handler result ends dispatch; zero falls through to the combo box.
  return result != 0 ? result : LComboBox::DispatchToHandler(sender, notification);
}

int LCheckedComboBox::OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) {
  // The handler's entry goes before the base unregisters.
  if (handler_) handler_->RemoveEntry(distributor, id);
  return LComboBox::OnUnregister(distributor, id);
}

}  // namespace VL
