#include "Controls/ComboBox.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <wincrt.h>
#include <winuser.h>

#include "Application/KeyParam.h"
#include "ControlBase/ConditionsParam.h"
#include "ControlBase/ResultWords.h"
#include "Controls/Label.h"
#include "Controls/ListBox.h"
#include "Controls/TextBox.h"
#include "Controls/TextValidationParams.h"
#include "Notification/NotificationNames.h"
#include "ObjectBase/WrapperStringable.h"
#include "Utilities/FlagScope.h"
#include "Utilities/Rounding.h"

namespace VL {

namespace {

// Whole key words: a modifier makes another key.
constexpr int32_t kDownKey = KeyCode::KeyDownWord(VK_DOWN);
constexpr int32_t kEnterKey = KeyCode::KeyDownWord(VK_RETURN);
constexpr int32_t kEscapeKey = KeyCode::KeyDownWord(VK_ESCAPE);

// Space kept between the list and the window's edge.
constexpr double kEdgeMargin = 5;

bool IsKey(const ConstRCPtr<LKeyParam>& key, int32_t code) { return key && key->key.code == code; }

}  // namespace

LComboBox::LComboBox(const ConstRCPtr<LControl>& parent, const String& name) : LDropDownControl(parent, name) {}

LComboBox::~LComboBox() = default;

// ---- parts ----

ConstRCPtr<LListBox> LComboBox::GetListBox() const { return ConstRCPtr<LListBox>(FindChildByName(u"listBox")); }

ConstRCPtr<LTextBox> LComboBox::GetTextBox() const { return ConstRCPtr<LTextBox>(FindChildByName(u"textBox")); }

const ConstRCPtr<LTaggableObject>& LComboBox::GetItem(int index) const {
  static const ConstRCPtr<LTaggableObject> kNone;
  return listBox_ ? listBox_->GetItem(index) : kNone;
}

LControl::String LComboBox::GetItemText(int index) const { return listBox_ ? listBox_->GetItemText(index) : String(); }

uint32_t LComboBox::GetItemCount() const { return listBox_ ? listBox_->GetItemCount() : 0; }

// ---- creation ----

int LComboBox::ApplyProperties() {
  const int result = LDropDownControl::ApplyProperties();
  initialSelectedIndex_ = 0;
  const ConstRCPtr<LControlDescriptor>& descriptor = GetDescriptor();
  String text;
  if (descriptor && descriptor->properties && descriptor->properties->GetString(u"INITIAL_SELECTED_INDEX", text)) {
    initialSelectedIndex_ = _wtoi(text.GetText());
  }
  return result;
}

int LComboBox::Initialize() {
  if (LDropDownControl::Initialize() < 0) return E_FAIL;
  listBox_ = GetListBox();
  if (!listBox_) return E_FAIL;
  RCPtr<LListBox> list(listBox_);
  handler_ = LNotificationHandler<LComboBox>::Create(this);
  if (handler_) {
    handler_->AddHandler(&LComboBox::OnListVisibilityChange, listBox_, NID_VISIBLITY_CONDITION_CHANGE, 0);
    handler_->AddHandler(&LComboBox::OnListItemActivated, listBox_, NID_ITEM_ACTIVATED, 0);
    if (ConstRCPtr<LTextBox> textBox = GetTextBox()) {
      handler_->AddHandler(&LComboBox::OnTextBoxValidating, textBox, NID_TEXTBOX_VALIDATING, 0);
      handler_->AddHandler(&LComboBox::OnTextBoxValidated, textBox, NID_TEXTBOX_VALIDATED, 0);
      handler_->AddHandler(&LComboBox::OnTextBoxTextChange, textBox, NID_TEXTBOX_TEXT_CHANGE, 0);
      handler_->AddHandler(&LComboBox::OnTextBoxFocusChange, textBox, NID_HAS_FOCUS_CONDITION_CHANGE, 0);
    }
  }
  list->SetPopupMode(true);
  list->SetVisible(false);
  // The table is there (tested in the condition), which is all the loading asks.
  if (const RCPtr<LStringTable>& table = GetStringTable()) (void)list->LoadItemsFromStringTable(table);
  // The first selection is the skin's: nothing is raised and no text box is told.
  if (initialSelectedIndex_ >= 0 && static_cast<uint32_t>(initialSelectedIndex_) < list->GetItemCount() &&
      list->SelectRange(initialSelectedIndex_, -1, true) >= 0) {
    SetTextImpl(list->GetItemText(initialSelectedIndex_), true);
    selectedIndex_ = initialSelectedIndex_;
  }
  return 0;
}

int LComboBox::PostInitialize() {
  if (listBox_) RCPtr<LListBox>(listBox_)->SetVisible(false);
  // A combo without its list has nothing to fit; it is made all the same.
  (void)FitListToCombo();
  return 0;
}

int LComboBox::FitListToCombo() {
  if (!listBox_) return E_FAIL;
  RCPtr<LListBox> list(listBox_);
  const ConstRCPtr<LControlDescriptor>& descriptor = list->GetDescriptor();
  const RCPtr<LLayoutDescriptor>& rules = list->GetLayoutRules();
  if (!descriptor || !descriptor->layout || !rules) return 0;
  const LLayoutDescriptor& skin = *descriptor->layout;
  LLayoutLimit minimum;
  LLayoutLimit maximum;
  if (skin.xMinimum.absolute == 0 || skin.xMaximum.absolute == 0) {
    rules->GetAxisLimits(0, minimum, maximum);
    if (skin.xMinimum.absolute == 0) minimum.absolute = std::trunc(GetFrame().width);
    list->SetAxisLimits(0, minimum, maximum);
  }
  if (skin.yMinimum.absolute == 0 || skin.yMaximum.absolute == 0) {
    rules->GetAxisLimits(1, minimum, maximum);
    if (skin.yMinimum.absolute == 0) {
      minimum.relative = 0;
      minimum.absolute = list->GetItemHeight();
    }
    list->SetAxisLimits(1, minimum, maximum);
  }
  if (list->GetLayoutRules()->yMaximum.absolute > 0) list->SnapHeightToRows();
  return 0;
}

// ---- the list ----

bool LComboBox::IsDropDownOpen() const { return listBox_ && listBox_->IsVisible(0); }

void LComboBox::PlaceList(LListBox& list) {
  const double comboY = GetPositionInRoot().y;
  const double comboHeight = GetFrame().height;
  const ConstRCPtr<LRootWindow>& window = GetRootWindowSlot();
  const double rootHeight =
      window ? static_cast<double>(window->GetScreenClientRect().height) : GetTopLevelControl()->GetFrame().height;
  // Signed throughout: near the window's edges either distance can be negative, and a negative room
  // compared as unsigned would look endless.
  const double itemsHeight = static_cast<double>(list.GetItemCount()) * list.GetItemHeight();
  const double currentMax = list.GetLayoutRules()->yMaximum.absolute;
  const ConstRCPtr<LControlDescriptor>& descriptor = list.GetDescriptor();
  const double skinMax = descriptor && descriptor->layout ? descriptor->layout->yMaximum.absolute : 0;
  const double below = rootHeight - (comboY + comboHeight) - kEdgeMargin;
  const double above = comboY - kEdgeMargin;

  bool downward = itemsHeight <= below || above <= below;
  if (currentMax != 0 && skinMax > 0) {
    if (below >= skinMax) {
      downward = true;
    } else if (above >= skinMax) {
      downward = false;
    }
  }
  // A field outside the window has no room on either side: the list's one-row minimum still shows it.
  const double room = std::max(0.0, downward ? below : above);
  const double maxHeight = skinMax > 0 ? std::min(room, skinMax) : (itemsHeight > room ? room : 0);
  const double listHeight = std::min(itemsHeight, room);

  LLayoutLimit minimum;
  LLayoutLimit maximum;
  list.GetLayoutRules()->GetAxisLimits(1, minimum, maximum);
  maximum.absolute = maxHeight;
  list.SetAxisLimits(1, minimum, maximum);

  LLayoutPlacementRule placement;
  LLayoutRule size;
  list.GetLayoutRules()->GetAxisRules(1, placement, size);
  placement = LLayoutPlacementRule{};
  placement.anchor = downward ? 0.0f : 1.0f;
  placement.reference = kPlaceToParent;
  placement.relative = downward ? 1.0f : 0.0f;
  placement.absolute = 0;
  placement.docked = false;
  size.absolute = listHeight;
  list.SetAxisLayout(1, placement, size);
  list.SnapHeightToRows();
}

void LComboBox::SelectShownItem(LListBox& list) {
  const String& text = GetText();
  int shown = 0;
  for (int i = 0, n = static_cast<int>(list.GetItemCount()); i < n; ++i) {
    if (list.GetItemText(i) == text) {
      shown = i;
      break;
    }
  }
  // The list opens only with items, so shown (0 or a match) is one of them.
  (void)list.SelectRange(shown, -1, true);
  (void)list.EnsureVisible(shown);
}

int LComboBox::SetListVisible(bool open) {
  if (!listBox_) return E_FAIL;
  ConstRCPtr<LControl> self(this);
  RCPtr<LListBox> list(listBox_);
  // The opening notification is the owner's moment to fill the list, so it comes before the count is
  // looked at. An owner that rebuilds the list there reopens an open list through SetItemCount: that
  // opening only places the list for the new count, or the owner would be told again without end.
  if (open && GetParent() && !raisingOpening_) {
    FlagScope raising(raisingOpening_);
    Notify(LNotification::Create(NID_DROPDOWN_OPENING, nullptr));
  }
  // A list still without items has nothing to choose: it stays closed rather than show an empty row,
  // which near the window's edge would hang outside it.
  if (list->GetItemCount() == 0) open = false;
  if (open && GetParent()) {
    PlaceList(*list);
    SelectShownItem(*list);
  }
  list->SetVisible(open);
  if (open) {
    // The press that opened the list goes on as the list's own press, so a drag and a release over an
    // item choose it.
    if (list->IsPopupMode() && (GetConditionFlags() & LConditionsParam::kLeftPressed)) {
      const PointT<double> listOrigin = list->GetPositionInRoot();
      const PointT<double> fieldOrigin = GetPositionInRoot();
      pressPoint_ = {pressInField_.x - (listOrigin.x - fieldOrigin.x), pressInField_.y - (listOrigin.y - fieldOrigin.y)};
      list->OnBeginCapture(1, RoundToInt32Saturated(pressPoint_.x), RoundToInt32Saturated(pressPoint_.y));
    }
    // Refused, the list is open without the focus: the pointer still chooses from it.
    (void)list->SetFocus(true);
  }
  return 0;
}

int LComboBox::SetItemCount(uint32_t count) {
  if (!listBox_) return E_FAIL;
  ConstRCPtr<LControl> self(this);
  const int result = RCPtr<LListBox>(listBox_)->SetItemCount(count);
  if (selectedIndex_ >= 0 && static_cast<uint32_t>(selectedIndex_) >= count) SetSelectedIndex(-1);
  // The list is there (checked above): reopening it to the new count cannot be refused.
  if (IsDropDownOpen()) (void)SetListVisible(true);
  return result;
}

int LComboBox::SetItem(int index, const ConstRCPtr<LTaggableObject>& value) {
  if (!listBox_ || static_cast<uint32_t>(index) >= listBox_->GetItemCount() || !value) return E_INVALIDARG;
  ConstRCPtr<LControl> self(this);
  const int result = RCPtr<LListBox>(listBox_)->SetItem(index, value);
  if (index == selectedIndex_) SetText(listBox_->GetItemText(index));
  return result;
}

int LComboBox::SetItemByValue(int index, const String& text) { return SetItem(index, MakeStringable(text)); }

// ---- selection and text ----

int LComboBox::SetSelectedIndex(int index) {
  if (!listBox_) return selectedIndex_ = -1;
  ConstRCPtr<LControl> self(this);
  RCPtr<LListBox> list(listBox_);
  if (index < 0) {
    selectedIndex_ = -1;
    list->ClearSelection();
    return -1;
  }
  const int selected = list->SelectRange(index, index, true);
  const bool changed = selected != selectedIndex_;
  if (selected < 0) return selectedIndex_ = -1;
  selectedIndex_ = selected;
  const String text = keptText_ ? *keptText_ : list->GetItemText(selected);
  SetTextImpl(text, true);
  if (ConstRCPtr<LTextBox> textBox = GetTextBox()) RCPtr<LTextBox>(textBox)->SetText(text);
  if (changed) Notify(LNotification::Create(NID_SELECTION_CHANGE, nullptr));
  return selectedIndex_;
}

int LComboBox::SetText(const String& text) {
  ConstRCPtr<LControl> self(this);
  const int result = LDropDownControl::SetText(text);
  if (result != 0) return result;
  const int match = listBox_ ? listBox_->FindItemByText(text, false) : -1;
  // The match's own spelling must not replace the text just given.
  keptText_ = text;
  SetSelectedIndex(match);
  keptText_.reset();
  return result;
}

// ---- looks, keys ----

int LComboBox::UpdateLook() {
  SelectLook(DropDownLookIndex(), true);
  return 0;
}

int LComboBox::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) {
  ConstRCPtr<LControl> self(this);
  // The record is the control's one conditions parameter: opening the list ends this control's capture,
  // which rewrites it before the drop-down's step returns.
  const bool pressed = conditions && conditions->CameOn(LConditionsParam::kLeftPressed);
  if (pressed) pressInField_ = {conditions->x - GetFrame().x, conditions->y - GetFrame().y};
  LDropDownControl::OnConditionsChanged(conditions);
  return UpdateLook();
}

