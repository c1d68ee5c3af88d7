// The control side of looks (adding, weighting, the fall-back rules, client rectangles, paint regions,
// overlay images, the text part) and invalidation up the tree to the root window.
#include <algorithm>
#include <cmath>

#include "ControlBase/Control.h"
#include "ControlBase/Look.h"
#include "ControlBase/LookDescriptor.h"
#include "ControlBase/ResultWords.h"
#include "System/RootWindow.h"
#include "Utilities/Rounding.h"

namespace VL {

namespace {

// The smallest extent that still covers something: a smaller intersection is empty.
constexpr double kEmptyExtent = 2.220446049250313e-16;

// A static null pointer lets GetLook return a reference even when no look exists; callers test the
// result for null.
const RCPtr<LLook>& EmptyLook() {
  static const RCPtr<LLook> empty;
  return empty;
}

// Within -limit .. limit; NaN gives limit, as ClampToTwoTo52.
double Clamp(double value, double limit) { return std::fmax(-limit, std::fmin(limit, value)); }

}  // namespace

// weights_ grows only while it is shorter than looks_, so both lists keep the same index for each
// look.
int LControl::AddLook(const ConstRCPtr<LLook>& look) {
  const int index = looks_.Add(RCPtr<LLook>(look));
  if (weights_.GetCount() < looks_.GetCount()) weights_.Add(0.0f);
  return index;
}

// A negative index becomes a large unsigned value here, which SetLookWeight rejects with
// E_INVALIDARG.
int LControl::SelectLook(int index, bool /*exclusive*/) {
  // Selecting a look always leaves it alone on stage, whatever the caller asked for.
  return SetLookWeight(static_cast<uint32_t>(index), 1.0f, true);
}

// The index is checked against weights_, not looks_. Returns 0 even when nothing changed; the
// control repaints only on a real change.
int LControl::SetLookWeight(uint32_t index, float weight, bool exclusive) {
  if (index >= static_cast<uint32_t>(weights_.GetCount())) return E_INVALIDARG;
  bool changed = false;
  // A weight outside 0 .. 1, or NaN, leaves the stored weight as it was, but the exclusive pass
  // below still runs.
  if (weight >= 0.0f && weight <= 1.0f) {
    changed = weights_[index] != weight;
    weights_[index] = weight;
  }
  // For example, weights {0.5, 1, 0} with index 2, weight 1 and exclusive become {0, 0, 1}.
  // Weights that are already zero do not count as a change.
  if (exclusive) {
    for (uint32_t i = 0; i < static_cast<uint32_t>(weights_.GetCount()); ++i) {
      if (i == index || weights_[i] == 0.0f) continue;
      weights_[i] = 0.0f;
      changed = true;
    }
  }
  if (changed) InvalidateAll();
  return 0;
}

float LControl::GetLookWeight(int index) const {
  return index >= 0 && index < weights_.GetCount() ? weights_[static_cast<uint32_t>(index)] : 0.0f;
}

// Returns the first slot with both a non-null look and a positive weight, scanning only as far as
// the shorter list; -1 when there is none.
int LControl::GetActiveLookIndex() const {
  for (int i = 0; i < looks_.GetCount() && i < weights_.GetCount(); ++i) {
    if (looks_[static_cast<uint32_t>(i)] && weights_[static_cast<uint32_t>(i)] > 0) return i;
  }
  return -1;
}

// A valid index returns its slot even when that slot is null. Any other index, such as -1, falls
// back to the active look, then to the first non-null look, then to the empty pointer.
const RCPtr<LLook>& LControl::GetLook(int index) const {
  if (index >= 0 && index < looks_.GetCount()) return looks_[static_cast<uint32_t>(index)];
  const int active = GetActiveLookIndex();
  if (active >= 0) return looks_[static_cast<uint32_t>(active)];
  for (int i = 0; i < looks_.GetCount(); ++i) {
    if (looks_[static_cast<uint32_t>(i)]) return looks_[static_cast<uint32_t>(i)];
  }
  return EmptyLook();
}

// Without a look, the client part is the whole frame in local coordinates.
RectT<double> LControl::GetLookClientRect(int index) const {
  const RCPtr<LLook>& look = GetLook(index);
  if (!look) return {0, 0, frame_.width, frame_.height};
  const RectT<LONG>& client = look->GetClientRect();
  return {ClampToTwoTo52(client.x), ClampToTwoTo52(client.y), ClampToTwoTo52(client.width),
          ClampToTwoTo52(client.height)};
}

void LControl::ClearLookRegions() {
  for (int i = looks_.GetCount() - 1; i >= 0; --i) ClearLookRegion(i);
}

void LControl::ClearLookRegion(int index) {
  if (const RCPtr<LLook>& look = GetLook(index)) look->GetPaintRegion().FreeAll();
}

int LControl::SetLookRegion(int index, const RectList& region) {
  const RCPtr<LLook>& look = GetLook(index);
  if (!look) return E_INVALIDARG;
  RectList& paint = look->GetPaintRegion();
  paint.FreeAll();
  paint.AppendCopy(region);
  InvalidateAll();
  return 0;
}

// The target's region becomes the frame, rounded to whole pixels, minus the other look's region. A
// frame 10.4 by 20.6 starts as {0, 0, 10, 21}.
int LControl::SetLookRegionFromLook(int target, int subtracted) {
  const RCPtr<LLook>& a = GetLook(target);
  const RCPtr<LLook>& b = GetLook(subtracted);
  if (!a || !b) return E_INVALIDARG;
  RectList& paint = a->GetPaintRegion();
  paint.FreeAll();
  paint.AddRect({0, 0, static_cast<LONG>(std::trunc(frame_.width + 0.5)), static_cast<LONG>(std::trunc(frame_.height + 0.5))});
  // The same look on both sides subtracts the region from itself: work from a copy.
  RectList other;
  other.AppendCopy(b->GetPaintRegion());
  paint.ComputeDifference(other, nullptr);
  paint.Normalize();
  InvalidateAll();
  return 0;
}

int LControl::SetLookOverlayImage(const ConstRCPtr<LBitmap>& bitmap, int resizeType, int index, bool replaceClient) {
  const RCPtr<LLook>& look = GetLook(index);
  if (!look) return E_FAIL;
  return LookOverlayChanged(look->SetOverlayImage(bitmap, resizeType, replaceClient ? 1 : 0), index);
}

int LControl::SetLookOverlayPart(const ConstRCPtr<LVisualPart>& part, int index) {
  const RCPtr<LLook>& look = GetLook(index);
  if (!look) return E_FAIL;
  return LookOverlayChanged(look->SetOverlayPart(part, 0), index);
}

// A look result of 1 means nothing changed. A repaint happens only when the given index equals
// GetActiveLookIndex().
int LControl::LookOverlayChanged(uint8_t lookResult, int index) {
  if (lookResult == 1) return kUnchanged;
  if (index == GetActiveLookIndex()) InvalidateAll();
  return 0;
}

// The look is checked before the part, so a missing look gives E_FAIL even when part is null.
int LControl::SetLookTextPart(const ConstRCPtr<LVisualPart>& part, int index) {
  const RCPtr<LLook>& look = GetLook(index);
  if (!look) return E_FAIL;
  if (!part) return E_INVALIDARG;
  look->SetTextForegroundPart(part);
  return 0;
}

// Available width is the text area from the look's relative and absolute edges, with the width
// clamped to ±2^23 before the float conversion. For example, width 100, left {0, 4} and right {1,
// -4} give 92, so a 95-pixel line is truncated.
bool LControl::IsTextTruncated() const {
  const RCPtr<LLook>& look = GetLook(-1);
  if (!look || !look->GetDescriptor()) return false;
  const float w = static_cast<float>(Clamp(frame_.width, 8388608.0));
  const LTextProperties& text = look->GetDescriptor()->textProperties;
  const float available = (text.rightRel * w + static_cast<float>(text.rightAbs)) -
                          (text.leftRel * w + static_cast<float>(text.leftAbs));
  float needed = 0;
  if (const RCPtr<LFontText>& label = look->GetLabel()) {
    // The widest line decides: a wrapped or multi-line text is cut where any line is.
    for (int line = 0; line < label->GetLineCount(); ++line) needed = std::max(needed, label->GetLineRect(line).width);
  }
  return needed > available;
}

int LControl::InvalidateAll() { return Invalidate({0, 0, frame_.width, frame_.height}, ClipsToParent()); }

// The rectangle walks up the tree in each ancestor's coordinates until the root window invalidates
// it. A hidden control, or one with an empty frame, stops the walk with kUnchanged.
int LControl::Invalidate(const RectT<double>& rect, bool clip) {
  if ((layout_ && !layout_->visible) || !(frame_.width > 0) || !(frame_.height > 0)) return kUnchanged;
  RectT<double> r = rect;
  if (clip && ClipsToParent()) {
    RectT<double> met;
    RectT<double>::Intersect(met, r, GetParentArea());
    if (!(met.width > kEmptyExtent) || !(met.height > kEmptyExtent)) return kUnchanged;
    r = met;
  } else {
    // Once a control does not clip, clip stays false for every ancestor above it.
    clip = false;
  }
  const RectT<LONG> dirty = r.ToIntRect();
  if (!parent_) {
    if (rootWindow_) RCPtr<LRootWindow>(rootWindow_)->InvalidateRect(dirty);
    return 0;
  }
  // The offset is rounded to whole pixels. For example, dirty {2, 3, 10, 10} at origin (5, 7)
  // reaches the parent as {7, 10, 10, 10}.
  const PointT<LONG> o = OriginInParent().ToIntPoint();
  return RCPtr<LControl>(parent_)->Invalidate(
      {static_cast<double>(o.x) + dirty.x, static_cast<double>(o.y) + dirty.y, static_cast<double>(dirty.width),
       static_cast<double>(dirty.height)}, clip);
}

// Gives the parent's frame seen from this control, with its origin at minus OriginInParent. At the
// top it uses the window's client size; with neither a parent nor a window, it uses the control's
// own frame.
RectT<double> LControl::GetParentArea() const {
  const PointT<double> a = OriginInParent();
  if (parent_) return {-a.x, -a.y, parent_->frame_.width, parent_->frame_.height};
  if (rootWindow_) {
    const PointT<LONG> size = rootWindow_->GetClientSize();
    return {-a.x, -a.y, ClampToTwoTo52(size.x), ClampToTwoTo52(size.y)};
  }
  return {0, 0, frame_.width, frame_.height};
}

void LControl::InvalidateOverlays() {
  if (unclippedDescendants_ < 1) {
    if (!ClipsToParent()) Invalidate({0, 0, frame_.width, frame_.height}, false);
    return;
  }
  // One scratch list for every call: invalidation never collects again while it walks.
  static RCPtrArray<LControl> scratch;
  const int first = scratch.GetCount();
  CollectUnclippedDescendants(scratch, true, true);
  // Each control is held while it invalidates. Resetting the count to first leaves entries from
  // any enclosing use in place.
  for (int i = scratch.GetCount() - 1; i >= first; --i) {
    RCPtr<LControl> control = scratch[static_cast<uint32_t>(i)];
    control->InvalidateAll();
  }
  scratch.SetCount(static_cast<uint32_t>(first));
}

}  // namespace VL
