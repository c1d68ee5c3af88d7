#include "Controls/FileDropper.h"

#include "ControlBase/ConditionsParam.h"

namespace VL {

namespace {

// Placement mode 1 carries the control to a drop target; flags 3 move it on both axes.
constexpr int kDragToDropTarget = 1;
constexpr int kBothAxes = 3;

}  // namespace

int LFileDropper::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) {
  if (!conditions || !conditions->CameOn(LConditionsParam::kLeftPressed)) return 0;
  // The core resets the mode at every press and reads the threshold right after this update: with 0 the
  // press becomes the drag at once.
  SetPlacementMode(kDragToDropTarget, kBothAxes);
  // 0 is a threshold, which only a negative one is not.
  (void)SetDragThreshold(0);
  return 0;
}

int LFileDropper::EndDragPlacement() {
  ConstRCPtr<LControl> self(this);
  const int result = LControl::EndDragPlacement();
  if (const ConstRCPtr<LControl>& parent = GetParent()) {
    // Closing now would destroy the dropper inside its own mouse handling. It is the parent's child, all that
    // the deferred close asks.
    (void)RCPtr<LControl>(parent)->CloseChildOnIdle(self);
  } else {
    SetVisible(false);
  }
  return result;
}

int LFileDropper::PostInitialize() {
  SetNotFocusable(true);
  SetVisible(true);
  return 0;
}

}  // namespace VL
