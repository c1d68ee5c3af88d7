// Where a control's frame comes from: its rules measured against the parent (or, at the top, the screen,
// the window and the cursor), then grown to its minimum (its text, a named child, the box of its children),
// cut to its maximum, snapped to whole pixels and applied with SetFrame.
#include <algorithm>
#include <cmath>

#include "Application/ApplicationServices.h"
#include "ControlBase/Control.h"
#include "ControlBase/Look.h"
#include "ControlBase/LookDescriptor.h"
#include "Utilities/Rounding.h"

namespace VL {

namespace {

constexpr double kTwoToMinus52 = 2.220446049250313e-16;
// Sizes handed to text measuring stay inside what the renderers take.
constexpr float kMaxDrawSize = 8388608.0f;
// The limit name that means the box around all children when no child has it.
constexpr char16_t kChildrenName[] = u"Children";

double Round(double value) { return RoundHalfAwayFromZero(value); }

double Extent(const RectT<double>& r, int axis) { return axis == 0 ? r.width : r.height; }
double Origin(const RectT<double>& r, int axis) { return axis == 0 ? r.x : r.y; }

const LLayoutPlacementRule& Placement(const LLayoutDescriptor& rules, int axis) {
  return axis == 0 ? rules.xPlacement : rules.yPlacement;
}
const LLayoutRule& SizeRule(const LLayoutDescriptor& rules, int axis) { return axis == 0 ? rules.xSize : rules.ySize; }
const LLayoutLimit& Minimum(const LLayoutDescriptor& rules, int axis) {
  return axis == 0 ? rules.xMinimum : rules.yMinimum;
}
const LLayoutLimit& Maximum(const LLayoutDescriptor& rules, int axis) {
  return axis == 0 ? rules.xMaximum : rules.yMaximum;
}

bool DockedOn(const LControl& control, int axis) {
  const RCPtr<LLayoutDescriptor>& rules = control.GetLayoutRules();
  return rules && Placement(*rules, axis).docked;
}

// The reference areas one frame is measured against.
struct LayoutReferences {
  const LControl* parent;
  RectT<double> parentArea;  // A: the parent's frame seen from its client origin (or the screen)
  RectT<double> clientArea;  // B: the parent's client part (or the window's client area)
  PointT<double> scroll;     // O
  PointT<double> cursor;     // P, top level only
};

// Origin and extent of a named sibling on the axis: the cursor without a parent, nothing when not found.
void NamedReference(const LayoutReferences& refs, const LControl::String& name, int axis, double& origin,
                    double& extent) {
  origin = 0;
  extent = 0;
  if (!refs.parent) {
    origin = refs.cursor.Component(axis);
    return;
  }
  const ConstRCPtr<LControl>& named = refs.parent->FindChildByName(name);
  if (!named) return;
  origin = Origin(named->GetFrame(), axis);
  if (DockedOn(*named, axis)) origin -= refs.scroll.Component(axis);
  extent = Extent(named->GetFrame(), axis);
}

// Position and size of one axis; the position already moved by the anchor and the dock.
void LayOutAxis(const LLayoutDescriptor& rules, const LayoutReferences& refs, int axis, double& position,
                double& size) {
  const LLayoutPlacementRule& placement = Placement(rules, axis);
  const LLayoutRule& sizeRule = SizeRule(rules, axis);
  const double anchor = placement.anchor;

  double p = placement.absolute;
  switch (placement.reference) {
    case kPlaceToParent:
      p += Round(double(placement.relative) * Extent(refs.parentArea, axis)) + Origin(refs.parentArea, axis);
      break;
    case kPlaceToClient:
      p += Round(double(placement.relative) * Extent(refs.clientArea, axis));
      break;
    case kPlaceToControl: {
      double base = 0;
      double extent = 0;
      NamedReference(refs, placement.referenceName, axis, base, extent);
      p += Round(double(placement.relative) * extent) + base;
      break;
    }
    default:
      break;
  }

  double z = 0;
  if (sizeRule.reference == kSizeToSelf) {
    z = sizeRule.absolute < 0 ? 0 : sizeRule.absolute;
  } else {
    double origin = 0;
    double extent = 0;
    if (sizeRule.reference == kSizeToParent) {
      origin = Origin(refs.parentArea, axis);
      extent = Extent(refs.parentArea, axis);
    } else if (sizeRule.reference == kSizeToClient) {
      extent = Extent(refs.clientArea, axis);
    } else if (sizeRule.reference == kSizeToControl) {
      NamedReference(refs, sizeRule.referenceName, axis, origin, extent);
    }
    const double end = Round(double(sizeRule.relative) * extent) + origin + sizeRule.absolute;
    const double d = end - p;
    // The edge opposite the anchor reaches the reference end.
    if (d > 0 && anchor >= 0 && anchor < 1) {
      z = d / (1 - anchor);
    } else if (d < 0 && anchor > 0 && anchor <= 1) {
      z = -d / anchor;
    }
  }
  p -= anchor * z;
  if (placement.docked) p += refs.scroll.Component(axis);
  position = p;
  size = z;
}

// The rectangle of one child in the limiting control's candidate coordinates on both axes.
RectT<double> ChildBox(const LControl& control, const LControl& child, const PointT<double>& candidate) {
  const RectT<double> client = control.GetLookClientRect(-1);
  const PointT<double>& scroll = control.GetScrollOffset();
  const RectT<double>& frame = child.GetFrame();
  RectT<double> box{frame.x - scroll.x + client.x + candidate.x, frame.y - scroll.y + client.y + candidate.y,
                    frame.width, frame.height};
  if (DockedOn(child, 0)) box.x -= scroll.x;
  if (DockedOn(child, 1)) box.y -= scroll.y;
  return box;
}

void Unite(RectT<double>& box, const RectT<double>& other) {
  const double left = std::min(box.x, other.x);
  const double top = std::min(box.y, other.y);
  const double right = std::max(box.x + box.width, other.x + other.width);
  const double bottom = std::max(box.y + box.height, other.y + other.height);
  box = {left, top, right - left, bottom - top};
}

// The minimum and the maximum differ only in which children make up "Children".
enum class LimitPass { kMinimum, kMaximum };

// The reference box of a control-relative limit; false when the limit refers to nothing. A named child
// wins over the box of the children.
bool LimitReference(const LControl& control, const LLayoutLimit& limit, LimitPass pass,
                    const PointT<double>& candidate, RectT<double>& box) {
  const LControl::ChildControlList& children = control.GetChildren();
  if (children.GetCount() == 0) return false;
  if (const ConstRCPtr<LControl>& named = control.FindChildByName(limit.referenceName)) {
    box = ChildBox(control, *named, candidate);
    return true;
  }
  if (!(limit.referenceName == kChildrenName)) return false;
  const RCPtr<LControl>& first = children.GetAt(0, LControl::kCreationOrder);
  if (pass == LimitPass::kMaximum && first->GetDockedAxisCount() == 2) return false;
  box = ChildBox(control, *first, candidate);
  // Only clipped children count toward the minimum: an overlay drawn outside need not fit.
  for (int i = children.GetCount() - 1; i >= 1; --i) {
    const RCPtr<LControl>& child = children.GetAt(static_cast<uint32_t>(i), LControl::kCreationOrder);
    if (pass == LimitPass::kMaximum || child->ClipsToParent()) Unite(box, ChildBox(control, *child, candidate));
  }
  return true;
}

// The union's place is where the anchor puts a box of its extent, not where the children lie.
double ReferenceOrigin(const RectT<double>& box, bool named, double anchor, double candidate, int axis) {
  if (named) return Origin(box, axis);
  return candidate - anchor * Extent(box, axis);
}

// A limit by the children fits them into the client part: the size grows by what the frame is larger than
// the active look's client part on the axis (the room of borders), once per axis. True when it grew.
bool AddChildrenMargin(const LControl& control, const LLayoutLimit& limit, int axis, double& size) {
  if (!(limit.referenceName == kChildrenName) || !control.GetLook(-1)) return false;
  const double margin = Extent(control.GetFrame(), axis) - Extent(control.GetLookClientRect(-1), axis);
  size += margin;
  return margin != 0;
}

// Available width and height of the look's text area at a size, in single precision as the look lays it.
PointT<float> TextArea(const LTextProperties& t, double width, double height) {
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  const float across = (t.rightRel * w + static_cast<float>(t.rightAbs)) - (t.leftRel * w + static_cast<float>(t.leftAbs));
  const float down = (t.bottomRel * h + static_cast<float>(t.bottomAbs)) - (t.topRel * h + static_cast<float>(t.topAbs));
  return {std::clamp(across, -kMaxDrawSize, kMaxDrawSize), std::clamp(down, -kMaxDrawSize, kMaxDrawSize)};
}

int32_t ToInt(double value) { return RoundToInt32Saturated(std::trunc(value)); }

}  // namespace

int LControl::ComputeLayoutFrame(const ConstRCPtr<LLayoutDescriptor>& rules, const ConstRCPtr<LControl>& parent,
                                 const RectT<double>& screen, const PointT<double>& clientSize,
                                 const PointT<double>& cursor, RectT<double>& frame) {
  if (!rules) return E_INVALIDARG;
  LayoutReferences refs{parent.Get(), screen, {0, 0, clientSize.x, clientSize.y}, {0, 0}, cursor};
  if (parent) {
    const RectT<double> client = parent->GetLookClientRect(-1);
    refs.parentArea = {-client.x, -client.y, parent->frame_.width, parent->frame_.height};
    refs.clientArea = {0, 0, client.width, client.height};
    refs.scroll = parent->scrollOffset_;
  }
  PointT<double> position;
  PointT<double> size;
  for (int axis = 0; axis < 2; ++axis) LayOutAxis(*rules, refs, axis, position.Component(axis), size.Component(axis));
  const double left = Round(position.x);
  const double top = Round(position.y);
  const double right = Round(position.x + size.x);
  const double bottom = Round(position.y + size.y);
  frame = {left, top, right - left, bottom - top};
  return 0;
}

int LControl::RelayoutFromRules() {
  if (!layout_) return E_FAIL;
  ConstRCPtr<LControl> self = Self();
  RectT<double> frame;
  if (parent_) {
    ComputeLayoutFrame(layout_, parent_, {0, 0, 0, 0}, {0, 0}, {0, 0}, frame);
  } else {
    if (initialized_ && !rootWindow_) return E_FAIL;
    IApplicationServices* application = IApplicationServices::GetInstalled();
    ConstRCPtr<LRootWindow> window = rootWindow_;
    if (!window && application) window = application->GetActiveRootWindow();
    if (!window && application) window = application->GetFirstRootWindow();
    if (!window) return E_FAIL;
    const RectT<LONG> work = application ? application->GetWorkArea() : RectT<LONG>{};
    const PointT<LONG> origin = window->ClientToScreen({0, 0});
    const PointT<LONG> client = window->GetClientSize();
    const PointT<LONG> mouse = application ? application->GetCursorPos() : origin;
    // The screen seen from the window's client area, as large as the work area.
    const RectT<double> screen{-double(origin.x), -double(origin.y), double(work.width), double(work.height)};
    ComputeLayoutFrame(layout_, nullptr, screen, {double(client.x), double(client.y)},
                       {double(mouse.x) - origin.x, double(mouse.y) - origin.y}, frame);
  }
  PointT<double> origin{frame.x, frame.y};
  PointT<double> size{frame.width, frame.height};
  ApplyMinimumLimits(origin, size);
  ApplyMaximumLimits(origin, size);
  RectT<double> snapped{origin.x, origin.y, size.x, size.y};
  snapped.NormalizeToPixels();
  return SetFrame({snapped.x, snapped.y}, {snapped.width, snapped.height});
}

// ---- limits ----

int LControl::ApplyMinimumLimits(PointT<double>& origin, PointT<double>& size) {
  if (!layout_) return 0;
  const LLayoutDescriptor& rules = *layout_;
  int outcome = 0;
  for (int axis = 0; axis < 2; ++axis) {
    const LLayoutLimit& minimum = Minimum(rules, axis);
    const double anchor = Placement(rules, axis).anchor;
    double& p = origin.Component(axis);
    double& s = size.Component(axis);
    if (!minimum.relativeToControl) {
      double limit = minimum.absolute;
      const int overflow = axis == 0 ? rules.textOverflowX : rules.textOverflowY;
      const RCPtr<LLook>& look = GetLook(-1);
      if (overflow != kOverflowClip && look && look->GetLabel() && look->GetDescriptor()) {
        const LTextProperties& t = look->GetDescriptor()->textProperties;
        const PointT<float> area = TextArea(t, size.x, size.y);
        LFontText& label = *look->GetLabel();
        if (axis == 0 && overflow == kOverflowExpand) {
          label.SetWrap(false);
          const double excess = std::ceil(double(label.GetMaxLineWidth()) - area.x);
          // A text area that does not widen with the control cannot be grown into.
          const double share = double(t.rightRel) - double(t.leftRel);
          if (excess > 0 && share > 0) limit = std::max(limit, double(ToInt(std::ceil(excess / share))) + s);
          const LLayoutLimit& maximum = rules.xMaximum;
          if (!maximum.relativeToControl && maximum.absolute > 0 && maximum.absolute < limit) {
            limit = maximum.absolute;
            label.SetWrap(true);
          }
        } else if (axis == 1 && overflow == kOverflowExpand) {
          // Measured at the width the look wraps the text to, so the lines counted are the lines drawn.
          const double excess = std::ceil(double(label.GetTextHeight(RoundToInt32Saturated(area.x))) - area.y);
          const double share = double(t.bottomRel) - double(t.topRel);
          if (excess > 0 && share > 0) limit = std::max(limit, double(ToInt(std::ceil(excess / share))) + s);
        }
      }
      if (s < limit) {
        p -= Round(anchor * (limit - s));
        s = limit;
        outcome = 1;
      }
      continue;
    }

    RectT<double> box;
    if (!LimitReference(*this, minimum, LimitPass::kMinimum, origin, box)) continue;
    const bool named = static_cast<bool>(FindChildByName(minimum.referenceName));
    const double extent = Extent(box, axis);
    if (extent > 0) {
      const double end = double(minimum.relative) * extent + ReferenceOrigin(box, named, anchor, p, axis) +
                         minimum.absolute;
      if (p <= end && p + s < end) {
        if (anchor < 0 || anchor >= 1) {
          outcome = E_FAIL;
        } else {
          p -= Round(anchor * (end - (p + s)) / (1 - anchor));
          s = Round(end) - p;
          outcome = 1;
        }
      } else if (p > end) {
        if (anchor <= 0 || anchor > 1) {
          outcome = E_FAIL;
        } else {
          const double d = p - end;
          p -= d;
          s += Round(d / anchor);
          outcome = 1;
        }
      }
    }
    if (AddChildrenMargin(*this, minimum, axis, s)) outcome = 1;
  }
  return outcome;
}

int LControl::ApplyMaximumLimits(PointT<double>& origin, PointT<double>& size) {
  if (!layout_) return 0;
  const LLayoutDescriptor& rules = *layout_;
  int changed = 0;
  for (int axis = 0; axis < 2; ++axis) {
    const LLayoutLimit& maximum = Maximum(rules, axis);
    const double anchor = Placement(rules, axis).anchor;
    double& p = origin.Component(axis);
    double& s = size.Component(axis);
    if (!maximum.relativeToControl) {
      if (maximum.absolute != 0 && s > maximum.absolute) {
        p -= Round(anchor * (maximum.absolute - s));
        s = maximum.absolute;
        changed = 1;
      }
      continue;
    }

    RectT<double> box;
    if (!LimitReference(*this, maximum, LimitPass::kMaximum, origin, box)) continue;
    const bool named = static_cast<bool>(FindChildByName(maximum.referenceName));
    // The anchor decides how the control shrinks, as in the minimum pass; outside 0 .. 1 it cannot.
    if (box.width > kTwoToMinus52 && box.height > kTwoToMinus52 && anchor >= 0 && anchor <= 1) {
      const double end = double(maximum.relative) * Extent(box, axis) +
                         ReferenceOrigin(box, named, anchor, p, axis) + maximum.absolute;
      if (p < end && end < p + s) {
        // Moving towards the anchor must not carry the origin past the end: no negative size.
        p = std::min(p - Round(anchor * (end - (p + s))), Round(end));
        s = Round(end) - p;
        changed = 1;
      } else if (end <= p && s > 0) {
        // The end lies at or before the near edge: nothing of the control may reach past it.
        p = Round(end);
        s = 0;
        changed = 1;
      }
    }
    if (AddChildrenMargin(*this, maximum, axis, s)) changed = 1;
  }
  return changed;
}

// ---- sizes asked by others ----

PointT<double> LControl::GetNaturalSize() {
  PointT<double> natural;
  if (!layout_) return {frame_.width, frame_.height};
  ConstRCPtr<LControl> self = Self();
  for (int axis = 0; axis < 2; ++axis) {
    LLayoutPlacementRule placement;
    LLayoutRule previous;
    layout_->GetAxisRules(axis, placement, previous);
    // The size the limits and the text give a control that asks for none itself.
    SetAxisLayout(axis, placement, LLayoutRule{kSizeToSelf, {}, 0, 0});
    natural.Component(axis) = Extent(frame_, axis);
    SetAxisLayout(axis, placement, previous);
  }
  return natural;
}

PointT<double> LControl::GetFixedMaximumSize() const {
  if (!layout_) return {0, 0};
  PointT<double> size;
  for (int axis = 0; axis < 2; ++axis) {
    const LLayoutLimit& maximum = Maximum(*layout_, axis);
    size.Component(axis) = maximum.relativeToControl ? 0 : maximum.absolute;
  }
  return size;
}

}  // namespace VL
