/*
 * Links a drop-down panel's slider with the control's value in both directions. A slider change
 * becomes the control's value, and every stored value is pushed back to the slider and shown in
 * the field as a rounded range value. The panel is found once at initialization and kept, while
 * the slider is looked up inside it at each use. Opening shifts the panel left only when it would
 * overflow the top-level control.
 */
#include "Controls/ComboSlider.h"

#include <algorithm>

#include "ControlBase/ConditionsParam.h"
#include "ControlBase/ResultWords.h"
#include "Controls/Panel.h"
#include "Controls/Slider.h"
#include "Notification/NotificationNames.h"

namespace VL {

LComboSlider::LComboSlider(const ConstRCPtr<LControl>& parent, const String& name) : LDropDownControl(parent, name) {}

LComboSlider::~LComboSlider() = default;

ConstRCPtr<LSlider> LComboSlider::GetSlider() const {
  return dropDownPanel_ ? ConstRCPtr<LSlider>(dropDownPanel_->FindChildByName(u"slider")) : nullptr;
}

int LComboSlider::Initialize() {
  if (LDropDownControl::Initialize() < 0) return E_FAIL;
  dropDownPanel_ = ConstRCPtr<LPanel>(FindChildByName(u"dropDownPanel"));
  if (!dropDownPanel_) return 0;
  // The panel starts hidden, so the control begins closed.
  RCPtr<LPanel>(dropDownPanel_)->SetVisible(false);
  handler_ = LNotificationHandler<LComboSlider>::Create(this);
  if (!handler_) return 0;
  if (const ConstRCPtr<LControl>& slider = dropDownPanel_->FindChildByName(u"slider")) {
    handler_->AddHandler(&LComboSlider::OnSliderValueChange, slider, NID_VALUE_CHANGE, 0);
  }
  return 0;
}

bool LComboSlider::IsDropDownOpen() const { return dropDownPanel_ && dropDownPanel_->IsVisible(0); }

int LComboSlider::SetPanelVisible(bool open) {
  if (!dropDownPanel_) return E_FAIL;
  ConstRCPtr<LControl> self(this);
  RCPtr<LPanel> panel(dropDownPanel_);
  const ConstRCPtr<LControlDescriptor>& descriptor = panel->GetDescriptor();
  if (open && descriptor && descriptor->layout && panel->GetLayoutRules()) {
    // Each opening starts from the descriptor's x, not the current layout, so an earlier shift is
    // not carried over. Example: panel width 150, top-level width 500, left point at 420: 570 >
    // 500, so it becomes 350 and is converted back into this control's coordinates.
    double x = descriptor->layout->xPlacement.absolute;
    ConstRCPtr<LControl> top = GetTopLevelControl();
    PointT<double> left{x, 0};
    top->ConvertPointFromControl(this, left);
    const double topWidth = top->GetFrame().width;
    const double panelWidth = panel->GetFrame().width;
    if (left.x + panelWidth > topWidth) {
      left.x = std::max(0.0, topWidth - panelWidth);
      ConvertPointFromControl(top.Get(), left);
      x = left.x;
    }
    LLayoutPlacementRule placement;
    LLayoutRule size;
    panel->GetLayoutRules()->GetAxisRules(0, placement, size);
    if (placement.absolute != x) {
      placement.absolute = x;
      panel->SetAxisLayout(0, placement, size);
    }
  }
  panel->SetVisible(open);
  return 0;
}

double LComboSlider::SetValue(double value) {
  ConstRCPtr<LControl> self(this);
  // The slider takes the value before the base stores it.
  if (ConstRCPtr<LSlider> slider = GetSlider()) RCPtr<LSlider>(slider)->SetValue(value);
  return LDropDownControl::SetValue(value);
}

int LComboSlider::OnValueChanged() {
  ConstRCPtr<LControl> self(this);
  if (ConstRCPtr<LSlider> slider = GetSlider()) RCPtr<LSlider>(slider)->SetValue(GetValue());
  // "%0.0f" rounds to whole units, so a range value of 42.6 shows as "43".
  LDropDownControl::SetText(String::Format(u"%0.0f", ValueFromNormalized(GetValue())));
  return 0;
}

int LComboSlider::OnSliderValueChange(const ConstRCPtr<LNotificationDistributor>& /*sender*/,
                                      const ConstRCPtr<LNotification>& /*notification*/) {
  if (ConstRCPtr<LSlider> slider = GetSlider()) SetValue(slider->GetValue());
  // kHandled keeps the slider's notification from reaching the base's handlers.
  return kHandled;
}

int LComboSlider::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) {
  ConstRCPtr<LControl> self(this);
  // The base's result is dropped. The look is chosen after it, so it reflects a drop-down that
  // this press just opened.
  LDropDownControl::OnConditionsChanged(conditions);
  SelectLook(DropDownLookIndex(), true);
  return 0;
}

int LComboSlider::DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                                    const ConstRCPtr<LNotification>& notification) {
  const int result = handler_ ? handler_->Dispatch(sender, notification) : 0;
  return result != 0 ? result : LDropDownControl::DispatchToHandler(sender, notification);
}

int LComboSlider::OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) {
  if (handler_) handler_->RemoveEntry(distributor, id);
  return LDropDownControl::OnUnregister(distributor, id);
}

}  // namespace VL
