// The framework's horizontal progress display: its value is the completed fraction, shown by an
// "activeOverlay" part that grows from the left and a "percentCompleteLabel" that reads the percentage
// (no percent sign). A "timeRemainingLabel" in the skin is hidden and otherwise left alone. A skin that
// lacks a part simply shows less. The bar listens to nothing, so it keeps no handler of its own.
//
// Threads: the UI thread only.
#pragma once

#include "ControlBase/Control.h"
#include "Controls/Label.h"

namespace VL {

class LProgressBar : public LControl {
 public:
  LProgressBar(const ConstRCPtr<LControl>& parent, const String& name) : LControl(parent, name) {}

  int OnValueChanged() override;
  // Finds the parts, hides the time label, starts at 0; the base's result.
  int Initialize() override;
  // Not focusable; shows the current value; 0.
  int PostInitialize() override;

  // The overlay's width and the label for the fraction (not clamped; SetValue keeps it in 0 .. 1); 0.
  virtual int SetProgress(double fraction);

 protected:
  ~LProgressBar() override = default;

 private:
  RCPtr<LControl> activeOverlay_;
  RCPtr<LLabel> timeRemainingLabel_;
  RCPtr<LLabel> percentCompleteLabel_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LProgressBar);
