// The child list with its three orders, lookups and renaming, tab traversal, and hit testing through the
// layers of unclipped controls.
#include <climits>

#include "ControlBase/Control.h"
#include "ControlBase/Look.h"
#include "ControlBase/ResultWords.h"
#include "Utilities/Exception.h"
#include "Utilities/Rounding.h"
#include "Utilities/Storage/ArrayUtils.h"

namespace VL {

namespace {

// Each GetAt overload reports its own throw site, one for an index past the end and one for an
// unknown order value.
constexpr std::string_view kControlSource = "ControlBase\\Control";
constexpr std::string_view kGetAtMethod = "VL::LControl::ChildControlList::GetAt";
constexpr ThrowSite kIndexSite{kGetAtMethod, kControlSource, 3084};
constexpr ThrowSite kOrderSite{kGetAtMethod, kControlSource, 3104};
constexpr ThrowSite kConstIndexSite{kGetAtMethod, kControlSource, 3112};
constexpr ThrowSite kConstOrderSite{kGetAtMethod, kControlSource, 3132};

// Lookups that return a const reference need something that outlives the call on a miss, so they
// return this static null pointer.
const ConstRCPtr<LControl>& EmptyControl() {
  static const ConstRCPtr<LControl> empty;
  return empty;
}

// Half-open test: a rect with x 10 and width 5 holds x 10 to 14 but not 15. The far edges are
// summed in 64 bits so x plus width cannot overflow LONG.
bool InsideRect(const RectT<LONG>& rect, const PointT<LONG>& point) {
  return point.x >= rect.x && point.y >= rect.y && int64_t{point.x} < int64_t{rect.x} + rect.width &&
         int64_t{point.y} < int64_t{rect.y} + rect.height;
}

// Child frames are doubles, while hit testing works in integer pixels. The origin is rounded with
// saturation to the int32 range.
PointT<LONG> RoundedOrigin(const RectT<double>& frame) {
  return {RoundToInt32Saturated(frame.x), RoundToInt32Saturated(frame.y)};
}

}  // namespace

// ---- the list ----

RCPtr<LControl>& LControl::ChildControlList::GetAt(uint32_t index, int order) {
  // The index is checked before the order, so an out-of-range index throws even for an unknown
  // order. Creation order reads the array directly, while z and tab order go through index
  // permutations that are rebuilt lazily.
  if (index >= static_cast<uint32_t>(children_.GetCount())) Throw<std::runtime_error>(kIndexSite);
  if (order == kCreationOrder) return children_[index];
  if (order != kZOrder && order != kTabOrder) Throw<std::runtime_error>(kOrderSite);
  SortIfStale();
  return children_[(order == kZOrder ? zIndices_ : tabIndices_)[index]];
}

// Same lookup for const callers, with separate throw sites. SortIfStale is const, so it can
// refresh the cached permutations from here.
const RCPtr<LControl>& LControl::ChildControlList::GetAt(uint32_t index, int order) const {
  if (index >= static_cast<uint32_t>(children_.GetCount())) Throw<std::runtime_error>(kConstIndexSite);
  if (order == kCreationOrder) return children_[index];
  if (order != kZOrder && order != kTabOrder) Throw<std::runtime_error>(kConstOrderSite);
  SortIfStale();
  return children_[(order == kZOrder ? zIndices_ : tabIndices_)[index]];
}

// Both permutations are rebuilt only when changeCount_ has moved since the last sort. In the code
// shown, AddControl and Remove advance it, but RenameChild does not.
void LControl::ChildControlList::SortIfStale() const {
  if (sortedAt_ == changeCount_) return;
  const RCPtrArray<LControl>& children = children_;
  const uint32_t n = static_cast<uint32_t>(children.GetCount());
  auto rules = [&children](unsigned int i) -> const LLayoutDescriptor* { return children[i]->GetLayoutRules().Get(); };
  // A child without layout rules sorts as tab stop 0.
  auto tabStop = [&rules](unsigned int i) { return rules(i) ? rules(i)->tabStop : 0; };
  ArrayUtils::SortIndecies(tabIndices_, children, 0, n,
                           [&tabStop](unsigned int a, unsigned int b) { return tabStop(a) < tabStop(b); });
  // Z order runs from bottom to top. Clipped children come before unclipped ones, then fewer
  // docked axes before more, then ascending zOrder, with missing rules read as 0. A clipped child
  // with zOrder 5 still sorts below an unclipped one with zOrder 0.
  ArrayUtils::SortIndecies(zIndices_, children, 0, n, [&children](unsigned int a, unsigned int b) {
    const LControl& x = *children[a];
    const LControl& y = *children[b];
    if (x.ClipsToParent() != y.ClipsToParent()) return x.ClipsToParent();
    if (x.GetDockedAxisCount() != y.GetDockedAxisCount()) return x.GetDockedAxisCount() < y.GetDockedAxisCount();
    const int zx = x.GetLayoutRules() ? x.GetLayoutRules()->zOrder : 0;
    const int zy = y.GetLayoutRules() ? y.GetLayoutRules()->zOrder : 0;
    return zx < zy;
  });
  sortedAt_ = changeCount_;
}

int LControl::ChildControlList::Add(const ConstRCPtr<LControl>& child) {
  return AddControl(const_cast<LControl*>(child.Get()));
}

// A null child gives E_INVALIDARG, and a name already used by a sibling gives E_FAIL before
// anything changes. On success the child is appended in creation order, and the owner's unclipped
// count grows by the child's own count plus one if the child itself is unclipped. The changeCount_
// bump forces a re-sort on the next ordered GetAt.
int LControl::ChildControlList::AddControl(LControl* child) {
  if (!child) return E_INVALIDARG;
  for (int i = children_.GetCount() - 1; i >= 0; --i) {
    if (children_[static_cast<uint32_t>(i)]->GetName() == child->GetName()) return E_FAIL;
  }
  RCPtr<LControl> added(child);
  owner_->AdjustUnclippedCount(added->unclippedDescendants_ + (added->ClipsToParent() ? 0 : 1));
  added->parent_ = ConstRCPtr<LControl>(owner_);
  owner_->AdjustInternalRefCount(1);
  children_.Add(added);
  ++changeCount_;
  return 0;
}

// Matches by identity, not by name, scanning from the newest child, and returns -1 if the child is
// absent. Otherwise it undoes AddControl's unclipped count, reference count and parent link, and
// returns the former creation index.
int LControl::ChildControlList::Remove(const ConstRCPtr<LControl>& child) {
  int index = children_.GetCount() - 1;
  while (index >= 0 && children_[static_cast<uint32_t>(index)].Get() != child.Get()) --index;
  if (index < 0) return -1;
  // The child's reference may be the owner's last: keep it through the bookkeeping below.
  ConstRCPtr<LControl> owner = owner_->GetRefCount() > 0 ? ConstRCPtr<LControl>(owner_) : nullptr;
  // This copy keeps the child alive after RemoveItem empties its slot, so OnChildRemoved receives
  // a live control.
  RCPtr<LControl> removed = children_[static_cast<uint32_t>(index)];
  owner_->AdjustUnclippedCount(-(removed->unclippedDescendants_ + (removed->ClipsToParent() ? 0 : 1)));
  owner_->AdjustInternalRefCount(-1);
  removed->parent_ = nullptr;
  RCPtr<LControl> slot;
  children_.RemoveItem(static_cast<uint32_t>(index), slot);
  ++changeCount_;
  owner_->OnChildRemoved(removed, index);
  return index;
}

// Returns kUnchanged on an empty list. Removing from the end lets each Remove's backward search
// match on its first step.
int LControl::ChildControlList::RemoveAll() {
  if (children_.GetCount() == 0) return kUnchanged;
  while (children_.GetCount() > 0) {
    // A copy rather than a reference, since the slot it came from is erased inside Remove.
    RCPtr<LControl> last = children_[static_cast<uint32_t>(children_.GetCount() - 1)];
    Remove(last);
  }
  return 0;
}

// Rejects a null child with E_INVALIDARG and returns kUnchanged when the name already matches. The
// whole list is scanned before any change: another sibling holding the name gives E_FAIL, and a
// child not found here gives E_INVALIDARG.
int LControl::ChildControlList::RenameChild(const ConstRCPtr<LControl>& child, const String& name) {
  if (!child) return E_INVALIDARG;
  if (child->GetName() == name) return kUnchanged;
  int found = -1;
  for (int i = children_.GetCount() - 1; i >= 0; --i) {
    const RCPtr<LControl>& c = children_[static_cast<uint32_t>(i)];
    if (c.Get() == child.Get()) {
      found = i;
    } else if (c->GetName() == name) {
      return E_FAIL;
    }
  }
  if (found < 0) return E_INVALIDARG;
  RCPtr<LControl> renamed(child);
  const String old = renamed->name_;
  renamed->name_ = name;
  // Later siblings place themselves against earlier ones by name: follow the new name.
  for (int i = found + 1; i < children_.GetCount(); ++i) {
    LLayoutDescriptor* rules = children_[static_cast<uint32_t>(i)]->GetLayoutRules().Get();
    if (!rules) continue;
    // Only exact matches of the old name are rewritten, and only in siblings created after the
    // renamed child. Earlier siblings keep whatever references they hold.
    for (String* reference : {&rules->xPlacement.referenceName, &rules->yPlacement.referenceName,
                              &rules->xSize.referenceName, &rules->ySize.referenceName}) {
      if (*reference == old) *reference = name;
    }
  }
  return 0;
}

// ---- lookups ----

const ConstRCPtr<LControl>& LControl::FindChildByName(const String& name) const {
  // AddControl keeps names unique among siblings, so at most one child matches. A miss returns the
  // shared empty pointer.
  for (int i = children_.GetCount() - 1; i >= 0; --i) {
    const RCPtr<LControl>& child = children_.GetAt(static_cast<uint32_t>(i), kCreationOrder);
    if (child->GetName() == name) return child;
  }
  return EmptyControl();
}

// Gives the position in the requested order, or -1. An unknown order throws from GetAt, but only
// when the list is not empty.
int LControl::IndexOfChild(const ConstRCPtr<LControl>& child, int order) const {
  for (int n = children_.GetCount() - 1; n >= 0; --n) {
    if (children_.GetAt(static_cast<uint32_t>(n), order).Get() == child.Get()) return n;
  }
  return -1;
}

// Steps around the tab order with wraparound, skipping siblings that are not usable. With n 3 and
// start 2 going forward, it visits 0 and 1, then stops back at 2. If no other sibling is usable,
// the child itself is returned if usable, otherwise the empty pointer.
const ConstRCPtr<LControl>& LControl::NextSiblingInTabOrder(const ConstRCPtr<LControl>& child, bool backwards) const {
  if (!child || child->parent_.Get() != this) return EmptyControl();
  const int n = children_.GetCount();
  const int start = IndexOfChild(child, kTabOrder);
  if (start < 0) return EmptyControl();
  for (int s = start;;) {
    s = backwards ? (s == 0 ? n - 1 : s - 1) : (s + 1 == n ? 0 : s + 1);
    if (s == start) break;
    const RCPtr<LControl>& candidate = children_.GetAt(static_cast<uint32_t>(s), kTabOrder);
    if (candidate->IsUsable()) return candidate;
  }
  return child->IsUsable() ? children_.GetAt(static_cast<uint32_t>(start), kTabOrder) : EmptyControl();
}

// ---- layers ----

int LControl::GetDockedAxisCount() const {
  if (!layout_) return 0;
  return (layout_->xPlacement.docked ? 1 : 0) + (layout_->yPlacement.docked ? 1 : 0);
}

int LControl::GetLayer() const { return ClipsToParent() ? kClippedLayer : layout_->zOrder; }

// The highest layer among this control and all its ancestors, never below kClippedLayer. A clipped
// control inside an unclipped parent with zOrder 3 takes the larger of 3 and kClippedLayer.
int LControl::GetEffectiveLayer() const {
  int layer = kClippedLayer;
  for (const LControl* c = this; c; c = c->parent_.Get()) layer = std::max(layer, c->GetLayer());
  return layer;
}

int LControl::CollectUnclippedDescendants(RCPtrArray<LControl>& list, bool skipHidden, bool includeSelf) const {
  // Written as "not greater than zero", so a NaN size also counts as hidden.
  const bool hidden = (layout_ && !layout_->visible) || !(frame_.width > 0) || !(frame_.height > 0);
  // A hidden control drops its whole subtree, unclipped descendants included.
  if (skipHidden && hidden) return 0;
  int appended = 0;
  if (!ClipsToParent() && includeSelf) {
    list.Add(RCPtr<LControl>(const_cast<LControl*>(this)));
    ++appended;
  }
  for (int i = 0; i < children_.GetCount(); ++i) {
    // Children are visited in z order and always offer themselves, so only the top call's
    // includeSelf decides whether this control is listed. The return value counts every control
    // appended.
    appended += children_.GetAt(static_cast<uint32_t>(i), kZOrder)->CollectUnclippedDescendants(list, skipHidden, true);
  }
  return appended;
}

// ---- points ----

bool LControl::ContainsPoint(const PointT<LONG>& point) const {
  // The point is relative to the rounded origin and is compared against the unrounded frame. With
  // frame x 10.4 and width 5, the origin is 10, so point x 0 maps to 10 and falls outside.
  const PointT<LONG> origin = RoundedOrigin(frame_);
  const double px = static_cast<double>(point.x) + origin.x;
  const double py = static_cast<double>(point.y) + origin.y;
  return frame_.x <= px && px < frame_.x + frame_.width && frame_.y <= py && py < frame_.y + frame_.height;
}

uint32_t LControl::GetColorAtPoint(const PointT<LONG>& point, int lookIndex) const {
  const RCPtr<LLook>& look = GetLook(lookIndex);
  // A missing look gives a color whose top byte is zero, which IsTransparentAt reads as
  // transparent.
  return look ? look->GetColorAtPoint(point) : 0x00FFFFFFu;
}

// Only looks with a positive weight count. The control is opaque at the point if any of them has a
// non-zero top byte. With no weighted looks it is transparent.
bool LControl::IsTransparentAt(const PointT<LONG>& point) const {
  for (int i = 0; i < weights_.GetCount(); ++i) {
    if (!(weights_[static_cast<uint32_t>(i)] > 0)) continue;
    if ((GetColorAtPoint(point, i) >> 24) != 0) return false;
  }
  return true;
}

// The point is in this control's coordinates. On a hit, outPoint holds it in the hit control's
// coordinates. bestLayer carries the highest layer hit so far through the recursion.
ConstRCPtr<LControl> LControl::HitTest(const PointT<LONG>& point, bool insideClip, PointT<LONG>& outPoint,
                                       int& bestLayer) {
  outPoint = {0, 0};
  if ((layout_ && !layout_->visible) || !(frame_.width > 0) || !(frame_.height > 0)) return nullptr;
  const bool inside = ContainsPoint(point);
  // Even with the point outside this frame, unclipped descendants may extend past it, so the
  // search goes on.
  if (!inside && unclippedDescendants_ <= 0) return nullptr;

  ConstRCPtr<LControl> best;
  if (children_.GetCount() > 0) {
    const PointT<LONG> scroll{RoundToInt32Saturated(scrollOffset_.x), RoundToInt32Saturated(scrollOffset_.y)};
    const int ownLayer = GetEffectiveLayer();
    for (int i = 0; i < weights_.GetCount(); ++i) {
      if (!(weights_[static_cast<uint32_t>(i)] > 0)) continue;
      const RectT<LONG> client = GetLookClientRect(i).ToIntRect();
      const bool inClient = InsideRect(client, point);
      // Moves from this control's coordinates into its client area, shifted by the scroll offset.
      const PointT<LONG> childPoint{point.x - client.x + scroll.x, point.y - client.y + scroll.y};
      // A hit child may close siblings: the count is read again on every step.
      for (int z = children_.GetCount() - 1; z >= 0; --z) {
        if (z >= children_.GetCount()) continue;
        RCPtr<LControl> child = children_.GetAt(static_cast<uint32_t>(z), kZOrder);
        // The point is inside both this control and the clip, and either inside the client rect or
        // the child fills it on both axes.
        const bool candidate = inside && insideClip && (inClient || child->GetDockedAxisCount() == 2);
        // A child is searched while nothing has been found, if it is a candidate or this control
        // sits above the clipped layer. Any child that is unclipped or has unclipped descendants
        // is searched regardless.
        const bool proceed = (!best && (candidate || ownLayer > kClippedLayer)) || !child->ClipsToParent() ||
                             child->unclippedDescendants_ > 0;
        if (!proceed) continue;
        const PointT<LONG> origin = RoundedOrigin(child->frame_);
        PointT<LONG> found;
        ConstRCPtr<LControl> hit = child->HitTest({childPoint.x - origin.x, childPoint.y - origin.y},
                                                  insideClip && inside, found, bestLayer);
        // Only a strictly higher effective layer replaces the best hit. On ties, the first hit
        // wins, which is the topmost in z order since the loop runs from the top down.
        if (hit && (!best || hit->GetEffectiveLayer() > best->GetEffectiveLayer())) {
          best = hit;
          outPoint = found;
        }
      }
    }
  }
  if (best) {
    bestLayer = best->GetEffectiveLayer();
    return best;
  }

  // The control tests itself only when no descendant was hit.
  const int level = GetEffectiveLayer();
  const bool hasLayer = level > kClippedLayer;
  bool outsideParentClient = false;
  // A clipped control not docked on both axes must also fall within its parent's client rect.
  if (parent_ && ClipsToParent() && GetDockedAxisCount() != 2) {
    // Back through the parent's client origin and scroll offset, as the parent's search came in.
    const RectT<LONG> client = parent_->GetLookClientRect(-1).ToIntRect();
    const PointT<LONG> origin = RoundedOrigin(frame_);
    const PointT<LONG> scroll = parent_->scrollOffset_.ToIntPoint();
    const PointT<LONG> inParent{point.x + origin.x + client.x - scroll.x, point.y + origin.y + client.y - scroll.y};
    outsideParentClient = !InsideRect(client, inParent);
  }
  // The control hits only if opaque, not excluded, inside its frame and not cut off by the parent.
  // An unclipped layer must beat bestLayer, while the clipped layer needs the point to be inside
  // the clip.
  if (!IsTransparentAt(point) && !hitTestExcluded_ && inside && !outsideParentClient &&
      ((hasLayer && level > bestLayer) || (!hasLayer && insideClip))) {
    outPoint = point;
    bestLayer = level;
    return ConstRCPtr<LControl>(this);
  }
  return nullptr;
}

}  // namespace VL
