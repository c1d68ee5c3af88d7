#include "Controls/ValueSteps.h"

#include "Application/KeyParam.h"
#include "Application/MouseWheelParam.h"
#include "Notification/NotificationNames.h"
#include "ObjectBase/Holder.h"

namespace VL {

namespace {

// Whole key words of the arrow keys pressed without modifiers.
constexpr int32_t kLeftDown = 0x20250000;
constexpr int32_t kUpDown = 0x20260000;
constexpr int32_t kRightDown = 0x20270000;
constexpr int32_t kDownDown = 0x20280000;
constexpr uint32_t kFirstArrow = 0x25;  // Left
constexpr uint32_t kLastArrow = 0x28;   // Down
// Wheel directions that count as "more": away from the user, to the right.
constexpr int32_t kWheelAway = 1;
constexpr int32_t kWheelRight = 3;

bool IsArrowRelease(int32_t code) {
  if (code < 0 || (code & KeyCode::kKeyDown) || !KeyCode::HasVirtualKey(code)) return false;
  const uint32_t key = KeyCode::VirtualKeyOf(code);
  return key >= kFirstArrow && key <= kLastArrow;
}

}  // namespace

void StepRangeValue(LControl& control, double step) {
  control.SetValue(control.NormalizedFromValue(control.ValueFromNormalized(control.GetValue()) + step));
}

int StepRangeValueByWheel(LControl& control, const ConstRCPtr<LMouseWheelParam>& wheel) {
  const bool up = wheel && (wheel->direction == kWheelAway || wheel->direction == kWheelRight);
  StepRangeValue(control, up ? 1.0 : -1.0);
  return 0;
}

int StepRangeValueByArrowKey(LControl& control, const ConstRCPtr<LKeyParam>& key, bool& keyHeld) {
  if (!key) return 1;
  const int32_t code = key->key.code;
  double step = 0;
  if (code == kRightDown || code == kUpDown) {
    step = 1.0;
  } else if (code == kLeftDown || code == kDownDown) {
    step = -1.0;
  } else if (IsArrowRelease(code)) {
    keyHeld = false;
    control.Notify(LNotification::Create(NID_VALUE_CHANGE_KEY_UP, key));
    return 0;
  } else {
    return 1;
  }
  ConstRCPtr<LControl> hold(&control);
  if (!keyHeld) {
    keyHeld = true;
    control.Notify(LNotification::Create(NID_VALUE_CHANGE_KEY_DOWN, key));
  }
  StepRangeValue(control, step);
  return 0;
}

void ReleaseHeldArrowKey(LControl& control, bool& keyHeld) {
  if (!keyHeld) return;
  keyHeld = false;
  control.Notify(LNotification::Create(NID_VALUE_CHANGE_KEY_UP, nullptr));
}

void RaiseValueCapture(LControl& control, bool on) {
  ConstRCPtr<LHolder<bool>> holder = LHolder<bool>::Create();
  holder->Value() = on;
  control.Notify(LNotification::Create(NID_VALUE_CHANGE_CAPTURE, holder));
}

}  // namespace VL
