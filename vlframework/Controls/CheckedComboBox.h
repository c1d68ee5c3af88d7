// A combo box whose list is a checked list box: items carry check states and, in an icon list, icons. The
// closed field can show the selected item's check state and icon on its button part "checkBox", and it
// switches to a second set of seven looks (7 to 13) while at least one item is checked. The list's
// "NID_ITEM_CHECK_CHANGE" reaches the combo's own subscribers with the list's parameter.
//
// The check box shows the state of the item last selected through SetSelectedIndex; checking items in the
// list changes only the looks.
//
// Threads: the UI thread only.
#pragma once

#include "Controls/ComboBox.h"

namespace VL {

class LButton;
class LCheckedListBox;

class LCheckedComboBox : public LComboBox {
 public:
  // The drop-down control's seven look slots, then the same seven again while an item is checked.
  enum CheckedLook : int {
    kCheckedLooks = kLookCount,       // added to the drop-down slot while the checked list has a checked item
    kCheckedLookCount = 2 * kLookCount,  // the length of the list
  };

  LCheckedComboBox(const ConstRCPtr<LControl>& parent, const String& name);

  int OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) override;
  // E_FAIL when the combo box fails or its "listBox" is no checked list box.
  int Initialize() override;
  // The selected item's icon on the check box's looks, then the combo box's.
  int PostInitialize() override;
  // The combo box's, then the look.
  int SetItemCount(uint32_t count) override;
  // The check box shows the item's check state and icon (none out of range), then the combo box's.
  int SetSelectedIndex(int index) override;
  // The combo box's look, plus kCheckedLooks while an item is checked; 0.
  int UpdateLook() override;

  // The "checkBox" part stops taking the mouse (an icon holder) or takes it again.
  void SetCheckBoxPassive(bool passive);
  bool IsCheckBoxPassive() const { return checkBoxPassive_; }
  const ConstRCPtr<LCheckedListBox>& GetCheckedList() const { return checkedList_; }
  // The "checkBox" part, or null; looked up at each use.
  ConstRCPtr<LButton> GetCheckBox() const;

  // The list's "NID_ITEM_CHECK_CHANGE": the look when the count may have crossed zero, then the same
  // parameter raised again; 1.
  int OnItemCheckChange(const ConstRCPtr<LNotificationDistributor>& sender,
                        const ConstRCPtr<LNotification>& notification);

 protected:
  ~LCheckedComboBox() override;

  int DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                        const ConstRCPtr<LNotification>& notification) override;

 private:
  // The icon becomes the image of every look of the check box (null removes it).
  void ShowIconOnCheckBox(int index);

  RCPtr<LNotificationHandler<LCheckedComboBox>> handler_;
  ConstRCPtr<LCheckedListBox> checkedList_;
  bool checkBoxPassive_ = false;
};

}  // namespace VL

VL_CLASS_NAME(VL::LCheckedComboBox);
