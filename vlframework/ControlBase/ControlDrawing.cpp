// Drawing a control: its looks' client parts, then their non-client parts, its content, per weighted look
// the label and the children (clipped ones in the client, docked ones outside it), its overlay; unclipped
// children are handed to the deferred pass. Every state pushed here is popped when its scope ends, also
// when drawing throws.
#include <cmath>
#include <optional>

#include "ControlBase/Control.h"
#include "ControlBase/Look.h"
#include "Renderer/Renderer.h"
#include "Utilities/Rounding.h"

namespace VL {

namespace {

constexpr double kEmptyExtent = 2.220446049250313e-16;

// Pops one state of the renderer when the scope ends.
class PoppedState {
 public:
  explicit PoppedState(LRenderer& renderer) : renderer_(renderer) {}
  ~PoppedState() { renderer_.PopState(); }
  PoppedState(const PoppedState&) = delete;
  PoppedState& operator=(const PoppedState&) = delete;

 private:
  LRenderer& renderer_;
};

bool HasArea(const RectT<double>& rect) { return rect.width > kEmptyExtent && rect.height > kEmptyExtent; }

bool IsShown(const LControl& control) {
  const RCPtr<LLayoutDescriptor>& rules = control.GetLayoutRules();
  return (!rules || rules->visible) && control.GetFrame().width > 0 && control.GetFrame().height > 0;
}

}  // namespace

template <class Hook>
void LControl::DrawPerRegionRect(const ConstRCPtr<LRenderer>& renderer, const RectList& region, Hook hook) {
  LRenderer& r = *RCPtr<LRenderer>(renderer);
  for (const RectListNode* node = region.GetFirst(); node; node = node->next) {
    const PointT<double>& origin = r.GetOrigin();
    RectT<double> local{node->left - origin.x, node->top - origin.y, static_cast<double>(node->right) - node->left,
                        static_cast<double>(node->bottom) - node->top};
    RectT<double> met;
    RectT<double>::Intersect(met, local, r.GetClipRect());
    if (!HasArea(met)) continue;
    r.PushClipAndTranslation({0, 0, frame_.width, frame_.height}, met, nullptr, true);
    PoppedState popped(r);
    hook(renderer);
  }
}

int LControl::Draw(const ConstRCPtr<LRenderer>& renderer, const RectList& region, RCPtrArray<LControl>& deferred,
                   bool deferredPass) {
  if (ClipsToParent() == deferredPass) return E_INVALIDARG;
  if (!IsShown(*this) || !renderer) return 0;
  ConstRCPtr<LControl> self = Self();
  LRenderer& r = *RCPtr<LRenderer>(renderer);

  RectT<double> rect = frame_;
  if (!deferredPass) RectT<double>::Intersect(rect, frame_, r.GetClipRect());
  if (!HasArea(rect)) {
    if (unclippedDescendants_ > 0) CollectUnclippedDescendants(deferred, true, false);
    return 0;
  }

  const RectT<double> snapped{RoundHalfAwayFromZero(frame_.x), RoundHalfAwayFromZero(frame_.y),
                              RoundHalfAwayFromZero(frame_.width), RoundHalfAwayFromZero(frame_.height)};
  r.PushClipAndTranslation(snapped, rect, nullptr, true);
  PoppedState popped(r);
  r.SetOpacity(r.GetOpacity() * opacity_);
  if (!region.IntersectsRect({0, 0, frame_.width, frame_.height}, r.GetOrigin().x, r.GetOrigin().y)) {
    if (unclippedDescendants_ > 0) CollectUnclippedDescendants(deferred, true, false);
    return 0;
  }

  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < looks_.GetCount() && i < weights_.GetCount(); ++i) {
      const float weight = weights_[static_cast<uint32_t>(i)];
      RCPtr<LLook> look = looks_[static_cast<uint32_t>(i)];
      if (!look || !(weight > 0)) continue;
      r.PushState();
      PoppedState lookState(r);
      r.SetOpacity(r.GetOpacity() * weight);
      if (pass == 0) {
        look->DrawClientPart(r, region);
      } else {
        look->DrawNonClientParts(r, region);
      }
    }
  }

  DrawPerRegionRect(renderer, region, [this](const ConstRCPtr<LRenderer>& target) { DrawContent(target); });

  for (int i = 0; i < weights_.GetCount(); ++i) {
    const float weight = weights_[static_cast<uint32_t>(i)];
    if (!(weight > 0)) continue;
    r.PushState();
    PoppedState lookState(r);
    r.SetOpacity(r.GetOpacity() * weight);
    RCPtr<LLook> look = i < looks_.GetCount() ? looks_[static_cast<uint32_t>(i)] : RCPtr<LLook>();
    if (look) {
      look->DrawLabelText(r, region, scrolledLabel_ ? scrollOffset_ : PointT<double>{0, 0});
    }
    if (children_.GetCount() > 0) DrawChildren(renderer, region, deferred, i);
  }

  DrawPerRegionRect(renderer, region, [this](const ConstRCPtr<LRenderer>& target) { DrawOverlay(target); });

  for (int z = 0; z < children_.GetCount(); ++z) {
    const RCPtr<LControl>& child = children_.GetAt(static_cast<uint32_t>(z), kZOrder);
    if (!child->ClipsToParent() && IsShown(*child)) deferred.Add(child);
  }
  return 0;
}

