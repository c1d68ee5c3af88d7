/*
 * Runs a button's looks, value toggling, auto-repeat and simulated clicks. Initialize registers
 * the "NID_SIMULATE_CLICK" handler and reads the toggle and radio properties. Condition and value
 * changes start or stop repeating and reselect the look through UpdateLook. OnIdleHook, timed by
 * Now, ends a simulated click and raises the repeats. repeating and simulatingClick_ share one
 * idle request, which SyncIdleRequest takes and gives back.
 */
#include "Controls/Button.h"

#include <stdexcept>

#include <winuser.h>

#include "Application/FrameworkApp.h"
#include "Application/KeyParam.h"
#include "Application/MouseButtonParam.h"
#include "ControlBase/ConditionsParam.h"
#include "ControlBase/ResultWords.h"
#include "Notification/NotificationNames.h"
#include "System/RootWindow.h"
#include "Utilities/Exception.h"

namespace VL {

namespace {

// Enter pressed with no modifier, as a whole key word.
constexpr int32_t kEnterDown = KeyCode::KeyDownWord(VK_RETURN);


}  // namespace

int LButton::Initialize() {
  const int result = LControl::Initialize();
  if (result < 0) return result;
  handler_ = LNotificationHandler<LButton>::Create(this);
  // Without a handler, the base result is returned at once and neither property is read, so
  // autoValueSet and isRadio stay false.
  if (!handler_) return result;
  const int registered = handler_->AddDirectHandler(&LButton::OnSimulateClick, NID_SIMULATE_CLICK);
  // A failed registration throws instead of returning.
  if (registered < 0) ThrowFailedResult(registered, ThrowSite{"VL::LButton::Initialize", "Controls\\Button", 49});
  try {
    ReadBoolProperty(u"AUTO_VALUE_SET", autoValueSet);
    ReadBoolProperty(u"IS_RADIO", isRadio);
  } catch (const std::runtime_error&) {
    // A failed read ends with the base result; a value read before the failure is kept, and
    // IS_RADIO is skipped if AUTO_VALUE_SET fails.
    return result;
  }
  return 0;
}

double LButton::Now() const {
  LFrameworkApp* application = LFrameworkApp::GetInstance();
  // Without an application every time difference is 0, so a pending simulated click ends only if
  // clickHoldTime is 0 or less.
  return application ? application->GetElapsedSeconds() : 0.0;
}

void LButton::RaiseAutoRepeat() { Notify(LNotification::Create(NID_BUTTON_AUTOREPEAT, nullptr)); }

void LButton::PerformSimulatedLeftClick() {
  const ConstRCPtr<LRootWindow>& window = GetRootWindowSlot();
  const int held = window ? window->GetMouseButtons() : 0;
  OnLeftClick(LMouseButtonParam::Create(1, {0, 0}, 0, false, held));
}

void LButton::SyncIdleRequest() {
  const bool wanted = repeating || simulatingClick_;
  // Acting only on a change means repeated calls never request twice or release twice.
  if (wanted == holdsIdle_) return;
  if (wanted) {
    // A refused request is not held, so no one else's is given back; the next change asks again.
    holdsIdle_ = RequestIdle() >= 0;
  } else {
    holdsIdle_ = false;
    ReleaseIdleRequest();
  }
}

int LButton::UpdateLook() {
  // While a simulated click shows the pressed look, nothing changes here; OnIdleHook calls this
  // again once the click ends.
  if (passive || simulatingClick_) return 0;
  const int on = IsOn() ? kOnLooks : 0;
  if (!IsEnabled(true)) return SelectLook(kDisabledLook + on, true), 0;
  const uint32_t word = GetConditionFlags();
  const bool over = (word & LConditionsParam::kHover) != 0;
  int index = kNormalLook;
  // For example, captured and left-dragging off the button without keepsPressedOutside gives
  // kHoverLook 1, 4 with focus, and 11 with a value of 0.8.
  if ((word & LConditionsParam::kCapture) && (word & LConditionsParam::kLeftDragging)) {
    index = over || keepsPressedOutside ? kPressedLook : kHoverLook;
  } else if (over && !(word & LConditionsParam::kCapture)) {
    index = kHoverLook;
  }
  if (HasFocus()) index += kFocusLooks;
  SelectLook(index + on, true);
  return 0;
}

int LButton::OnLeftClicked(const ConstRCPtr<LMouseButtonParam>& /*button*/) {
  if (!autoValueSet) return 0;
  // A radio button only ever switches itself on; OnValueChanged switches its siblings off.
  if (isRadio) {
    SetValue(1.0);
  } else {
    SetValue(IsOn() ? 0.0 : 1.0);
  }
  return 0;
}

int LButton::OnValueChanged() {
  if (isRadio && IsOn() && GetParent()) {
    ConstRCPtr<LControl> parent = GetParent();
    // Re-read the count each step: a sibling's value handler may change the family.
    for (int i = parent->GetChildren().GetCount() - 1; i >= 0; --i) {
      // Skips an index the shrunken child list no longer reaches.
      if (i >= parent->GetChildren().GetCount()) continue;
      RCPtr<LButton> sibling(ConstRCPtr<LButton>(parent->GetChildren().GetAt(i, LControl::kCreationOrder)));
      if (sibling && sibling.Get() != this && sibling->isRadio) sibling->SetValue(0.0);
    }
  }
  return UpdateLook();
}

int LButton::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) {
  if (conditions) {
    const LConditionsParam& c = *conditions;
    if (autoRepeat && c.CameOn(LConditionsParam::kHoverOrOverride)) {
      // The time spent outside does not count toward the next repeat.
      lastRepeatTick_ = Now();
    } else if (c.CameOn(LConditionsParam::kLeftPressed)) {
      // Starting raises one repeat at once; with the defaults of 0.3 and 0.1, repeats follow at
      // about 0.3, 0.4, 0.5 seconds while the pointer stays over the button.
      if (autoRepeat && IsEnabled(true) && !repeating) {
        repeating = true;
        SyncIdleRequest();
        lastRepeatTick_ = Now();
        repeatRemaining_ = firstRepeatDelay;
        RaiseAutoRepeat();
      }
    } else if (c.WentOff(LConditionsParam::kCapture)) {
      // Releasing the capture ends the repeats and gives back the idle request unless a simulated
      // click still needs it.
      if (autoRepeat && repeating) {
        repeating = false;
        SyncIdleRequest();
      }
    }
  }
  return UpdateLook();
}

