// Moving, resizing and dragging a control with the mouse, and the timed auto-scroll that carries the
// content under it while it is held near an edge. A placement changes the control's rules, never its frame,
// so the new place survives later layouts. The drop search and the scroll steps run on the UI thread; the
// clock is the application's, read on each idle pass.
#include <algorithm>
#include <cmath>

#include "Application/ApplicationServices.h"
#include "Application/PointWithModifiersParam.h"
#include "ControlBase/Control.h"
#include "ControlBase/ResultWords.h"
#include "System/RootWindow.h"
#include "Utilities/Rounding.h"

namespace VL {

namespace {

// How deep the edge bands are in which a held control makes its host scroll, and how fast the host scrolls
// per pixel of depth.
constexpr double kAutoScrollBand = 30;
constexpr double kAutoScrollPixelsPerSecond = 15;

// Placement flags: which axes move, which edges resize.
enum PlacementFlag : int {
  kMoveX = 1,
  kMoveY = 2,
  kResizeRight = 4,
  kResizeLeft = 8,
  kResizeTop = 16,
  kResizeBottom = 32,
};
// Drop-target edges that may scroll.
enum DropEdge : int { kDropRight = 4, kDropLeft = 8, kDropTop = 16, kDropBottom = 32 };

constexpr int kDragAndDrop = 1;

bool MovesOnly(int mode) { return mode >= 0 && mode <= 3; }
bool Resizes(int mode) { return mode == 4 || mode == 5; }
bool ScrollsParent(int mode) { return mode == 3 || mode == 5; }

double ElapsedSeconds() {
  IApplicationServices* application = IApplicationServices::GetInstalled();
  return application ? application->GetElapsedSeconds() : 0.0;
}

double Origin(const RectT<double>& r, int axis) { return axis == 0 ? r.x : r.y; }
double Extent(const RectT<double>& r, int axis) { return axis == 0 ? r.width : r.height; }

// The rate for a mouse `excess` pixels deep in a band, negative towards smaller offsets.
double BandRate(double excess, bool towardsStart) {
  const double rate = (excess + 1) * kAutoScrollPixelsPerSecond;
  return towardsStart ? -rate : rate;
}

}  // namespace

// ---- auto-scroll ----

int LControl::StartAutoScroll(int axis, double rate, double maximum, double minimum,
                              const ConstRCPtr<LControl>& linked) {
  if (axis != 0 && axis != 1) return E_INVALIDARG;
  AutoScrollState& scroll = autoScroll_[axis];
  scroll.rate = rate;
  scroll.maximum = maximum;
  scroll.minimum = minimum;
  scroll.linked = linked;
  if (!scroll.running) {
    // Without idle passes nothing would step the scroll, and a stop would give back a request never held.
    const int idle = RequestIdle();
    if (idle < 0) return idle;
    scroll.running = true;
    scroll.startTime = ElapsedSeconds();
  }
  return 0;
}

int LControl::StopAutoScroll(int axis) {
  if (axis != 0 && axis != 1) return E_INVALIDARG;
  AutoScrollState& scroll = autoScroll_[axis];
  scroll.linked = nullptr;
  if (!scroll.running) return kUnchanged;
  scroll.running = false;
  ReleaseIdleRequest();
  return 0;
}

int LControl::OnIdleNotification(const ConstRCPtr<LNotificationDistributor>& /*sender*/,
                                 const ConstRCPtr<LNotification>& /*notification*/) {
  ConstRCPtr<LControl> self = Self();
  for (int axis = 0; axis < 2; ++axis) {
    AutoScrollState& scroll = autoScroll_[axis];
    if (!scroll.running) continue;
    // The start moves to every step, so the steps add up to the time passed whatever the idle rate.
    const double now = ElapsedSeconds();
    const double step = RoundHalfAwayFromZero((now - scroll.startTime) * scroll.rate);
    scroll.startTime = now;
    if (step == 0) continue;
    PointT<double> offset = scrollOffset_;
    double target = offset.Component(axis) + step;
    if (target < scroll.minimum) {
      target = scroll.minimum;
    } else if (target > scroll.maximum) {
      target = scroll.maximum;
    }
    offset.Component(axis) = target;
    SetScrollOffset(offset);
    // The held control follows the content that moved under the still mouse.
    ConstRCPtr<LControl> linked = scroll.linked;
    const ConstRCPtr<LRootWindow>& window = GetRootWindowSlot();
    if (linked && window) {
      const PointT<LONG> cursor = window->GetCursorPos();
      const PointT<LONG> at = linked->GetPositionInRoot().ToIntPoint();
      ConstRCPtr<LPointWithModifiersParam> mouse =
          LPointWithModifiersParam::Create({cursor.x - at.x, cursor.y - at.y}, window->GetModifierKeys());
      if (mouse) RCPtr<LControl>(linked)->UpdateDragPlacement(mouse);
    }
  }
  ProcessDeferredCloses();
  OnIdleHook();
  return 0;
}

// ---- drag placement ----

int LControl::SetPlacementMode(int mode, int flags) {
  placementMode_ = mode;
  placementFlags_ = flags;
  return 0;
}

void LControl::RecordPlacementStart() {
  placementStartSize_ = {frame_.width, frame_.height};
  placementStartScroll_ = parent_ ? parent_->scrollOffset_ : PointT<double>{0, 0};
  if (!layout_) return;
  placementStartAbsolute_[0] = layout_->xPlacement.absolute;
  placementStartAbsolute_[1] = layout_->yPlacement.absolute;
  placementStartAbsolute_[2] = layout_->xSize.absolute;
  placementStartAbsolute_[3] = layout_->ySize.absolute;
}

int LControl::BeginDragPlacement() {
  // Only a drag with the left button places a control.
  if (!dragging_[0]) return kUnchanged;
  if (!layout_) return E_FAIL;
  ConstRCPtr<LControl> self = Self();
  RecordPlacementStart();
  if (placementMode_ == kDragAndDrop) {
    dropTarget_ = nullptr;
    placementWasUnclipped_ = !ClipsToParent();
    // Drawn above everything while it is carried.
    SetClipToBounds(false);
    for (int axis = 0; axis < 2; ++axis) {
      LLayoutPlacementRule placement;
      LLayoutRule size;
      layout_->GetAxisRules(axis, placement, size);
      placementWasDocked_[axis] = placement.docked;
      if (placement.docked) continue;
      // Docked where it stands, so that it stays under the mouse while the parent scrolls.
      placement.docked = true;
      placement.absolute = Origin(frame_, axis) - placementStartScroll_.Component(axis);
      SetAxisLayout(axis, placement, size);
    }
  }
  RecordPlacementStart();
  return 0;
}

int LControl::RecordPlacementReference() {
  pressOrigin_.x += placementLastOffset_.x;
  pressOrigin_.y += placementLastOffset_.y;
  RecordPlacementStart();
  return 0;
}

int LControl::UpdateDragPlacement(const ConstRCPtr<LPointWithModifiersParam>& mouse) {
  // A scroll step of the host may come back here while an update is running.
  if (!mouse || !layout_ || placementUpdating_) return kUnchanged;
  ConstRCPtr<LControl> self = Self();
  placementUpdating_ = true;
  const PointT<double> point{double(mouse->x), double(mouse->y)};
  PointT<double> d{frame_.x + point.x - pressOrigin_.x, frame_.y + point.y - pressOrigin_.y};
  // Taken before the move below carries the control away from under the mouse.
  const PointT<LONG> at = GetPositionInRoot().ToIntPoint();
  const PointT<LONG> mouseInRoot{at.x + mouse->x, at.y + mouse->y};

  // Where the held control asks its host to scroll, per axis: the signed rate, or 0 for none.
  PointT<double> rates{0, 0};
  if (placementMode_ != kDragAndDrop && parent_) LimitPlacementOffset(d, rates);
  placementLastOffset_ = d;
  ApplyPlacementOffset(d);

  ConstRCPtr<LControl> host = parent_;
  if (placementMode_ == kDragAndDrop) host = UpdateDropTarget(mouseInRoot, rates);
  if (host && (placementMode_ == kDragAndDrop || ScrollsParent(placementMode_))) {
    RCPtr<LControl> scroller(host);
    const RectT<double> range = scroller->GetScrollRange();
    for (int axis = 0; axis < 2; ++axis) {
      if (rates.Component(axis) != 0) {
        // axis is 0 or 1, the only refusal.
        (void)scroller->StartAutoScroll(axis, rates.Component(axis), Origin(range, axis) + Extent(range, axis),
                                        Origin(range, axis), self);
      } else {
        (void)scroller->StopAutoScroll(axis);  // the same axis: stopped, or none ran
      }
    }
  }
  OnDragPlacementUpdated(mouse);
  placementUpdating_ = false;
  return 0;
}

void LControl::LimitPlacementOffset(PointT<double>& d, PointT<double>& rates) {
  RCPtr<LControl> parent(parent_);
  const PointT<double>& scroll = parent->scrollOffset_;
  const RectT<double> extent = parent->GetVisibleExtent();
  const RectT<double> visible{extent.x + scroll.x, extent.y + scroll.y, extent.width, extent.height};
  RectT<double> bounds = visible;
  parent->AdjustPlacementBounds(bounds);
  GetDragPlacementBounds(bounds);
  PointT<double> low{bounds.x - pressOrigin_.x, bounds.y - pressOrigin_.y};
  PointT<double> high{bounds.x + bounds.width - pressOrigin_.x, bounds.y + bounds.height - pressOrigin_.y};
  const int flags = placementFlags_;
  if (Resizes(placementMode_)) {
    // A resized control keeps at least one pixel.
    if (flags & kResizeRight) {
      low.x = std::max(low.x, 1 - placementStartSize_.x);
    } else if (flags & kResizeLeft) {
      high.x = std::min(high.x, placementStartSize_.x - 1);
    }
    if (flags & kResizeBottom) {
      low.y = std::max(low.y, 1 - placementStartSize_.y);
    } else if (flags & kResizeTop) {
      high.y = std::min(high.y, placementStartSize_.y - 1);
    }
  }
  const bool scrolls[2] = {ScrollsParent(placementMode_) && (flags & (kMoveX | kResizeRight | kResizeLeft)) != 0,
                           ScrollsParent(placementMode_) && (flags & (kMoveY | kResizeTop | kResizeBottom)) != 0};
  for (int axis = 0; axis < 2; ++axis) {
    double& offset = d.Component(axis);
    const bool clamped = offset < low.Component(axis) || offset > high.Component(axis);
    if (scrolls[axis] && !clamped) {
      // The mouse in the parent's content, against bands inside the visible area; a band shrinks by what
      // the bounds reach beyond the visible area, where the mouse may go without scrolling.
      const double mouse = pressOrigin_.Component(axis) + offset;
      const double start = Origin(visible, axis);
      const double end = start + Extent(visible, axis);
      const double bounded = Origin(bounds, axis);
      if (mouse < start + Extent(visible, axis) / 2) {
        const double band = std::clamp(kAutoScrollBand - (start - bounded), 0.0, kAutoScrollBand);
        if (mouse < start + band) rates.Component(axis) = BandRate(start + band - mouse, true);
      } else {
        const double band =
            std::clamp(kAutoScrollBand - (bounded + Extent(bounds, axis) - end), 0.0, kAutoScrollBand);
        if (mouse > end - band) rates.Component(axis) = BandRate(mouse - (end - band), false);
      }
    }
    offset = std::clamp(offset, low.Component(axis), std::max(low.Component(axis), high.Component(axis)));
  }
}

void LControl::ApplyPlacementOffset(const PointT<double>& d) {
  const PointT<double> now = parent_ ? parent_->scrollOffset_ : PointT<double>{0, 0};
  // A docked axis is placed in the visible area: the scroll since the start does not move it.
  const PointT<double> drift{layout_->xPlacement.docked ? now.x - placementStartScroll_.x : 0,
                             layout_->yPlacement.docked ? now.y - placementStartScroll_.y : 0};
  const int flags = placementFlags_;
  for (int axis = 0; axis < 2; ++axis) {
    LLayoutPlacementRule placement;
    LLayoutRule size;
    layout_->GetAxisRules(axis, placement, size);
    const double offset = d.Component(axis);
    const double startPosition = placementStartAbsolute_[axis];
    const double startSize = placementStartAbsolute_[2 + axis];
    bool changed = false;
    if (MovesOnly(placementMode_)) {
      if (flags & (axis == 0 ? kMoveX : kMoveY)) {
        placement.absolute = startPosition + offset - drift.Component(axis);
        changed = true;
      }
    } else if (Resizes(placementMode_)) {
      const int farEdge = axis == 0 ? kResizeRight : kResizeBottom;
      const int nearEdge = axis == 0 ? kResizeLeft : kResizeTop;
      if (flags & farEdge) {
        size.absolute = startSize + offset;
        changed = true;
      } else if (flags & nearEdge) {
        placement.absolute = startPosition + offset - drift.Component(axis);
        size.absolute = startSize - offset;
        changed = true;
      }
    }
    if (changed) SetAxisLayout(axis, placement, size);
  }
}

ConstRCPtr<LControl> LControl::UpdateDropTarget(const PointT<LONG>& inRoot, PointT<double>& rates) {
  const ConstRCPtr<LRootWindow>& window = GetRootWindowSlot();
  if (!window) return nullptr;
  RCPtr<LRootWindow> root(window);
  // The carried control lies under the mouse itself: look past it.
  PointT<LONG> local;
  SetHitTestExclusion(true);
  ConstRCPtr<LControl> hit = root->FindControlAt(inRoot, local, false);
  SetHitTestExclusion(false);
  ConstRCPtr<LControl> target = hit ? RCPtr<LControl>(hit)->FindDropTarget(Self(), inRoot) : nullptr;

  if (target == dropTarget_) {
    if (target) RCPtr<LControl>(target)->OnDragOver(Self(), inRoot);
  } else {
    if (ConstRCPtr<LControl> old = dropTarget_) {
      RCPtr<LControl> leaving(old);
      // Axes 0 and 1 are the only ones taken; a scroll that was not running is no failure.
      (void)leaving->StopAutoScroll(0);
      (void)leaving->StopAutoScroll(1);
      leaving->OnDragLeave(Self());
    }
    dropTarget_ = target;
    if (target) {
      ShowNamedCursor(u"UI_CURSOR_DROP_MOVE");
      RCPtr<LControl> entering(target);
      entering->OnDragEnter(Self());
      entering->OnDragOver(Self(), inRoot);
    } else {
      ShowNamedCursor(u"UI_CURSOR_NO_DROP");
    }
  }
  if (!target) return nullptr;

  // Bands inside the target's client part, in its content coordinates.
  const int edges = RCPtr<LControl>(target)->GetDropAutoScrollEdges(Self());
  const RectT<double> client = target->GetLookClientRect(-1);
  const PointT<double> targetAt = target->GetPositionInRoot();
  const PointT<double>& scroll = target->GetScrollOffset();
  const PointT<double> mouse{inRoot.x - targetAt.x - client.x + scroll.x, inRoot.y - targetAt.y - client.y + scroll.y};
  const int nearEdges[2] = {kDropLeft, kDropTop};
  const int farEdges[2] = {kDropRight, kDropBottom};
  for (int axis = 0; axis < 2; ++axis) {
    const double start = scroll.Component(axis);
    const double end = start + Extent(client, axis);
    const double m = mouse.Component(axis);
    if ((edges & nearEdges[axis]) && m < start + kAutoScrollBand) {
      rates.Component(axis) = BandRate(start + kAutoScrollBand - m, true);
    } else if ((edges & farEdges[axis]) && m > end - kAutoScrollBand) {
      rates.Component(axis) = BandRate(m - (end - kAutoScrollBand), false);
    }
  }
  return target;
}

int LControl::EndDragPlacement() {
  ConstRCPtr<LControl> self = Self();
  if (placementMode_ != kDragAndDrop) {
    if (parent_) {
      RCPtr<LControl> parent(parent_);
      // As for a target left: axes 0 and 1, whether a scroll ran or not.
      (void)parent->StopAutoScroll(0);
      (void)parent->StopAutoScroll(1);
    }
    return 0;
  }
  ShowNamedCursor(u"UI_CURSOR_ARROW");
  if (!placementWasUnclipped_) SetClipToBounds(true);
  const PointT<double> scroll = parent_ ? parent_->scrollOffset_ : PointT<double>{0, 0};
  for (int axis = 0; axis < 2 && layout_; ++axis) {
    if (placementWasDocked_[axis]) continue;
    LLayoutPlacementRule placement;
    LLayoutRule size;
    layout_->GetAxisRules(axis, placement, size);
    // Back in the content, where the visible place now lies.
    placement.docked = false;
    placement.absolute = scroll.Component(axis) + placement.absolute;
    SetAxisLayout(axis, placement, size);
  }
  if (ConstRCPtr<LControl> target = dropTarget_) {
    RCPtr<LControl> receiving(target);
    // As for a target left: axes 0 and 1, whether a scroll ran or not.
    (void)receiving->StopAutoScroll(0);
    (void)receiving->StopAutoScroll(1);
    receiving->Drop(self);
    receiving->OnDragLeave(self);
    dropTarget_ = nullptr;
  }
  return 0;
}

ConstRCPtr<LControl> LControl::FindDropTarget(const ConstRCPtr<LControl>& dragged, const PointT<LONG>& pointInRoot) {
  const ConstRCPtr<LRootWindow>& window = GetRootWindowSlot();
  RCPtrArray<LControl> passed;
  ConstRCPtr<LControl> candidate = Self();
  while (candidate) {
    RCPtr<LControl> control(candidate);
    if (control->AcceptsDrop(dragged)) return candidate;
    if (control->ClipsToParent()) {
      candidate = control->parent_;
      continue;
    }
    // An overlay is drawn above its parent's area: what lies under it may belong to another branch, so
    // the window is asked again with everything passed so far out of the way.
    if (!window) return nullptr;
    passed.Add(control);
    RCPtr<LControl> carried(dragged);
    if (carried) carried->SetHitTestExclusion(true);
    for (int i = 0; i < passed.GetCount(); ++i) passed[static_cast<uint32_t>(i)]->SetHitTestExclusion(true);
    PointT<LONG> local;
    candidate = RCPtr<LRootWindow>(window)->FindControlAt(pointInRoot, local, true);
    if (carried) carried->SetHitTestExclusion(false);
    for (int i = 0; i < passed.GetCount(); ++i) passed[static_cast<uint32_t>(i)]->SetHitTestExclusion(false);
  }
  return nullptr;
}

void LControl::ShowNamedCursor(const WCHAR* name) {
  const ConstRCPtr<LRootWindow>& window = GetRootWindowSlot();
  if (window) RCPtr<LRootWindow>(window)->SetCursor(GetAppCursor(name));
}

}  // namespace VL
