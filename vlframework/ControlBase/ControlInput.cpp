// Drag placement and auto-scroll as far as the tree needs them: the base answers of a control that is not
// placed by dragging.
#include "ControlBase/Control.h"
#include "System/RootWindow.h"

namespace VL {

int LControl::SetPlacementMode(int mode, int flags) {
  placementMode_ = mode;
  placementFlags_ = flags;
  return 0;
}

int LControl::BeginDragPlacement() { return E_NOTIMPL; }
int LControl::RecordPlacementReference() { return E_NOTIMPL; }
int LControl::UpdateDragPlacement(const ConstRCPtr<LPointWithModifiersParam>& /*mouse*/) { return E_NOTIMPL; }
int LControl::EndDragPlacement() { return E_NOTIMPL; }

ConstRCPtr<LControl> LControl::FindDropTarget(const ConstRCPtr<LControl>& /*dragged*/,
                                              const PointT<LONG>& /*pointInRoot*/) {
  return nullptr;
}

int LControl::StartAutoScroll(int /*axis*/, double /*rate*/, double /*maximum*/, double /*minimum*/,
                              const ConstRCPtr<LControl>& /*linked*/) {
  return E_NOTIMPL;
}

int LControl::StopAutoScroll(int /*axis*/) { return 1; }

}  // namespace VL
