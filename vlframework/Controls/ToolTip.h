// The part of a tooltip that the control core drives: a control made from the skin's "toolTip" under the
// control whose tip it shows, given the text, armed with Show, and taken down with Hide. A hidden tooltip
// leaves through its owner's deferred close, since it is usually hidden from inside its own handlers. The
// delays (when it appears, how long it stays) belong to the controls library's tooltip built on this one.
//
// Threads: the UI thread only.
#pragma once

#include "ControlBase/Control.h"

namespace VL {

class LToolTip : public LControl {
 public:
  LToolTip(const ConstRCPtr<LControl>& parent, const String& name) : LControl(parent, name) {}

  // Arms the tooltip; 0.
  virtual int Show() {
    armed_ = true;
    return 0;
  }
  // Hides it and hands it to its owner's deferred close; 0, or the owner's refusal.
  virtual int Hide();
  bool IsArmed() const { return armed_; }

 protected:
  ~LToolTip() override = default;

 private:
  bool armed_ = false;
};

}  // namespace VL

VL_CLASS_NAME(VL::LToolTip);
