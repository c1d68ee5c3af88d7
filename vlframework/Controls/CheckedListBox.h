// A list box whose items carry a check state, shown by each row's check box, and optionally an icon. Its
// records extend the list box's; a row's check box is bound to its record (shown for items, hidden past
// the end), and a click on it checks the item, selects it and says so. With the default toggling check
// boxes the box's own value change is followed ("NID_ITEM_CHECK_CHANGE"); otherwise its click
// ("NID_ITEM_CHECKBOX_CLICKED"). Setting a check from the program raises nothing.
//
// An icon list (the class itself, not a derived one, with a fourth look): the bitmaps of that look's parts
// are the icons, item i showing icon i modulo their count, and the check boxes only hold them.
//
// Threads: the UI thread only; no locks.
#pragma once

#include <vector>

#include "Controls/CheckedListBoxItem.h"
#include "Utilities/Graphics/Bitmap.h"
#include "Controls/ListBox.h"

namespace VL {



class LCheckedListBox : public LListBox {
 public:
  // The list box's look slots, and one more.
  enum CheckedLook : int {
    kIconLook = 3,  // its docked parts' images are the icon list, in order (read by this class only)
  };

  struct CheckedItemRecord : ItemRecord {
    bool checked = false;
    ConstRCPtr<LBitmap> icon;
  };

  LCheckedListBox(const ConstRCPtr<LControl>& parent, const String& name) : LListBox(parent, name) {}

  int OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) override;
  int Initialize() override;
  uint32_t GetItemCount() const override { return static_cast<uint32_t>(records_.size()); }
  int SetItemCount(uint32_t count) override;
  int CreateItemControl() override;
  int RefreshRow(int index) override;
  int SwapItems(uint32_t i, uint32_t j) override;
  ItemRecord& GetItemRecord(uint32_t index) override { return records_[index]; }
  const ItemRecord& GetItemRecord(uint32_t index) const override { return records_[index]; }
  int InsertItemRecord(uint32_t index) override;
  int RemoveItemRecord(uint32_t index) override;
  // No bounds check: callers check against GetItemCount.
  virtual CheckedItemRecord& GetCheckedItemRecord(uint32_t index) { return records_[index]; }
  virtual const CheckedItemRecord& GetCheckedItemRecord(uint32_t index) const { return records_[index]; }

  // False out of range.
  bool IsItemChecked(int index) const;
  // Nothing out of range or when unchanged; refreshes the row without raising anything.
  void SetItemChecked(int index, bool checked);
  void RecountChecked();
  int GetCheckedCount() const { return checkedCount_; }
  // The icon list's icon for the item, else its own; null out of range.
  ConstRCPtr<LBitmap> GetItemIcon(int index) const;
  const std::vector<ConstRCPtr<LBitmap>>& GetIcons() const { return icons_; }
  ConstRCPtr<LCheckedListBoxItem> GetCheckedItemControl(int row) const;
  void SetCheckBoxesPassive(bool passive);

  // Set by owners before rows are made.
  bool checkBoxesFollowLook = false;
  bool checkBoxesToggle = true;

  int OnCheckBoxClicked(const ConstRCPtr<LNotificationDistributor>& sender,
                        const ConstRCPtr<LNotification>& notification);
  int OnCheckBoxValueChange(const ConstRCPtr<LNotificationDistributor>& sender,
                            const ConstRCPtr<LNotification>& notification);

 protected:
  ~LCheckedListBox() override = default;

  int DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                        const ConstRCPtr<LNotification>& notification) override;

 private:
  // A check box's click or value change: the record, the selection, then the notification.
  int OnCheckBoxEvent(const ConstRCPtr<LNotificationDistributor>& sender, const WCHAR* name);
  void LoadIcons();

  RCPtr<LNotificationHandler<LCheckedListBox>> handler_;
  std::vector<CheckedItemRecord> records_;
  bool checkBoxesPassive_ = false;
  int checkedCount_ = 0;
  std::vector<ConstRCPtr<LBitmap>> icons_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LCheckedListBox);
