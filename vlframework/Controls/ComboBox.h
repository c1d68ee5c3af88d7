// The framework's drop-down list: a closed field showing the selected item's text, the child list box
// "listBox" that opens below the field (above it when the window has no room below) and, optionally, an
// editable child "textBox" whose validated text selects the matching item. The list runs in popup mode:
// the left press that opens it goes on as a drag over the list, and the release on an item chooses it.
// While the list is open the keyboard focus is in the list; Escape, the focus leaving, a press on the
// field and a chosen item close it.
//
// Items are values whose string form is their text; the combo box stores texts as string wrappers.
// "NID_SELECTION_CHANGE" (no parameter; listeners read GetSelectedIndex) is raised only when the selected
// index changes. Text comparisons with items ignore case, except when an opening list looks for the
// field's text, which must match exactly.
//
// Threads: the UI thread only.
#pragma once

#include <optional>

#include "Controls/DropDownControl.h"
#include "ObjectBase/TaggableObject.h"

namespace VL {

class LListBox;
class LTextBox;

class LComboBox : public LDropDownControl {
 public:
  LComboBox(const ConstRCPtr<LControl>& parent, const String& name);

  int OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) override;
  // The text as given; the item whose text matches it ignoring case becomes the selection (none when no
  // item matches, the text staying). 0 when the text changed, 1 when it was equal.
  int SetText(const String& text) override;
  // The press opens the list (the drop-down's rule), then the look.
  int OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) override;
  // Down or Enter opens a closed list, Escape closes an open one: 0; anything else 1.
  int OnKey(const ConstRCPtr<LKeyParam>& key) override;
  // Keys the list or the text box left: Escape closes the list; no key goes further up.
  int OnUnhandledKey(const ConstRCPtr<LKeyParam>& key) override;
  // Finds the list (E_FAIL without one), subscribes it and the text box, puts the list in popup mode,
  // loads the items of the combo's string table and selects the initial item silently.
  int Initialize() override;
  // "INITIAL_SELECTED_INDEX" (decimal; not a number reads 0; default 0).
  int ApplyProperties() override;
  // The list hidden and at least as wide as the field and one row high; 0.
  int PostInitialize() override;
  String GetToolTipText() const override;
  // The list is shown with a non-empty frame.
  bool IsDropDownOpen() const override;
  int ShowDropDown(bool open) override { return SetListVisible(open); }

  // The list's result, or E_FAIL without a list. A selection past the new count is cleared silently; an
  // open list opens again, placed for the new count.
  [[nodiscard]] virtual int SetItemCount(uint32_t count);
  // The new selected index: -1 for a negative or invalid index (the text then stays). The text (and the
  // text box's) becomes the item's; "NID_SELECTION_CHANGE" when the index changed.
  virtual int SetSelectedIndex(int index);
  // The drop-down control's look for the conditions and the list's state; 0.
  virtual int UpdateLook();

  // Opening raises "NID_DROPDOWN_OPENING" (where an owner may fill the list; not again for an opening
  // while it is raised), then, when the list has items, places it below or above the field within the
  // window, selects the item showing the field's text (else item 0), shows the list, continues a held left
  // press as a drag of the list and gives it the focus; a list still empty stays closed. Closing hides it.
  // 0, or E_FAIL without a list.
  [[nodiscard]] int SetListVisible(bool open);
  // E_INVALIDARG without a list, for an index not below the count or a null value; else the list's result.
  // The field follows a change of the selected item's text.
  [[nodiscard]] int SetItem(int index, const ConstRCPtr<LTaggableObject>& value);
  [[nodiscard]] int SetItemByValue(int index, const String& text);
  // The list's item, or a shared null reference.
  const ConstRCPtr<LTaggableObject>& GetItem(int index) const;
  // The item's text; empty without a value, out of range or without a list.
  String GetItemText(int index) const;
  // 0 without a list.
  uint32_t GetItemCount() const;
  int GetSelectedIndex() const { return selectedIndex_; }
  int GetInitialSelectedIndex() const { return initialSelectedIndex_; }
  // The "listBox" child as a list box, or null.
  ConstRCPtr<LListBox> GetListBox() const;
  // The "textBox" child as a text box, or null; looked up at each use.
  ConstRCPtr<LTextBox> GetTextBox() const;
  // Limits that keep the list at least as wide as the field and one row high where the skin gives none:
  // 0, or E_FAIL without a list.
  [[nodiscard]] int FitListToCombo();
  // Where the last left press on the field happened, in the list's coordinates as the list was placed
  // for it.
  const PointT<double>& GetPressPoint() const { return pressPoint_; }

  // ---- handlers ----
  int OnListVisibilityChange(const ConstRCPtr<LNotificationDistributor>& sender,
                             const ConstRCPtr<LNotification>& notification);
  int OnListItemActivated(const ConstRCPtr<LNotificationDistributor>& sender,
                          const ConstRCPtr<LNotification>& notification);
  int OnTextBoxValidating(const ConstRCPtr<LNotificationDistributor>& sender,
                          const ConstRCPtr<LNotification>& notification);
  int OnTextBoxValidated(const ConstRCPtr<LNotificationDistributor>& sender,
                         const ConstRCPtr<LNotification>& notification);
  int OnTextBoxTextChange(const ConstRCPtr<LNotificationDistributor>& sender,
                          const ConstRCPtr<LNotification>& notification);
  int OnTextBoxFocusChange(const ConstRCPtr<LNotificationDistributor>& sender,
                           const ConstRCPtr<LNotification>& notification);

 protected:
  ~LComboBox() override;

  int DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                        const ConstRCPtr<LNotification>& notification) override;

 private:
  // Places and sizes the list for an opening: below the field or above it, within the window.
  void PlaceList(LListBox& list);
  // Selects the first item whose text is exactly the field's, else item 0, and scrolls it into view.
  void SelectShownItem(LListBox& list);
  // Raises the notification again from the combo box with the parameter it came with.
  void Reraise(const WCHAR* name, const ConstRCPtr<LNotification>& notification);

  RCPtr<LNotificationHandler<LComboBox>> handler_;
  ConstRCPtr<LListBox> listBox_;
  int selectedIndex_ = -1;
  int initialSelectedIndex_ = 0;
  PointT<double> pressPoint_{0, 0};
  // The press in the field's own coordinates: the list is placed anew at each opening, so the point in
  // its coordinates is worked out once it is placed.
  PointT<double> pressInField_{0, 0};
  // While SetText selects, the text that the field keeps in place of the item's.
  std::optional<String> keptText_;
  // While "NID_DROPDOWN_OPENING" is raised: an opening the owner causes then does not raise it again.
  bool raisingOpening_ = false;
};

}  // namespace VL

VL_CLASS_NAME(VL::LComboBox);
