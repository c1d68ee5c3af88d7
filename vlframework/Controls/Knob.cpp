/*
 * Reads the gesture properties at initialisation, counts the frame looks afterwards and from then
 * on maps each value change to a frame. A left drag is tracked through the condition updates
 * (start and end) and the mouse-move hook, which applies the linear or radial gesture. Values set
 * from outside during a drag are held in pendingValue_ and applied at the drag's end when
 * applyPendingAtDragEnd allows. Wheel and arrow keys go to shared range-stepping helpers.
 */
#include "Controls/Knob.h"

#include <algorithm>
#include <cmath>

#include <winuser.h>

#include "Application/FrameworkApp.h"
#include "Application/PointWithModifiersParam.h"
#include "ControlBase/ConditionsParam.h"
#include "ControlBase/DockedPart.h"
#include "ControlBase/LookDescriptor.h"
#include "Controls/ValueSteps.h"
#include "Utilities/Rounding.h"

namespace VL {

namespace {

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kDegreesPerRadian = 57.29577951308232;
// Pointer travel for the whole range when the skin gives none and no frame tells it.
constexpr int kFallbackLinearRange = 128;
// The smallest travel that keeps (travel - 1) a divisor.
constexpr int kMinimumLinearRange = 2;
constexpr double kMinimumValue = 0.0;
constexpr double kMaximumValue = 127.0;


// Into 0 <= a < 360, as stepping by whole turns would, without a loop that a huge angle keeps busy.
double NormalizeDegrees(double a) {
  // fmod keeps the sign: -30 stays -30 and is moved up to 330. A tiny negative can round to
  // exactly 360 after the add, which the last step turns into 0.
  a = std::fmod(a, 360.0);
  if (a < 0) a += 360.0;
  return a >= 360.0 ? 0.0 : a;
}

// Whether Control is held now, from the application's key state; no application or a failed read
// counts as not held.
bool ControlKeyDown() {
  LFrameworkApp* application = LFrameworkApp::GetInstance();
  uint8_t down = 0;
  uint8_t toggled = 0;
  return application && application->GetKeyState(VK_CONTROL, down, toggled) >= 0 && down != 0;
}

// Saturates instead of overflowing: NaN and values at or below -2^31 give INT32_MIN, values at or
// above 2^31-1 give INT32_MAX; the rest truncate toward zero.
int TruncateToInt(double v) {
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<int>(v);
}

}  // namespace

int LKnob::Initialize() {
  const int result = LControl::Initialize();
  if (result < 0) return result;
  double number = 0;
  // A property the skin leaves out keeps its default.
  if (ReadNumberProperty(u"LINEAR_GESTURE_FULL_RANGE", number)) linearRange_ = TruncateToInt(number);
  ReadNumberProperty(u"RADIAL_GESTURE_START_ANGLE", radialStartAngle_);
  ReadNumberProperty(u"RADIAL_GESTURE_END_ANGLE", radialEndAngle_);
  ReadNumberProperty(u"FINE_ADJUST_MULTIPLIER", fineAdjust_);
  // Radial is decided from the raw angles, so an end angle of 360 still makes the knob radial
  // though it normalises to 0.
  radial_ = radialStartAngle_ != 0 || radialEndAngle_ != 0;
  radialStartAngle_ = NormalizeDegrees(radialStartAngle_);
  radialEndAngle_ = NormalizeDegrees(radialEndAngle_);
  // A missing or zero multiplier means a quarter.
  if (fineAdjust_ == 0) fineAdjust_ = 0.25;
  (void)LControl::SetValueRange(kMinimumValue, kMaximumValue, 0);  // linear: every pair of ends is taken
  return result;
}

bool LKnob::HasLook(int index) const { return index >= 0 && index < GetLookCount() && GetLook(index); }

int LKnob::PostInitialize() {
  // Frames are the unbroken run of present looks from index 0; the first missing look ends the
  // strip.
  frameCount_ = 0;
  while (HasLook(static_cast<int>(frameCount_))) ++frameCount_;
  const int frames = static_cast<int>(frameCount_);
  // Index frames is the gap after the strip; the focus and disabled overlays are looked for one
  // and two past it.
  focusOverlayLook_ = HasLook(frames + 1) ? frames + 1 : -1;
  disabledOverlayLook_ = HasLook(frames + 2) ? frames + 2 : -1;
  UpdateOverlay();
  if (!radial_ && linearRange_ == 0) {
    // The default travel is a whole number of pixels per frame near 128: 36 frames give
    // round(3.56) = 4 pixels each, 144 in all.
    linearRange_ = frames > 0 ? TruncateToInt(frames * RoundHalfAwayFromZero(128.0 / frames)) : kFallbackLinearRange;
  }
  const RectT<double> client = GetLookClientRect(-1);
  // Radial angles are taken around the client area's centre, truncated to whole pixels.
  centre_ = {TruncateToInt(client.x + client.width * 0.5), TruncateToInt(client.y + client.height * 0.5)};
  // A value given by the skin arrived before the frames were counted.
  OnValueChanged();
  return 0;
}

double LKnob::SetValue(double value) {
  // A drag owns the value: an outside value is kept for the drag's end and the caller sees the
  // current value unchanged.
  if (IsDragged()) {
    pendingValue_ = value;
    return GetValue();
  }
  return LControl::SetValue(value);
}

int LKnob::OnValueChanged() {
  if (frameCount_ == 0) return 0;
  // The nearest frame for the value: with 33 frames a value of 0.5 selects frame 16.
  SelectLook(static_cast<int>(RoundHalfAwayFromZero((frameCount_ - 1) * GetValue())), true);
  return 0;
}

bool LKnob::IsDragged() const { return (GetConditionFlags() & LConditionsParam::kLeftDragging) != 0; }

int LKnob::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) {
  if (!conditions) return 0;
  const LConditionsParam& c = *conditions;
  ConstRCPtr<LControl> self(this);
  if (c.CameOn(LConditionsParam::kLeftDragging)) {
    const RectT<double>& frame = GetFrame();
    // Drag start: the press point relative to the knob's frame, saturated, is the reference for
    // the first move and for the diagonal test.
    lastPoint_ = {RoundToInt32Saturated(c.x - frame.x), RoundToInt32Saturated(c.y - frame.y)};
    previousPoint_ = lastPoint_;
    // A radial drag jumps to the pressed angle at once.
    if (radial_) ApplyRadialGesture(lastPoint_);
    // -1 marks no held value; only a held value within 0 .. 1 is applied at the drag's end.
    pendingValue_ = -1.0;
    RaiseValueCapture(*this, true);
  } else if (c.WentOff(LConditionsParam::kLeftDragging)) {
    if (applyPendingAtDragEnd && pendingValue_ >= 0.0 && pendingValue_ <= 1.0) LControl::SetValue(pendingValue_);
    pendingValue_ = -1.0;
    RaiseValueCapture(*this, false);
  } else if (c.WentOff(LConditionsParam::kHasFocus)) {
    ReleaseHeldArrowKey(*this, keyHeld_);
  }
  const uint32_t changed = c.oldConditions ^ c.newConditions;
  // Overlays are only worked out again when focus or enabled changed.
  if (changed & (LConditionsParam::kHasFocus | LConditionsParam::kEnabled)) UpdateOverlay();
  return 0;
}

