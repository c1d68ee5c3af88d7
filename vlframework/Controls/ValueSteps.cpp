/*
 * Turns arrow keys, wheel turns and drag edges into range steps and notifications for a valued
 * control. A step converts the current value out of its normalized form, adds the step in range
 * units, and hands the normalized result back to the control's SetValue. The caller owns the
 * keyHeld flag: StepRangeValueByArrowKey sets it on the first arrow press and clears it on
 * release, and ReleaseHeldArrowKey clears it when the focus leaves, so a held key yields one down
 * and one up notification.
 */
#include "Controls/ValueSteps.h"

#include <winuser.h>

#include "Application/KeyParam.h"
#include "Application/MouseWheelParam.h"
#include "ControlBase/ResultWords.h"
#include "Notification/NotificationNames.h"
#include "ObjectBase/Holder.h"

namespace VL {

namespace {

// Arrow keys pressed without modifiers, as whole key words, and the range step each makes.
struct ArrowKey {
  // Compared for exact equality with the incoming word, so a word carrying any other bits does not
  // match.
  int32_t code;
  double step;
};
constexpr ArrowKey kArrowKeys[] = {
    {KeyCode::KeyDownWord(VK_RIGHT), +1.0},
    {KeyCode::KeyDownWord(VK_UP), +1.0},
    {KeyCode::KeyDownWord(VK_LEFT), -1.0},
    {KeyCode::KeyDownWord(VK_DOWN), -1.0},
};
// IsArrowRelease relies on Left, Up, Right and Down being consecutive virtual-key codes from Left
// to Down.
constexpr uint32_t kFirstArrow = VK_LEFT;  // Up, Right, Down follow
constexpr uint32_t kLastArrow = VK_DOWN;

// The wheel directions that add one unit: away from the user, and right.
bool WheelAdds(int32_t direction) { return direction == 1 || direction == 3; }

// True only for a release of an arrow key; negative words, key-down words and words without a
// virtual key are refused first.
bool IsArrowRelease(int32_t code) {
  if (code < 0 || (code & KeyCode::kKeyDown) || !KeyCode::HasVirtualKey(code)) return false;
  const uint32_t key = KeyCode::VirtualKeyOf(code);
  return key >= kFirstArrow && key <= kLastArrow;
}

}  // namespace

// With a range value of 3 and a step of -1, the control receives the normalized form of 2.
void StepRangeValue(LControl& control, double step) {
  control.SetValue(control.NormalizedFromValue(control.ValueFromNormalized(control.GetValue()) + step));
}

// Returns kNotHandled for a null wheel; otherwise it steps one unit either way and reports 0.
int StepRangeValueByWheel(LControl& control, const ConstRCPtr<LMouseWheelParam>& wheel) {
  if (!wheel) return kNotHandled;
  StepRangeValue(control, WheelAdds(wheel->direction) ? 1.0 : -1.0);
  return 0;
}

int StepRangeValueByArrowKey(LControl& control, const ConstRCPtr<LKeyParam>& key, bool& keyHeld) {
  if (!key) return kNotHandled;
  const int32_t code = key->key.code;
  // Keeps the control alive while the receivers of the notifications below run.
  ConstRCPtr<LControl> hold(&control);
  for (const ArrowKey& arrow : kArrowKeys) {
    if (code != arrow.code) continue;
    // Only the first press of a held key announces key-down; repeats only step.
    if (!keyHeld) {
      keyHeld = true;
      control.Notify(LNotification::Create(NID_VALUE_CHANGE_KEY_DOWN, key));
    }
    StepRangeValue(control, arrow.step);
    return 0;
  }
  // Neither an arrow press nor an arrow release: left to the caller.
  if (!IsArrowRelease(code)) return kNotHandled;
  keyHeld = false;
  control.Notify(LNotification::Create(NID_VALUE_CHANGE_KEY_UP, key));
  return 0;
}

// Does nothing unless a key is held, so losing focus without a held key raises no key-up.
void ReleaseHeldArrowKey(LControl& control, bool& keyHeld) {
  if (!keyHeld) return;
  keyHeld = false;
  // The parameter is null because no particular key was released.
  control.Notify(LNotification::Create(NID_VALUE_CHANGE_KEY_UP, nullptr));
}

// The flag travels in a holder made for each call, read by receivers as the notification's
// parameter.
void RaiseValueCapture(LControl& control, bool on) {
  ConstRCPtr<LHolder<bool>> holder = LHolder<bool>::Create();
  holder->Value() = on;
  control.Notify(LNotification::Create(NID_VALUE_CHANGE_CAPTURE, holder));
}

}  // namespace VL
