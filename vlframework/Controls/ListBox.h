// The framework's scrolling list. It keeps one record per item (a value whose string form is the item's
// text, a selection weight and the marked and blank flags) and shows the items through item controls that
// are its children. Only the visible rows have an item control: control k always shows item top + k, and
// scrolling re-binds the same controls to other items instead of moving or creating them, so a list of any
// length costs one control per visible row.
//
// Two item modes, chosen by the skin: with a child "templateItem" the list creates "ItemControl1", "2" ...
// from it as the visible area needs them and reads its items from its string table ("ITEM." + index);
// without one, the children "item1", "item2" ... are the rows, one per item, their texts the items.
//
// Selection: single, extended (Shift and Control modify a click) or toggle, over the records' weights, with
// an anchor and a current item. Popup mode (a combo box's drop-down, a menu's list): the selection follows
// the pointer, a release over an item activates it and hides the list, and the height follows the content.
//
// Derived lists keep larger records through the record operations, whose first fields are ItemRecord's.
//
// Threads: the UI thread only; no locks.
#pragma once

#include <vector>

#include "Controls/ListBoxItem.h"
#include "Controls/ScrollView.h"
#include "ObjectBase/TaggableObject.h"

namespace VL {

class LMouseButtonParam;
class LPointWithModifiersParam;

class LListBox : public LScrollView {
 public:
  struct ItemRecord {
    ConstRCPtr<LTaggableObject> value;  // its string form is the item's text; null for none
    double selection = 0.0;             // selected at 0.5 and above
    bool marked = false;
    bool blank = false;
  };

  // The list's own look slots; a slot past the end of the look list falls back to kNormalLook.
  enum Look : int {
    kNormalLook = 0,    // enabled without the focus
    kDisabledLook = 1,  // it or an ancestor disabled
    kFocusedLook = 2,   // enabled with the focus
  };

  LListBox(const ConstRCPtr<LControl>& parent, const String& name) : LScrollView(parent, name) {}