int LComboBox::OnKey(const ConstRCPtr<LKeyParam>& key) {
  if (!IsDropDownOpen()) {
    // The opening key is taken even when there is no list to open.
    if (IsKey(key, kDownKey) || IsKey(key, kEnterKey)) return (void)SetListVisible(true), 0;
  } else if (IsKey(key, kEscapeKey)) {
    RCPtr<LListBox>(listBox_)->SetVisible(false);
    return 0;
  }
  return kNotHandled;
}

int LComboBox::OnUnhandledKey(const ConstRCPtr<LKeyParam>& key) {
  if (!key) return E_INVALIDARG;
  if (IsKey(key, kEscapeKey) && listBox_) RCPtr<LListBox>(listBox_)->SetVisible(false);
  return 0;
}

LControl::String LComboBox::GetToolTipText() const { return LLabel::TruncatedTextToolTip(*this); }

// ---- handlers ----

void LComboBox::Reraise(const WCHAR* name, const ConstRCPtr<LNotification>& notification) {
  Notify(LNotification::Create(name, notification ? notification->GetParameter() : nullptr));
}

int LComboBox::OnListVisibilityChange(const ConstRCPtr<LNotificationDistributor>& /*sender*/,
                                      const ConstRCPtr<LNotification>& /*notification*/) {
  UpdateLook();
  return 0;
}

