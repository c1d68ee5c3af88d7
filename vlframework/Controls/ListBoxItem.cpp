/*
 * Keeps a list row's look in step with its state: each value or condition change recomputes the
 * look slot from the blank, enabled, pointer, selected and marked states, selects it alone and
 * repaints the row, and in popup mode a press on the row is handed to the parent list.
 */
#include "Controls/ListBoxItem.h"

#include "ControlBase/ConditionsParam.h"
#include "Controls/Label.h"
#include "Utilities/Rounding.h"

namespace VL {

int LListBoxItem::OnValueChanged() { return UpdateLook(); }

int LListBoxItem::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& /*conditions*/) { return UpdateLook(); }

int LListBoxItem::PostInitialize() {
  SetNotFocusable(true);
  return 0;
}

LControl::String LListBoxItem::GetToolTipText() const { return LLabel::TruncatedTextToolTip(*this); }

int LListBoxItem::OnBeginCapture(int button, int x, int y) {
  const ConstRCPtr<LControl>& parent = GetParent();
  if (!popupMode || !parent) return LControl::OnBeginCapture(button, x, y);
  // The row's rounded frame origin turns the row-local point into the parent's coordinates: a row
  // at y 40 pressed at y 3 gives the list y 43.
  const RectT<double>& frame = GetFrame();
  // The list box takes the gesture: the press starts on the list, not on this row.
  return RCPtr<LControl>(parent)->OnBeginCapture(button, x + RoundToInt32Saturated(frame.x),
                                                 y + RoundToInt32Saturated(frame.y));
}

int LListBoxItem::GetLookIndex() const {
  if (blank_) return kBlankLook;
  const bool selected = IsSelected();
  if (!IsEnabled(true)) return selected ? kBlankLook : kDisabledLook;
  const uint32_t word = GetConditionFlags();
  const bool hovered = (word & LConditionsParam::kHoverOrOverride) != 0;
  const bool capture = (word & LConditionsParam::kCapture) != 0;
  int look = kNormalLook;
  if (capture && (word & LConditionsParam::kLeftDragging)) {
    look = hovered ? kPressedLook : kHoverLook;
  } else if (hovered && !capture) {
    look = kHoverLook;
  }
  // Captured without a left drag stays normal. Example: a selected, marked row hovered without
  // capture gives 1 + 7 + 3 = 11.
  return look + (selected ? kSelectedLooks : 0) + (marked ? kMarkedLooks : 0);
}

int LListBoxItem::UpdateLook() {
  SelectLook(GetLookIndex(), true);
  InvalidateAll();
  return 0;
}

void LListBoxItem::SetBlank(bool blank) {
  if (blank == blank_) return;
  blank_ = blank;
  // Leaving the blank state restores no text.
  if (blank) SetText(String());
  UpdateLook();
}

}  // namespace VL
