// A list row with a check box: the direct child "checkBox" (a button) shows the item's check state as its
// value and, in icon lists, the item's icon in its looks. The check box never takes the focus and shows
// the row's tooltip; while the pointer is over it the row still looks hovered. Menus drive the row's look
// (and, when asked, the check box's) directly through SelectItemLook.
//
// Threads: the UI thread only.
#pragma once

#include "Controls/Button.h"
#include "Controls/ListBoxItem.h"

namespace VL {

class LBitmap;

class LCheckedListBoxItem : public LListBoxItem {
 public:
  LCheckedListBoxItem(const ConstRCPtr<LControl>& parent, const String& name) : LListBoxItem(parent, name) {}

  int OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) override;
  // The control core's result, also when negative; the check box's hover is followed.
  int Initialize() override;
  // The look alone at full weight, and the check box's too when it follows the row: false when the row has
  // no such look.
  virtual bool SelectItemLook(int lookIndex, bool exclusive);

  // The "checkBox" child, or null.
  ConstRCPtr<LButton> GetCheckBox() const;
  void SetCheckBoxValue(bool on);
  void SetCheckBoxVisible(bool visible);
  // The bitmap (null removes it) on every look of the check box.
  void SetCheckBoxIcon(const ConstRCPtr<LBitmap>& bitmap);
  // 1 before the row is initialized or without a check box, else the check box's SelectLook result.
  int SelectCheckBoxLook(int lookIndex, bool exclusive);

  // The check box's "NID_HOVER_CONDITION_CHANGE": the row's hover override while the pointer is on it.
  int OnCheckBoxHoverConditionChange(const ConstRCPtr<LNotificationDistributor>& sender,
                                     const ConstRCPtr<LNotification>& notification);

  // Set by the checked list box.
  bool checkBoxFollowsLook = false;

 protected:
  ~LCheckedListBoxItem() override = default;

  int DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                        const ConstRCPtr<LNotification>& notification) override;

 private:
  RCPtr<LNotificationHandler<LCheckedListBoxItem>> handler_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LCheckedListBoxItem);
