// One row of a list box: the list box binds it to an item (text, selection weight as the control's value,
// enabled state, marked and blank flags) and the item turns these and its pointer conditions into one of
// fourteen looks. Item controls never take the keyboard focus. In a popup list (a combo box's drop-down,
// a menu) a press on an item hands the capture to the list box, so the whole list follows the gesture.
//
// Threads: the UI thread only.
#pragma once

#include "ControlBase/Control.h"

namespace VL {

class LListBoxItem : public LControl {
 public:
  LListBoxItem(const ConstRCPtr<LControl>& parent, const String& name) : LControl(parent, name) {}

  // The fourteen look slots of a row: a group of normal, hover and pressed for each of unselected,
  // unselected marked, selected and selected marked, and a disabled look each side of the selection.
  enum Look : int {
    kNormalLook = 0,     // neither hovered nor pressed
    kHoverLook = 1,      // the pointer over it (or the hover override), or captured and dragged off it
    kPressedLook = 2,    // captured and dragged over it
    kMarkedLooks = 3,    // added to the three above while the row is marked (3, 4, 5)
    kDisabledLook = 6,   // unselected, it or an ancestor disabled
    kSelectedLooks = 7,  // added to the group slots above while the row is selected (7 .. 12)
    kBlankLook = 13,     // a blank row, or selected and disabled
    kLookCount = 14,     // the length of the list
  };

  int OnValueChanged() override;
  int OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) override;
  // Not focusable; 0.
  int PostInitialize() override;
  String GetToolTipText() const override;
  // In popup state the press becomes the parent's capture (the point moved into the parent's frame).
  int OnBeginCapture(int button, int x, int y) override;
  // 0 .. 13 from the blank, enabled, pointer, capture, selected and marked states.
  virtual int GetLookIndex() const;

  // Selects GetLookIndex alone and invalidates the whole item; 0.
  int UpdateLook();
  // Nothing when unchanged; a blank item loses its text and shows the blank look.
  void SetBlank(bool blank);
  bool IsBlank() const { return blank_; }
  bool IsSelected() const { return GetValue() >= 0.5; }

  // Set by the list box; after changing marked it calls UpdateLook.
  bool marked = false;
  bool popupMode = false;

 protected:
  ~LListBoxItem() override = default;

 private:
  bool blank_ = false;
};

}  // namespace VL

VL_CLASS_NAME(VL::LListBoxItem);