void LKnob::UpdateOverlay() {
  int overlayLook = -1;
  if (disabledOverlayLook_ >= 0 && !IsEnabled(true)) {
    overlayLook = disabledOverlayLook_;
  } else if (focusOverlayLook_ >= 0 && HasFocus()) {
    overlayLook = focusOverlayLook_;
  }
  ConstRCPtr<LVisualPart> part;
  if (overlayLook >= 0) {
    const RCPtr<LLook>& look = GetLook(overlayLook);
    const LLookDescriptor* descriptor = look ? look->GetDescriptor().Get() : nullptr;
    // The overlay is the client part of the look's descriptor; a look without one gives no part,
    // which clears the overlays.
    if (descriptor && descriptor->clientPart) part = descriptor->clientPart->GetVisualPart();
  }
  // A frame the skin leaves without a look takes no overlay; the others still do.
  for (int i = static_cast<int>(frameCount_) - 1; i >= 0; --i) (void)SetLookOverlayPart(part, i);
}

int LKnob::OnMouseMoveHook(const ConstRCPtr<LPointWithModifiersParam>& point) {
  // Moves count only during a left drag.
  if (!point || !IsDragged()) return 0;
  const PointT<LONG> p{point->x, point->y};
  if (radial_) {
    ApplyRadialGesture(p);
  } else {
    ApplyLinearGesture(p);
  }
  return 0;
}

