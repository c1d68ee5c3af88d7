/*
 * Keeps a vector of records (check state, own icon) beside the list box's rows, plus a running
 * count of checked records. The count is kept by every path that changes a record, and
 * SetItemCount rebuilds it. Initialize creates the notification handler. For the exact class with
 * an icon look, it loads the icons and makes the check boxes passive. CreateItemControl sets up
 * each new row's check box and subscribes to either its value change or its click. OnCheckBoxEvent
 * writes the click back into the record and raises a notification. RefreshRow pushes a record into
 * its row without raising one.
 */
#include "Controls/CheckedListBox.h"

#include <optional>
#include <typeinfo>

#include "ControlBase/Look.h"
#include "ControlBase/ResultWords.h"
#include "Controls/IndexedDataWithValueParam.h"
#include "Notification/AutoNotificationDisabler.h"
#include "Notification/NotificationNames.h"
#include "Utilities/Graphics/Bitmap.h"

namespace VL {

int LCheckedListBox::Initialize() {
  const int result = LListBox::Initialize();
  // CreateItemControl subscribes only while handler_ exists, so check boxes of rows made before
  // this line get no subscription.
  handler_ = LNotificationHandler<LCheckedListBox>::Create(this);
  // Only the class itself reads icons: a menu derived from it has looks of its own at that index.
  if (typeid(*this) == typeid(LCheckedListBox) && GetLookCount() > kIconLook) LoadIcons();
  return result;
}

void LCheckedListBox::LoadIcons() {
  const RCPtr<LLook>& look = GetLook(kIconLook);
  if (!look || !look->GetDescriptor()) return;
  const RCPtrArray<LDockedPart>& parts = look->GetDescriptor()->nonClientParts;
  for (int p = 0; p < parts.GetCount(); ++p) {
    const RCPtr<LDockedPart>& docked = parts[static_cast<uint32_t>(p)];
    ConstRCPtr<LVisualPart> part = docked ? docked->GetVisualPart() : nullptr;
    // Parts without a bitmap are skipped, so icon numbers count bitmaps only: parts A (bitmap), B
    // (none), C (bitmap) give icons [A, C].
    if (part && part->GetBitmap()) icons_.push_back(part->GetBitmap());
  }
  // Sets the rows that exist now; rows made later read checkBoxesPassive_ in CreateItemControl.
  SetCheckBoxesPassive(true);
}

// ---- records ----

int LCheckedListBox::InsertItemRecord(uint32_t index) {
  // A new record is unchecked, so the checked count needs no change.
  records_.insert(records_.begin() + index, CheckedItemRecord());
  return 0;
}

int LCheckedListBox::RemoveItemRecord(uint32_t index) {
  // Lowered before the erase so the count keeps matching the checked records.
  if (records_[index].checked) --checkedCount_;
  records_.erase(records_.begin() + index);
  return 0;
}

int LCheckedListBox::SwapItems(uint32_t i, uint32_t j) {
  // Check states and icons move with their records; the count is unchanged.
  std::swap(records_[i], records_[j]);
  return 0;
}

int LCheckedListBox::SetItemCount(uint32_t count) {
  const int result = LListBox::SetItemCount(count);
  // The base call may have added or dropped records by any path, so the count is rebuilt from the
  // records.
  RecountChecked();
  return result;
}

void LCheckedListBox::RecountChecked() {
  checkedCount_ = 0;
  for (const CheckedItemRecord& record : records_) checkedCount_ += record.checked ? 1 : 0;
}

bool LCheckedListBox::IsItemChecked(int index) const {
  // The unsigned cast turns a negative index into a huge one, so -1 gives false.
  return static_cast<uint32_t>(index) < GetItemCount() && records_[static_cast<size_t>(index)].checked;
}

void LCheckedListBox::SetItemChecked(int index, bool checked) {
  if (static_cast<uint32_t>(index) >= GetItemCount()) return;
  CheckedItemRecord& record = records_[static_cast<size_t>(index)];
  // Returning on no change keeps the count moving by exactly one per real change.
  if (record.checked == checked) return;
  record.checked = checked;
  checkedCount_ += checked ? 1 : -1;
  RefreshRow(index);
}

ConstRCPtr<LBitmap> LCheckedListBox::GetItemIcon(int index) const {
  if (static_cast<uint32_t>(index) >= GetItemCount()) return nullptr;
  // The icon list wins over the record's own icon: with 5 items and 2 icons, item 3 shows icon 1
  // and item 4 shows icon 0.
  if (!icons_.empty()) return icons_[static_cast<size_t>(index) % icons_.size()];
  return records_[static_cast<size_t>(index)].icon;
}

// ---- rows ----

ConstRCPtr<LCheckedListBoxItem> LCheckedListBox::GetCheckedItemControl(int row) const {
  return ConstRCPtr<LCheckedListBoxItem>(GetItemControl(row));
}

void LCheckedListBox::SetCheckBoxesPassive(bool passive) {
  checkBoxesPassive_ = passive;
  for (int row = GetItemControlCount() - 1; row >= 0; --row) {
    ConstRCPtr<LCheckedListBoxItem> item = GetCheckedItemControl(row);
    if (ConstRCPtr<LButton> box = item ? item->GetCheckBox() : nullptr) RCPtr<LButton>(box)->passive = passive;
  }
}

int LCheckedListBox::CreateItemControl() {
  const int before = GetItemControlCount();
  const int result = LListBox::CreateItemControl();
  // An unchanged count means the base made no row, so there is nothing to set up.
  if (GetItemControlCount() == before) return result;
  ConstRCPtr<LCheckedListBoxItem> item = GetCheckedItemControl(GetItemControlCount() - 1);
  if (!item) return result;
  // These flags are copied only here, so changing them later affects only rows made afterwards.
  RCPtr<LCheckedListBoxItem>(item)->checkBoxFollowsLook = checkBoxesFollowLook;
  ConstRCPtr<LButton> box = item->GetCheckBox();
  if (!box) return result;
  RCPtr<LButton> button(box);
  button->passive = checkBoxesPassive_;
  button->autoValueSet = checkBoxesToggle;
  if (handler_) {
    if (checkBoxesToggle) {
      handler_->AddHandler(&LCheckedListBox::OnCheckBoxValueChange, box, NID_VALUE_CHANGE, 0);
    } else {
      handler_->AddHandler(&LCheckedListBox::OnCheckBoxClicked, box, NID_LEFT_CLICK, 0);
    }
  }
  return result;
}

int LCheckedListBox::RefreshRow(int index) {
  const int result = LListBox::RefreshRow(index);
  // When the list box's refresh returns 1, the check box is left as it is.
  if (result == 1) return result;
  ConstRCPtr<LCheckedListBoxItem> control = GetCheckedItemControl(GetRowOfItem(index));
  ConstRCPtr<LButton> box = control ? control->GetCheckBox() : nullptr;
  if (!box) return result;
  RCPtr<LCheckedListBoxItem> item(control);
  // Rows past the last item get an unchecked, icon-less, hidden check box.
  const bool exists = static_cast<uint32_t>(index) < GetItemCount();
  {
    // The row follows its record: that is no user's click, and must not come back as one.
    std::optional<CAutoNotificationDisabler<LCheckedListBox>> quiet;
    // The disabler lives only inside this block, so the icon and visibility changes below are not
    // silenced.
    if (checkBoxesToggle && handler_ && handler_->HasEntry(box, NID_VALUE_CHANGE)) {
      quiet.emplace(handler_, box, NID_VALUE_CHANGE);
    }
    item->SetCheckBoxValue(exists && records_[static_cast<size_t>(index)].checked);
  }
  item->SetCheckBoxIcon(exists ? GetItemIcon(index) : nullptr);
  item->SetCheckBoxVisible(exists);
  return result;
}

// ---- check-box events ----

int LCheckedListBox::OnCheckBoxEvent(const ConstRCPtr<LNotificationDistributor>& sender, const WCHAR* name) {
  ConstRCPtr<LControl> box = FromDistributor(sender);
  if (!box) return 0;
  // The check box's parent is its row; a row past the last item yields an out-of-range index and
  // is ignored.
  const int index = GetItemIndexOfItemControl(box->GetParent());
  if (static_cast<uint32_t>(index) >= GetItemCount()) return 0;
  // Holds a reference to this control while subscribers run inside Notify.
  ConstRCPtr<LControl> self(this);
  const double value = box->GetValue();
  ConstRCPtr<LIndexedDataWithValueParam> parameter = LIndexedDataWithValueParam::Create(nullptr, index, value);
  CheckedItemRecord& record = records_[static_cast<size_t>(index)];
  // A value of 0.5 or more counts as checked (1.0 checked, 0.0 not). The count moves only when the
  // state flips.
  const bool checked = value >= 0.5;
  if (record.checked != checked) checkedCount_ += checked ? 1 : -1;
  record.checked = checked;
  // index is an item (checked above): the selection takes it.
  (void)SelectRange(index, index, !multiSelect);
  // Subscribers get the item's index and the check box's raw value.
  Notify(LNotification::Create(name, parameter));
  return kHandled;
}

int LCheckedListBox::OnCheckBoxClicked(const ConstRCPtr<LNotificationDistributor>& sender,
                                       const ConstRCPtr<LNotification>& /*notification*/) {
  return OnCheckBoxEvent(sender, NID_ITEM_CHECKBOX_CLICKED);
}

int LCheckedListBox::OnCheckBoxValueChange(const ConstRCPtr<LNotificationDistributor>& sender,
                                           const ConstRCPtr<LNotification>& /*notification*/) {
  return OnCheckBoxEvent(sender, NID_ITEM_CHECK_CHANGE);
}

int LCheckedListBox::DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                                       const ConstRCPtr<LNotification>& notification) {
  // This class's own handler goes first; a zero result falls through to the list box.
  const int result = handler_ ? handler_->Dispatch(sender, notification) : 0;
  return result != 0 ? result : LListBox::DispatchToHandler(sender, notification);
}

int LCheckedListBox::OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) {
  // Drops this class's entry before the list box drops its own.
  if (handler_) handler_->RemoveEntry(distributor, id);
  return LListBox::OnUnregister(distributor, id);
}

}  // namespace VL
