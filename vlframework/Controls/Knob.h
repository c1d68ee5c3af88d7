// The framework's rotary control. Its looks are a film strip of knob positions ("frames", the looks
// present from index 0 on) and it shows the frame nearest its value. After the frames and one empty entry
// come two optional overlay looks, focus and disabled, whose client part is laid over every frame while
// the knob has the focus or is disabled (the disabled one wins when both hold).
//
// It turns by dragging: linearly (right or up turns it up; a travel of linearRange - 1 pixels sweeps the
// whole range, with Control held a quarter as fast in finer steps), or radially when the skin gives a
// gesture angle (the value follows the pointer's angle from the start to the end angle, clockwise from
// straight up; between end and start lies a dead zone whose nearer half reads the nearer end). Arrow keys
// and the wheel step the range value (0 .. 127 by default) by one.
//
// A knob without frames draws nothing of its own and takes a linear range of 128; linear ranges below
// two pixels count as two, so no gesture divides by zero.
//
// Threads: the UI thread only.
#pragma once

#include "ControlBase/Control.h"
#include "Utilities/PointT.h"

namespace VL {

class LKnob : public LControl {
 public:
  LKnob(const ConstRCPtr<LControl>& parent, const String& name) : LControl(parent, name) {}

  // While the knob is dragged only records the value and returns the current one.
  double SetValue(double value) override;
  // Selects the frame for the value.
  int OnValueChanged() override;
  // Drag start and end, the held key on focus loss, the overlays.
  int OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) override;
  // The gesture, for each move while dragged.
  int OnMouseMoveHook(const ConstRCPtr<LPointWithModifiersParam>& point) override;
  int OnMouseWheel(const ConstRCPtr<LMouseWheelParam>& wheel) override;
  int OnMouseHWheel(const ConstRCPtr<LMouseWheelParam>& wheel) override;
  // Arrow keys: 0; anything else 1.
  int OnKey(const ConstRCPtr<LKeyParam>& key) override;
  // The gesture properties and the range 0 .. 127; the base's result.
  int Initialize() override;
  // Frames, overlays, the default linear range, the centre; 0.
  int PostInitialize() override;

  bool IsRadial() const { return radial_; }
  int GetLinearRange() const { return linearRange_; }
  double GetRadialStartAngle() const { return radialStartAngle_; }
  double GetRadialEndAngle() const { return radialEndAngle_; }
  double GetFineAdjust() const { return fineAdjust_; }
  uint32_t GetFrameCount() const { return frameCount_; }
  int GetFocusOverlayLook() const { return focusOverlayLook_; }
  int GetDisabledOverlayLook() const { return disabledOverlayLook_; }
  const PointT<LONG>& GetCentre() const { return centre_; }

  bool applyPendingAtDragEnd = true;

 protected:
  ~LKnob() override = default;

 private:
  bool IsDragged() const;
  void ApplyLinearGesture(const PointT<LONG>& point);
  void ApplyRadialGesture(const PointT<LONG>& point);
  // The overlay the state asks for (disabled before focus, else none) laid on every frame, last to first.
  // Judged from the state, not from the changed bits: the first condition update reports "enabled" as
  // coming on together with the focus, and taken as an edge it would wipe the focus overlay just laid.
  void UpdateOverlay();
  bool HasLook(int index) const;

  bool radial_ = false;
  int linearRange_ = 0;
  double radialStartAngle_ = 0;
  double radialEndAngle_ = 0;
  double fineAdjust_ = 0;
  uint32_t frameCount_ = 0;
  PointT<LONG> lastPoint_{0, 0};
  PointT<LONG> previousPoint_{0, 0};
  PointT<LONG> centre_{0, 0};
  double pendingValue_ = -1.0;
  int focusOverlayLook_ = -1;
  int disabledOverlayLook_ = -1;
  bool keyHeld_ = false;
};

}  // namespace VL

VL_CLASS_NAME(VL::LKnob);
