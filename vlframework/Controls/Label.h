// The framework's text label: shows its text through its look and never takes the keyboard focus. Its
// tooltip rule (the whole text while it does not fit its look, else the control's own tooltip) is shared
// by the other controls that show one line of text.
//
// Threads: the UI thread only.
#pragma once

#include "ControlBase/Control.h"
#include "Utilities/PointT.h"

namespace VL {

class LLabel : public LControl {
 public:
  LLabel(const ConstRCPtr<LControl>& parent, const String& name) : LControl(parent, name) {}

  // Not focusable; 0.
  int PostInitialize() override;
  String GetToolTipText() const override { return TruncatedTextToolTip(*this); }

  // The control's text when it does not fit its look, else its tooltip text.
  static String TruncatedTextToolTip(const LControl& control);
  // Each coordinate clamped to -2^23 .. 2^23, where floats still hold whole pixels exactly.
  static PointT<float> ToFloatPoint(const PointT<double>& point);

 protected:
  ~LLabel() override = default;
};

}  // namespace VL

VL_CLASS_NAME(VL::LLabel);
