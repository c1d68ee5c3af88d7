// A drop-down control whose drop-down is a panel ("dropDownPanel") holding a slider ("slider"): the closed
// field shows the value as a whole number of its range, the slider in the opened panel sets it. Opening
// moves the panel left as far as needed to end inside the top-level control, never past its left edge.
// The control works without the panel (nothing drops down) and without the slider (nothing is followed).
//
// Threads: the UI thread only.
#pragma once

#include "Controls/DropDownControl.h"

namespace VL {

class LPanel;
class LSlider;

class LComboSlider : public LDropDownControl {
 public:
  LComboSlider(const ConstRCPtr<LControl>& parent, const String& name);

  int OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) override;
  // The slider takes the value first, then the control core's rule (clamp, store, raise on a change).
  double SetValue(double value) override;
  // The slider follows the stored value and the field shows the range value rounded ("%0.0f").
  int OnValueChanged() override;
  // The drop-down's press rule, then the look.
  int OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) override;
  // Finds the panel, hides it and follows the slider's value: 0, or E_FAIL when the base fails.
  int Initialize() override;
  bool IsDropDownOpen() const override;
  int ShowDropDown(bool open) override { return SetPanelVisible(open); }

  // 0, or E_FAIL without the panel.
  [[nodiscard]] int SetPanelVisible(bool open);
  const ConstRCPtr<LPanel>& GetDropDownPanel() const { return dropDownPanel_; }
  // The panel's "slider", or null.
  ConstRCPtr<LSlider> GetSlider() const;

  // The slider's "NID_VALUE_CHANGE": the control takes the slider's value; 1.
  int OnSliderValueChange(const ConstRCPtr<LNotificationDistributor>& sender,
                          const ConstRCPtr<LNotification>& notification);

 protected:
  ~LComboSlider() override;

  int DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                        const ConstRCPtr<LNotification>& notification) override;

 private:
  RCPtr<LNotificationHandler<LComboSlider>> handler_;
  ConstRCPtr<LPanel> dropDownPanel_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LComboSlider);