void LControl::DrawChildren(const ConstRCPtr<LRenderer>& renderer, const RectList& region,
                            RCPtrArray<LControl>& deferred, int lookIndex) {
  LRenderer& r = *RCPtr<LRenderer>(renderer);
  RCPtr<LLook> look = lookIndex < looks_.GetCount() ? looks_[static_cast<uint32_t>(lookIndex)] : RCPtr<LLook>();
  const RectT<LONG> client = GetLookClientRect(lookIndex).ToIntRect();
  const PointT<double> t{ClampToTwoTo52(client.x) - scrollOffset_.x, ClampToTwoTo52(client.y) - scrollOffset_.y};
  const RectT<double> frame{t.x, t.y, client.width + scrollOffset_.x, client.height + scrollOffset_.y};
  const RectT<LONG> stencil = look ? look->GetStencilRect() : client;
  const RectT<double> clip{static_cast<double>(stencil.x), static_cast<double>(stencil.y),
                          static_cast<double>(stencil.width), static_cast<double>(stencil.height)};
  RectT<double> met;
  const bool open = HasArea(clip) && RectT<double>::Intersect(met, clip, r.GetClipRect());

  // The z order puts clipped children first, by docked axes (none, one, both), unclipped ones last. A
  // child's drawing may close siblings: the count is read again on every step.
  int z = 0;
  auto next = [this, &z](int docked) -> RCPtr<LControl> {
    if (z >= children_.GetCount()) return nullptr;
    RCPtr<LControl> child = children_.GetAt(static_cast<uint32_t>(z), kZOrder);
    if (!child->ClipsToParent() || child->GetDockedAxisCount() != docked) return nullptr;
    ++z;
    return child;
  };
  {
    std::optional<PoppedState> clipped;
    if (open) {
      r.PushClipAndTranslation(frame, clip, look ? look->GetStencil() : nullptr, true);
      clipped.emplace(r);
    }
    for (int docked = 0; docked < 2; ++docked) {
      while (RCPtr<LControl> child = next(docked)) {
        if (open) {
          // next() gives only children that clip to this one, which the normal pass draws.
          (void)child->Draw(renderer, region, deferred, false);
        } else if (child->unclippedDescendants_ > 0) {
          child->CollectUnclippedDescendants(deferred, true, false);
        }
      }
    }
  }
  r.PushTranslation(t);
  PoppedState translated(r);
  while (RCPtr<LControl> child = next(2)) (void)child->Draw(renderer, region, deferred, false);  // as above
}

int LControl::OnParentScrollOffsetChanged(const PointT<double>& /*oldOffset*/, const PointT<double>& /*newOffset*/) {
  // Docked axes come from the rules, so there are rules; a failed relayout leaves the frame.
  if (GetDockedAxisCount() > 0) (void)RelayoutFromRules();
  return 0;
}

}  // namespace VL
