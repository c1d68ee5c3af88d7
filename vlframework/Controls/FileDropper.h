// A drag token: a small control the user picks up with the left button, carries across the window and
// drops onto another control. The press itself starts the control core's drag to a drop target (mode 1,
// both axes, no drag threshold); at the release the core hands the dropper to the target under the
// pointer, if any, and the dropper has done its job: it is hidden at once and its parent closes it at the
// parent's next idle pass (never from inside the dropper's own handlers). It never takes the focus.
//
// A dropper made as a top-level control has no parent to close it: it is only hidden after the drop.
//
// Threads: the UI thread only.
#pragma once

#include "ControlBase/Control.h"

namespace VL {

class LFileDropper : public LControl {
 public:
  LFileDropper(const ConstRCPtr<LControl>& parent, const String& name) : LControl(parent, name) {}

  // The control core's end of the drag (the drop), then the parent's deferred close of the dropper.
  int EndDragPlacement() override;
  // A left press arms the drag to a drop target at once.
  int OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) override;
  // Not focusable, shown; 0.
  int PostInitialize() override;

 protected:
  ~LFileDropper() override = default;
};

}  // namespace VL

VL_CLASS_NAME(VL::LFileDropper);
