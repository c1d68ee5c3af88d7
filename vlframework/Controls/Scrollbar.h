// The part of a scroll bar that the scroll view drives: the bar's value range and normalised position
// (those of every control), its small and large steps (added to the position by the wheel) and the thumb
// fraction, the visible share of the range. How the thumb is drawn and dragged belongs to the bar's own
// children (channel, thumb, buttons); UpdateThumbSize is where they follow the fraction.
//
// Threads: the UI thread only.
#pragma once

#include "ControlBase/Control.h"

namespace VL {

class LScrollbar : public LControl {
 public:
  LScrollbar(const ConstRCPtr<LControl>& parent, const String& name) : LControl(parent, name) {}

  double GetSmallStep() const { return smallStep_; }
  double GetLargeStep() const { return largeStep_; }
  void SetSmallStep(double step) { smallStep_ = step; }
  void SetLargeStep(double step) { largeStep_ = step; }
  double GetThumbFraction() const { return thumbFraction_; }
  void SetThumbFraction(double fraction) { thumbFraction_ = fraction; }
  // Brings the thumb in line with the fraction; 0.
  virtual int UpdateThumbSize() { return 0; }

 protected:
  ~LScrollbar() override = default;

 private:
  double smallStep_ = 0.1;
  double largeStep_ = 1.0;
  double thumbFraction_ = 1.0;
};

}  // namespace VL

VL_CLASS_NAME(VL::LScrollbar);