  // ---- overrides ----
  int OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) override;
  int OnFrameChanged() override;
  int OnScrollOffsetChanged(const PointT<double>& oldOffset, const PointT<double>& newOffset) override;
  int OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) override;
  int OnChildRemoved(const ConstRCPtr<LControl>& child, int index) override;
  [[nodiscard]] int CreateFromDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor) override;
  int OnLeftButtonUp(const ConstRCPtr<LMouseButtonParam>& button) override;
  int OnMouseMoveHook(const ConstRCPtr<LPointWithModifiersParam>& point) override;
  // Arrow, page, Home/End and Enter keys without modifiers (Shift with Up/Down): 0 handled, else 1.
  int OnKey(const ConstRCPtr<LKeyParam>& key) override;
  int Initialize() override;
  [[nodiscard]] int ReplaceFromDescriptor(const ConstRCPtr<LControl>& control,
                                          const ConstRCPtr<LControlDescriptor>& descriptor) override;
  // Axis 1 (the vertical bar) with an expanding template: the list widens by the bar.
  int OnBarShownChanged(int axis) override;

  // ---- its own virtual operations ----
  virtual uint32_t GetItemCount() const { return static_cast<uint32_t>(records_.size()); }
  // count when reached, else minus the count reached.
  virtual int SetItemCount(uint32_t count);
  virtual void OnSelectionChangedHook() {}
  // false ends the activation there: the list stays as it is and says nothing (a menu opening a submenu).
  virtual bool OnItemActivatedHook() { return true; }
  // The next item control from the template; 0.
  virtual int CreateItemControl();
  // Binds the item control showing the item (or the empty row past the end): 0, or 1 when no row shows it.
  virtual int RefreshRow(int index);
  // Pixels the item's text needs with the rows' margins; 0 out of range, without rows or a renderer.
  virtual int MeasureItemWidth(int index) const;
  virtual int GetContentHeight() const { return static_cast<int>(GetItemCount()) * itemHeight_; }
  virtual bool IsItemSelectable(int /*index*/) const { return true; }
  // Exchanges two whole records (selection and flags travel with them); no refresh; 0.
  virtual int SwapItems(uint32_t i, uint32_t j);
  // No bounds check: callers check against GetItemCount.
  virtual ItemRecord& GetItemRecord(uint32_t index) { return records_[index]; }
  virtual const ItemRecord& GetItemRecord(uint32_t index) const { return records_[index]; }
  // A new empty record before index; 0.
  virtual int InsertItemRecord(uint32_t index);
  virtual int RemoveItemRecord(uint32_t index);

  // ---- items (indices are 0-based; negative indices are out of range) ----
  // index, or E_INVALIDARG for an index past the item count.
  [[nodiscard]] int InsertItem(int index, const ConstRCPtr<LTaggableObject>& value);
  // The new item count, or E_INVALIDARG.
  [[nodiscard]] int RemoveItem(int index);
  // 0, or E_FAIL when a removal failed.
  [[nodiscard]] int RemoveAllItems();
  int SetItem(int index, const ConstRCPtr<LTaggableObject>& value);
  int SetItemData(int index, const ConstRCPtr<LTaggableObject>& value, double selection, bool marked, bool blank);
  // The value, or a shared null reference out of range.
  const ConstRCPtr<LTaggableObject>& GetItem(int index) const;
  // The value's string form; empty without a value or out of range.
  String GetItemText(int index) const;
  double GetItemSelection(int index) const;
  bool GetItemMarked(int index) const;
  // 1 when set, 0 out of range.
  int SetItemMarked(int index, bool marked);
  int SetItemBlank(int index, bool blank);
  // The last item whose text matches, or -1.
  int FindItemByText(const String& text, bool caseSensitive) const;
  // Searches after `after` to the end, then from the start; the match is selected alone. Index or -1.
  int SelectItemByText(const String& text, int after, bool caseSensitive);
  // "ITEM." + decimal index entries become the items (gaps give empty items); 0, E_INVALIDARG for null.
  [[nodiscard]] int LoadItemsFromStringTable(const ConstRCPtr<LStringTable>& table);
  // By text, ignoring case; selection, flags, anchor and current item move with their items; 0.
  int SortItems();

  // ---- selection ----
  // first, or E_INVALIDARG when first is no item. last < 0 means first.
  [[nodiscard]] int SelectRange(int first, int last, bool exclusive);
  // 0, or 1 when the item is out of range or not selected.
  int DeselectItem(int index);
  void ClearSelection();
  int SetItemSelection(int index, double weight);
  // The selected items' indices, ascending; rebuilt on every call.
  const std::vector<uint32_t>& GetSelectedIndices();
  // 0, or E_INVALIDARG when index is no item.
  [[nodiscard]] int EnsureVisible(int index);
  void ActivateItem(int index);
  void NotifySelectionChanged();

  // ---- rows and item controls ----
  int GetItemControlCount() const { return static_cast<int>(itemControlIndices_.size()); }
  // The row's item control, or a shared null reference.
  ConstRCPtr<LListBoxItem> GetItemControl(int row) const;
  // index - topRow when a row shows the item, else -1.
  int GetRowOfItem(int index) const;
  // topRow + the control's row, or -1 for a control that is no item control of this list.
  int GetItemIndexOfItemControl(const ConstRCPtr<LControl>& control) const;
  int GetItemIndexOfControl(const ConstRCPtr<LControl>& control) const { return GetItemIndexOfItemControl(control); }
  // The item under a point in list coordinates, or -1.
  int GetItemIndexAtPoint(const PointT<double>& point) const;
  // The frame of the item control showing the item; all zero when none shows it.
  RectT<double> GetItemRect(int index) const;
  // Bottom edge of the row's control; 0 for a row without one.
  double GetItemControlBottom(int row) const;
  // 0, or 1 when no row shows the item.
  int SetRowHoverOverride(int index, bool on);
  // The row's SelectLook result, or 1 when no row shows the item or the look is missing.
  int SelectRowLook(int index, int lookIndex);
  int RefreshRowsFrom(int index);
  int RefreshItemText(int index);
  // Creates item controls until the rows reach the bottom of the visible area: 0, or 1 when nothing can be
  // done yet (no template, item height not measured).
  int EnsureItemControls();

  // ---- layout ----
  // Row height and text margins from a row control laid out with a tall one-line text; 0.
  int MeasureItemHeight(const ConstRCPtr<LControl>& item);
  // The X size that gives the look's client area this width: the size rule's result.
  int SetClientWidth(double width);
  // Likewise on Y; 1 without a change during a batch update.
  int SetClientHeight(double height);
  int SetMaxItemWidth(int width);
  int RecomputeMaxItemWidth();
  // The scroll view's result, or 1 during a batch update.
  int UpdateClientExtent();
  // The Y size and limits rounded down to whole rows (at least one).
  void SnapHeightToRows();

  // ---- modes and state ----
  int SetPopupMode(bool on);
  bool IsPopupMode() const { return popupMode_; }
  int GetItemHeight() const { return itemHeight_; }
  int GetTopRow() const { return topRow_; }
  int GetAnchorIndex() const { return anchorIndex_; }
  int GetCurrentIndex() const { return currentIndex_; }
  int GetSelectedCount() const { return selectedCount_; }
  int GetMaxItemWidth() const { return maxItemWidth_; }
  int GetTextInset() const { return textInset_; }
  const ConstRCPtr<LControlDescriptor>& GetTemplateDescriptor() const { return templateDescriptor_; }

  // Switches set by owners before items are added.
  bool multiSelect = false;
  int selectMode = 1;  // 1 extended; any other value: a click toggles
  bool sorted = false;
  int itemDragThreshold = 1;

  // ---- handlers of the item controls' notifications ----
  int OnItemMouseDown(const ConstRCPtr<LNotificationDistributor>& sender,
                      const ConstRCPtr<LNotification>& notification);
  int OnItemHoverConditionChange(const ConstRCPtr<LNotificationDistributor>& sender,
                                 const ConstRCPtr<LNotification>& notification);
  int OnItemLeftDragConditionChange(const ConstRCPtr<LNotificationDistributor>& sender,
                                    const ConstRCPtr<LNotification>& notification);
  // The selection step of a click on an item control (point in list coordinates), then a double-click's
  // notification.
  void OnItemClicked(const ConstRCPtr<LControl>& itemControl, const ConstRCPtr<LMouseButtonParam>& button);

 protected:
  ~LListBox() override = default;

  int DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                        const ConstRCPtr<LNotification>& notification) override;
  // Subscribes an item control's notifications and gives it the list's popup state and drag threshold.
  void AdoptItemControl(const ConstRCPtr<LListBoxItem>& item);
  // Anchor and current item for derived selection steps.
  void SetAnchorAndCurrent(int anchor, int current) {
    anchorIndex_ = anchor;
    currentIndex_ = current;
  }
  bool InBatchUpdate() const { return batchUpdate_; }
  void SetTextInset(int inset) { textInset_ = inset; }

 private:
  // The template's X text overflow is "Expand".
  bool TemplateExpands() const;
  // No template, or its X size rule is "Self": the rows are as wide as the widest item.
  bool RowsSizedToItems() const;
  // The item condition notification for an enabled item control.
  void RaiseItemConditions(const ConstRCPtr<LNotificationDistributor>& sender,
                           const ConstRCPtr<LNotification>& notification, const WCHAR* name);
  // Keys passed on to a bar.
  void PassKeyToBar(const RCPtr<LScrollbar>& bar, const ConstRCPtr<LKeyParam>& key);
  // The first selectable item from `from` stepping by `step`, or -1.
  int FindSelectable(int from, int step) const;
  // The item index, or -1 when the index is no item.
  bool IsItem(int index) const { return static_cast<uint32_t>(index) < GetItemCount(); }
  // Sets one axis's size rule to "Self" with the absolute part that gives the look's client that extent.
  [[nodiscard]] int SetClientExtentOnAxis(int axis, double extent);

  RCPtr<LNotificationHandler<LListBox>> handler_;
  int textInset_ = 0;
  int maxItemWidth_ = 0;
  std::vector<ItemRecord> records_;
  std::vector<uint32_t> itemControlIndices_;
  ConstRCPtr<LControlDescriptor> templateDescriptor_;
  int anchorIndex_ = -1;
  int currentIndex_ = -1;
  bool popupMode_ = false;
  int itemHeight_ = 14;
  std::vector<uint32_t> selectedIndices_;
  int selectedCount_ = 0;
  int topRow_ = 0;
  bool inEnsureItemControls_ = false;
  bool readingDescriptor_ = false;
  bool itemHeightMeasured_ = false;
  bool batchUpdate_ = false;
  // RemoveAllItems under way; a widest item went in it and the widest is measured again at its end.
  bool removalRun_ = false;
  bool widestStale_ = false;
  // An insertion into a sorted list inside SetItemCount's batch; the batch sorts at its end.
  bool sortPending_ = false;
};

}  // namespace VL

VL_CLASS_NAME(VL::LListBox);