void LButton::SetEnabled(bool enabled) {
  LControl::SetEnabled(enabled);
  UpdateLook();
}

bool LButton::ContainsPoint(const PointT<LONG>& point) const { return !passive && LControl::ContainsPoint(point); }

int LButton::OnKey(const ConstRCPtr<LKeyParam>& key) {
  // Only the exact Enter key word counts, so Enter with a modifier is passed on as not handled.
  if (!key || key->key.code != kEnterDown) return kNotHandled;
  SimulateClick();
  return 0;
}

int LButton::OnSimulateClick(const ConstRCPtr<LNotificationDistributor>& /*sender*/,
                             const ConstRCPtr<LNotification>& /*notification*/) {
  // Handled even when disabled, so the notification goes no further.
  if (IsEnabled(true)) SimulateClick();
  return kHandled;
}

void LButton::SimulateClick() {
  // Keeps the button alive through the notifications and the click below.
  ConstRCPtr<LControl> self(this);
  // A second simulated click finishes the pending one at once, then starts a fresh hold.
  if (simulatingClick_) {
    if (autoRepeat) RaiseAutoRepeat();
    PerformSimulatedLeftClick();
  }
  simulatingClick_ = true;
  SyncIdleRequest();
  (void)SetFocus(true);  // the click goes on without it: refused, the focus stays where it is
  clickStart_ = Now();
  // Set directly because UpdateLook returns early while simulatingClick_ is set.
  SelectLook(kPressedLook + (IsOn() ? kOnLooks : 0), true);
  Invalidate({0, 0, GetFrame().width, GetFrame().height}, ClipsToParent());
}

int LButton::OnIdleHook() {
  ConstRCPtr<LControl> self(this);
  const double now = Now();
  // For example, a click started at 10.0 with clickHoldTime 0.15 ends in the first idle pass at or
  // after 10.15.
  if (simulatingClick_ && now - clickStart_ >= clickHoldTime) {
    // Cleared before UpdateLook, which otherwise would keep the pressed look.
    simulatingClick_ = false;
    SyncIdleRequest();
    clickStart_ = 0;
    UpdateLook();
    if (autoRepeat) RaiseAutoRepeat();
    PerformSimulatedLeftClick();
  }
  const uint32_t word = GetConditionFlags();
  // While the pointer is outside, the tick is not advanced; OnConditionsChanged resets it when the
  // pointer returns.
  if (repeating && (word & LConditionsParam::kHover) && IsEnabled(true)) {
    repeatRemaining_ -= now - lastRepeatTick_;
    lastRepeatTick_ = now;
    // For example, with 0.3 remaining, passes 0.1, 0.25 and 0.32 seconds in leave 0.2, 0.05 and
    // -0.02; the last raises a repeat and resets to the interval, dropping the overshoot.
    if (repeatRemaining_ <= 0) {
      repeatRemaining_ = repeatInterval;
      RaiseAutoRepeat();
    }
  }
  return 0;
}

int LButton::DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                               const ConstRCPtr<LNotification>& notification) {
  const int result = handler_ ? handler_->Dispatch(sender, notification) : 0;
  // Any nonzero handler result ends dispatch; zero passes the notification to LControl.
  return result != 0 ? result : LControl::DispatchToHandler(sender, notification);
}

int LButton::OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) {
  // The handler's entry goes before the base unregisters.
  if (handler_) handler_->RemoveEntry(distributor, id);
  return LControl::OnUnregister(distributor, id);
}

}  // namespace VL