int LComboBox::OnListItemActivated(const ConstRCPtr<LNotificationDistributor>& /*sender*/,
                                   const ConstRCPtr<LNotification>& /*notification*/) {
  if (listBox_) SetSelectedIndex(listBox_->GetCurrentIndex());
  return kHandled;
}

int LComboBox::OnTextBoxValidating(const ConstRCPtr<LNotificationDistributor>& /*sender*/,
                                   const ConstRCPtr<LNotification>& notification) {
  Reraise(NID_TEXTBOX_VALIDATING, notification);
  return 0;
}

int LComboBox::OnTextBoxValidated(const ConstRCPtr<LNotificationDistributor>& /*sender*/,
                                  const ConstRCPtr<LNotification>& notification) {
  ConstRCPtr<LControl> self(this);
  ConstRCPtr<LTextValidationParams> record(notification ? notification->GetParameter() : nullptr);
  if (record && listBox_) SetSelectedIndex(RCPtr<LListBox>(listBox_)->SelectItemByText(record->text, -1, false));
  Reraise(NID_TEXTBOX_VALIDATED, notification);
  return 0;
}

int LComboBox::OnTextBoxTextChange(const ConstRCPtr<LNotificationDistributor>& /*sender*/,
                                   const ConstRCPtr<LNotification>& notification) {
  Reraise(NID_TEXTBOX_TEXT_CHANGE, notification);
  return 0;
}

int LComboBox::OnTextBoxFocusChange(const ConstRCPtr<LNotificationDistributor>& /*sender*/,
                                    const ConstRCPtr<LNotification>& notification) {
  ConstRCPtr<LConditionsParam> conditions(notification ? notification->GetParameter() : nullptr);
  if (conditions && conditions->CameOn(LConditionsParam::kHasFocus) && listBox_) {
    RCPtr<LListBox>(listBox_)->SetVisible(false);
  }
  return 0;
}

int LComboBox::DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                                 const ConstRCPtr<LNotification>& notification) {
  const int result = handler_ ? handler_->Dispatch(sender, notification) : 0;
  return result != 0 ? result : LDropDownControl::DispatchToHandler(sender, notification);
}

int LComboBox::OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) {
  if (handler_) handler_->RemoveEntry(distributor, id);
  return LDropDownControl::OnUnregister(distributor, id);
}

}  // namespace VL
