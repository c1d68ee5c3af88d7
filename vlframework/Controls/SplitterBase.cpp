/*
 * Lets the user drag a bar along one axis to resize a neighbouring control. BeginDragPlacement
 * sets the drag limits, saves the bar's placement and frees the bar from its reference control.
 * Each OnDragPlacementUpdated then sets the reference control's size from the drag offset, and
 * EndDragPlacement restores the saved placement. Those later calls read the state that
 * BeginDragPlacement leaves behind. OnConditionsChanged switches on the follow-drag mode and drops
 * the reference when the drag ends, and UpdateLook picks a look slot from the condition flags.
 */
#include "Controls/SplitterBase.h"

#include <algorithm>

#include "Application/FrameworkApp.h"
#include "ControlBase/ConditionsParam.h"
#include "Utilities/Rounding.h"

namespace VL {

namespace {

// Placement mode 3 follows the left-button drag along the axes of the mask (1 X, 2 Y).
constexpr int kFollowDrag = 3;

// Axis 0 reads x; any other axis reads y.
double Along(const PointT<double>& point, int axis) { return axis == 0 ? point.x : point.y; }

// A control's rules on one axis; false without rules.
bool AxisRules(const LControl& control, int axis, LLayoutPlacementRule& placement, LLayoutRule& size) {
  const RCPtr<LLayoutDescriptor>& rules = control.GetLayoutRules();
  return rules && SUCCEEDED(rules->GetAxisRules(axis, placement, size));
}

}  // namespace

int LSplitterBase::Initialize() {
  const int result = LControl::Initialize();
  // A horizontal bar (orientation 0) moves along Y, so it takes the north-south pointer.
  SetCursor(GetAppCursor(orientation_ == 0 ? u"UI_CURSOR_SIZE_NS" : u"UI_CURSOR_SIZE_WE"));
  return result;
}

double LSplitterBase::Position() const {
  return GetDragAxis() == 0 ? GetFrame().x : GetFrame().y;
}

int LSplitterBase::BeginDragPlacement() {
  // Keeps a counted reference to the bar for the whole call.
  ConstRCPtr<LControl> self(this);
  const int axis = GetDragAxis();
  // The limits are reset at every drag start, so one drag's narrowing never carries into the next.
  dragMinimum_ = 0;
  dragMaximum_ = kTwoTo52;  // no maximum
  referenceControl_ = nullptr;
  LLayoutPlacementRule placement;
  LLayoutRule size;
  const ConstRCPtr<LControl>& parent = GetParent();
  // A bar with no rules on its axis drags within 0 .. kTwoTo52 and has no reference control.
  if (!AxisRules(*this, axis, placement, size)) return LControl::BeginDragPlacement();

  if (placement.reference == kPlaceToControl && parent) referenceControl_ = parent->FindChildByName(placement.referenceName);
  // A placement rule that names the bar itself is ignored.
  if (referenceControl_.Get() == this) referenceControl_ = nullptr;
  if (referenceControl_) {
    // EndDragPlacement puts these back to tie the bar to its reference again.
    savedPositionAbs_ = placement.absolute;
    savedPositionRel_ = placement.relative;
    // The bar stands where it stood, no longer tied to the reference control's edge.
    LLayoutPlacementRule free = placement;
    free.reference = kPlaceToClient;
    free.relative = 0;
    free.absolute = Position();
    SetAxisLayout(axis, free, size);

    RCPtr<LControl> reference(referenceControl_);
    LLayoutPlacementRule referencePlacement;
    LLayoutRule referenceSize;
    AxisRules(*reference, axis, referencePlacement, referenceSize);
    referenceSizeAbs_ = referenceSize.absolute;
    const double minimum = Along(reference->GetNaturalSize(), axis);
    const double maximum = Along(reference->GetFixedMaximumSize(), axis);
    // The reference may shrink only down to its natural size. Example: bar at 200, size 150,
    // natural 50: the minimum becomes 200 - 100 = 100.
    dragMinimum_ = std::max(dragMinimum_, Position() - (referenceSizeAbs_ - minimum));
    // A fixed maximum of 0 sets no limit. With a maximum of 300, the bar may reach 200 + 150 =
    // 350.
    if (maximum > 0) dragMaximum_ = std::min(dragMaximum_, Position() + (maximum - referenceSizeAbs_));
  }

  if (parent) {
    const ChildControlList& siblings = parent->GetChildren();
    // AxisRules succeeded above, so the rules are present. A layoutOrder of -1 or less starts the
    // scan at 0.
    const int first = std::max(0, GetLayoutRules()->layoutOrder + 1);
    for (int i = first; i < siblings.GetCount(); ++i) {
      const RCPtr<LControl>& sibling = siblings.GetAt(static_cast<uint32_t>(i), kCreationOrder);
      if (sibling.Get() != this) LimitBySibling(*sibling);
    }
  }
  return LControl::BeginDragPlacement();
}

void LSplitterBase::LimitBySibling(const LControl& sibling) {
  const int axis = GetDragAxis();
  LLayoutPlacementRule placement;
  LLayoutRule size;
  if (!AxisRules(sibling, axis, placement, size)) return;
  const String& name = GetName();
  // A sibling counts when its size rule names the bar, or when its placement rule names the bar
  // and its size is not self-sized.
  const bool sizedByBar = size.reference == kSizeToControl && size.referenceName == name;
  const bool placedByBar =
      placement.reference == kPlaceToControl && placement.referenceName == name && size.reference != kSizeToSelf;
  if (!sizedByBar && !placedByBar) return;
  // The relative factor comes from whichever rule names the bar; the size rule wins when both do.
  const double r = size.referenceName == name ? size.relative : placement.relative;
  RCPtr<LControl> follower(ConstRCPtr<LControl>(const_cast<LControl*>(&sibling)));
  const double minimum = Along(follower->GetNaturalSize(), axis);
  const double maximum = Along(follower->GetFixedMaximumSize(), axis);
  const double extent = axis == 0 ? sibling.GetFrame().width : sibling.GetFrame().height;
  if (r == 0) {
    // A zero factor narrows the minimum. Example: bar at 200, sibling extent 120, natural size 40:
    // the minimum is at least 120.
    dragMinimum_ = std::max(dragMinimum_, Position() - (extent - minimum));
    if (maximum > 0) dragMinimum_ = std::max(dragMinimum_, Position() - (maximum - extent));
  } else {
    // Any other factor narrows the maximum. With the same numbers, the maximum is at most 280.
    dragMaximum_ = std::min(dragMaximum_, Position() + (extent - minimum));
    if (maximum > 0) dragMaximum_ = std::min(dragMaximum_, Position() + (maximum - extent));
  }
}

// Only the drag axis is written; the other axis keeps what the caller passed. Limits 100 and 350
// give x 100 and width 250.
void LSplitterBase::GetDragPlacementBounds(RectT<double>& bounds) {
  if (GetDragAxis() == 0) {
    bounds.x = dragMinimum_;
    bounds.width = dragMaximum_ - dragMinimum_;
  } else {
    bounds.y = dragMinimum_;
    bounds.height = dragMaximum_ - dragMinimum_;
  }
}

int LSplitterBase::OnDragPlacementUpdated(const ConstRCPtr<LPointWithModifiersParam>& /*mouse*/) {
  if (!referenceControl_) return 0;
  const int axis = GetDragAxis();
  RCPtr<LControl> reference(referenceControl_);
  LLayoutPlacementRule placement;
  LLayoutRule size;
  if (!AxisRules(*reference, axis, placement, size)) return 0;
  // The size is built from the size at drag start, so updates never add up. Example: 150 plus an
  // offset of 30 gives 180 on every step.
  size.absolute = referenceSizeAbs_ + Along(GetPlacementOffset(), axis);
  reference->SetAxisLayout(axis, placement, size);
  return 0;
}

int LSplitterBase::EndDragPlacement() {
  ConstRCPtr<LControl> self(this);
  const int axis = GetDragAxis();
  LLayoutPlacementRule placement;
  LLayoutRule size;
  // This runs only while referenceControl_ is set; OnConditionsChanged clears it once the left
  // drag goes off.
  if (referenceControl_ && AxisRules(*this, axis, placement, size)) {
    // The rule still names the reference control: tied to its new edge again.
    placement.reference = kPlaceToControl;
    placement.absolute = savedPositionAbs_;
    placement.relative = savedPositionRel_;
    SetAxisLayout(axis, placement, size);
  }
  return LControl::EndDragPlacement();
}

int LSplitterBase::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) {
  if (conditions) {
    if (conditions->CameOn(LConditionsParam::kLeftDragging)) {
      // The mask names the drag axis: 2 (Y) for a horizontal bar, 1 (X) for a vertical one.
      SetPlacementMode(kFollowDrag, orientation_ == 0 ? 2 : 1);
    } else if (conditions->WentOff(LConditionsParam::kLeftDragging)) {
      referenceControl_ = nullptr;
    }
  }
  // The look is updated on every call, even when no conditions are passed.
  return UpdateLook();
}

int LSplitterBase::UpdateLook() {
  if (!IsEnabled(true)) {
    SelectLook(kDisabledLook, true);
    return 0;
  }
  const uint32_t word = GetConditionFlags();
  const bool f = (word & LConditionsParam::kHasFocus) != 0;
  const bool h = (word & LConditionsParam::kHover) != 0;
  const bool capture = (word & LConditionsParam::kCapture) != 0;
  // A left drag counts only while the bar also holds the capture.
  const bool dragging = capture && (word & LConditionsParam::kLeftDragging);
  int index;
  if (dragging) {
    index = h ? (f ? kFocusDraggedOverLook : kDraggedOverLook) : (f ? kFocusHoverLook : kHoverLook);
  } else if (h && !capture) {
    index = f ? kFocusHoverLook : kHoverLook;
  } else {
    index = f ? kFocusLook : kNormalLook;
  }
  SelectLook(index, true);
  return 0;
}

}  // namespace VL
