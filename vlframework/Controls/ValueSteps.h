// What the valued controls that the user turns or slides (slider, knob) share: the arrow keys and the
// wheel step the range value by one unit, a held arrow key is announced once when it goes down and once
// when it comes up (or when the focus leaves while it is held), and a drag is announced at its start and
// end so that an owner can hold back its own updates meanwhile.
//
// A step goes through the control's own SetValue, so a control that holds values back while dragged
// keeps doing so. Threads: the UI thread only.
#pragma once

#include "ControlBase/Control.h"

namespace VL {

class LKeyParam;
class LMouseWheelParam;

// The range value moved by step (clamped to the range; logarithmic ranges step in range units too).
void StepRangeValue(LControl& control, double step);
// One unit up for the wheel away from the user or to the right, one down otherwise; 0 (1 without a wheel).
int StepRangeValueByWheel(LControl& control, const ConstRCPtr<LMouseWheelParam>& wheel);
// Right and Up (down, no modifiers) step up, Left and Down step down, "NID_VALUE_CHANGE_KEY_DOWN" first
// when no arrow key was held; an arrow key's release raises "NID_VALUE_CHANGE_KEY_UP". 0 when the key was
// one of these, else 1.
int StepRangeValueByArrowKey(LControl& control, const ConstRCPtr<LKeyParam>& key, bool& keyHeld);
// The focus left while an arrow key was held: "NID_VALUE_CHANGE_KEY_UP" without a key.
void ReleaseHeldArrowKey(LControl& control, bool& keyHeld);
// "NID_VALUE_CHANGE_CAPTURE" with a boolean holder: true as a drag begins, false as it ends.
void RaiseValueCapture(LControl& control, bool on);

}  // namespace VL
