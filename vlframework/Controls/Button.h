// The framework's push button, and by its properties a toggle or radio button. It chooses one of fourteen
// looks from its conditions and its value (on at 0.5 and above adds 7), repeats "NID_BUTTON_AUTOREPEAT"
// while held (at once, after the first delay, then every interval, paused while the pointer is outside),
// and simulates a click (Enter, "NID_SIMULATE_CLICK") by showing the pressed look for a moment before the
// control core's left click. Owners (slider and scroll-bar thumbs, step buttons, list check boxes) set
// the public switches directly.
//
// Threads: the UI thread only; timing happens in the idle pass (OnIdleHook) on the application clock.
#pragma once

#include "ControlBase/Control.h"
#include "Notification/NotificationHandler.h"

namespace VL {

class LButton : public LControl {
 public:
  // The fourteen look slots a button's look list fills: seven while off, the same seven from kOnLooks on.
  enum Look : int {
    kNormalLook = 0,        // neither hovered nor pressed
    kHoverLook = 1,         // the pointer over it, or captured and dragged off it
    kPressedLook = 2,       // captured and dragged over it (anywhere with keepsPressedOutside); a simulated click
    kFocusLooks = 3,        // added to the three above while it has the keyboard focus (3, 4, 5)
    kDisabledLook = 6,      // it or an ancestor disabled
    kOnLooks = 7,           // added to every slot above while the value is at least 0.5
    kLookCount = 14,        // the length of the list
  };

  LButton(const ConstRCPtr<LControl>& parent, const String& name) : LControl(parent, name) {}

  int OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) override;
  // The radio group, then the look.
  int OnValueChanged() override;
  // Auto-repeat start, resume and stop, then the look.
  int OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) override;
  void SetEnabled(bool enabled) override;
  // A toggle flips, a radio button switches on (only with autoValueSet).
  int OnLeftClicked(const ConstRCPtr<LMouseButtonParam>& button) override;
  // A passive button is never hit.
  bool ContainsPoint(const PointT<LONG>& point) const override;
  // Plain Enter simulates a click: 0; anything else 1.
  int OnKey(const ConstRCPtr<LKeyParam>& key) override;
  // Completes a simulated click and times the repeats.
  int OnIdleHook() override;
  // Registers "NID_SIMULATE_CLICK" and reads "AUTO_VALUE_SET" and "IS_RADIO".
  int Initialize() override;

  // The direct handler of "NID_SIMULATE_CLICK": clicks when the button is enabled with its ancestors.
  int OnSimulateClick(const ConstRCPtr<LNotificationDistributor>& sender, const ConstRCPtr<LNotification>& notification);
  void SimulateClick();
  // Selects the look for the conditions and value; 0.
  int UpdateLook();
  bool IsOn() const { return GetValue() >= 0.5; }
  bool IsSimulatingClick() const { return simulatingClick_; }

  bool autoValueSet = false;
  bool isRadio = false;
  bool autoRepeat = false;
  bool passive = false;
  bool keepsPressedOutside = false;
  double repeatInterval = 0.1;
  double firstRepeatDelay = 0.3;
  double clickHoldTime = 0.15;
  // Whoever turns autoRepeat on clears this.
  bool repeating = false;

 protected:
  ~LButton() override = default;

  int DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                        const ConstRCPtr<LNotification>& notification) override;

 private:
  double Now() const;
  void RaiseAutoRepeat();
  // The left click a simulated click ends with.
  void PerformSimulatedLeftClick();

  // One idle request serves the repeats and a simulated click together: taken when the first of them
  // starts, given back when the last ends, so overlapping ones neither leak nor drop it early.
  void SyncIdleRequest();

  RCPtr<LNotificationHandler<LButton>> handler_;
  bool holdsIdle_ = false;
  double lastRepeatTick_ = 0;
  double repeatRemaining_ = 0;
  double clickStart_ = 0;
  bool simulatingClick_ = false;
};

}  // namespace VL

VL_CLASS_NAME(VL::LButton);