void LKnob::ApplyLinearGesture(const PointT<LONG>& p) {
  const bool fine = ControlKeyDown();
  // Travel since the last move, per axis.
  double dx = ClampToTwoTo52(double(p.x) - lastPoint_.x);
  double dy = ClampToTwoTo52(double(p.y) - lastPoint_.y);
  // e compares x travel with y travel since the point before last; it chooses which axis of a
  // same-signed diagonal move is dropped.
  const double e = (double(p.x) - previousPoint_.x) - (double(p.y) - previousPoint_.y);
  // A diagonal move whose parts would cancel counts along the axis it mostly took.
  if (dx > 0 && dy > 0) {
    if (e > 0 && dy > dx) {
      dy = 0;
    } else if (e < 0 && dx > dy) {
      dx = 0;
    }
  } else if (dx < 0 && dy < 0) {
    if (e > 0 && dy > dx) {
      dx = 0;
    } else if (e < 0 && dx > dy) {
      dy = 0;
    }
  }
  // range - 1 pixels of travel sweep 0 .. 1, and right or up (y decreasing) raises the value: at
  // range 128, 10 pixels right add 10/127.
  const double range = std::max(linearRange_, kMinimumLinearRange);
  double m = (dx - dy) / (range - 1);
  if (fine) m *= fineAdjust_;
  const double v = std::fmax(0.0, std::fmin(1.0, GetValue() + m));
  // The value is snapped to a grid of range - 1 steps, or range / multiplier - 1 with Control: at
  // 128 and 0.25 that is 511 steps.
  const double steps = fine ? range / fineAdjust_ - 1 : range - 1;
  // A fine multiplier that leaves less than one step (or none) moves the value unquantized.
  const double next = std::isfinite(steps) && steps >= 1 ? RoundHalfAwayFromZero(steps * v) / steps : v;
  // The base SetValue: the knob's own would only hold the value during the drag.
  LControl::SetValue(next);
  // The two points shift along for the next move's diagonal test.
  previousPoint_ = lastPoint_;
  lastPoint_ = p;
}

void LKnob::ApplyRadialGesture(const PointT<LONG>& p) {
  const double dx = double(p.x) - ClampToTwoTo52(centre_.x);
  const double dy = double(p.y) - ClampToTwoTo52(centre_.y);
  // At the centre itself there is no angle, so nothing changes.
  if (dx == 0 && dy == 0) return;
  // Angles run clockwise from straight up: up reads 0, right 90, down 180.
  double angle = NormalizeDegrees((std::atan2(dy, dx) + kHalfPi) * kDegreesPerRadian);
  const double s = radialStartAngle_;
  double t = radialEndAngle_;
  // The arc runs clockwise from start to end, wrapping past 0, and angles up to start are lifted a
  // turn so they fall after it: start 30, end 330 and a pointer at 180 read (180 - 30) / 300 =
  // 0.5.
  if (t <= s) t += 360.0;
  if (angle <= s) angle += 360.0;
  double value = 0;
  if (s <= angle && angle <= t) {
    value = (angle - s) / (t - s);
    if (value < 0.0 || value > 1.0) return;
  } else {
    // The dead zone between end and start: its nearer half belongs to the end.
    value = angle <= (s + 360.0 - t) * 0.5 + t ? 1.0 : 0.0;
  }
  // With start 30 and end 330, 340 reads 1.0 and 10 (lifted to 370, past the dead zone's midpoint
  // 360) reads 0.0.
  LControl::SetValue(value);
}

// Wheel and key steps go to the shared range helpers; the key helper tracks a held arrow in
// keyHeld_.
int LKnob::OnMouseWheel(const ConstRCPtr<LMouseWheelParam>& wheel) { return StepRangeValueByWheel(*this, wheel); }

int LKnob::OnMouseHWheel(const ConstRCPtr<LMouseWheelParam>& wheel) { return StepRangeValueByWheel(*this, wheel); }

int LKnob::OnKey(const ConstRCPtr<LKeyParam>& key) { return StepRangeValueByArrowKey(*this, key, keyHeld_); }

}  // namespace VL
