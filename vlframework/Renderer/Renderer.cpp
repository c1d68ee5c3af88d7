#include "Renderer/Renderer.h"

namespace VL {
namespace {

// 1e15 in single precision, as the clip has always been given.
constexpr double kFarEdge = 999999986991104.0;

// r = r ∩ with; an empty overlap becomes a rectangle of no extent at the overlap's left and top.
void IntersectOrCollapse(RectT<double>& r, const RectT<double>& with) {
  RectT<double> overlap;
  if (!RectT<double>::Intersect(overlap, r, with)) overlap = RectT<double>{overlap.x, overlap.y, 0, 0};
  r = overlap;
}

PointT<double> Rounded(PointT<double> point) {
  point.Round();
  return point;
}

}  // namespace

// From -1e15 to +1e15: an extent of 1e15 from x = -1e15 would end at 0 and clip away every positive
// coordinate until the first push.
const RectT<double> LRenderer::kUnboundedClip{-kFarEdge, -kFarEdge, 2 * kFarEdge, 2 * kFarEdge};

LRenderer::LRenderer() : clip_(kUnboundedClip) {}

LRenderer::~LRenderer() = default;

int LRenderer::SetViewport(const RectT<LONG>& viewport) {
  viewport_ = viewport;
  return 0;
}

int LRenderer::SetStencil(const ConstRCPtr<LStencil>& stencil) {
  stencil_ = stencil;
  return 0;
}

int LRenderer::BeginDraw(const ConstRCPtr<LRenderContextInfo>&) { return 0; }

int LRenderer::EndDraw(const ConstRCPtr<LRenderContextInfo>&) { return 0; }

void LRenderer::DrawFilledRect(const RectT<LONG>& rect, const Color& fill, const Color& border, float borderWidth) {
  if (fill.a > 0) FillRect(rect, fill);
  if (border.a > 0) DrawRect(rect, border, borderWidth);
}

void LRenderer::PushState() { states_.emplace_back(origin_, clip_, opacity_, stencilActive_, stencil_); }

void LRenderer::PushTranslation(const PointT<double>& delta) {
  if (states_.empty()) return;
  PushState();
  PointT<double> t = Rounded(delta);
  Translate(t);
  clip_.x -= t.x;
  clip_.y -= t.y;
}

void LRenderer::PushClipAndTranslation(const RectT<double>& frame, const RectT<double>& clip,
                                       const ConstRCPtr<LStencil>& stencil, bool relative) {
  PointT<double> t = Rounded(relative ? PointT<double>{frame.x, frame.y}
                                      : PointT<double>{frame.x - origin_.x, frame.y - origin_.y});
  PushState();
  RectT<double> r = clip;
  if (relative) {
    IntersectOrCollapse(r, frame);
    IntersectOrCollapse(r, clip_);
  }
  r.NormalizeToPixels();
  SetClipRect(r);
  Translate(t);
  if (relative) {
    clip_.x -= t.x;
    clip_.y -= t.y;
  }
  if (!stencil) return;
  if (stencilActive_) {
    SetStencil(stencil->CreateSameSize());
  } else {
    SetStencil(stencil);
    stencilActive_ = true;
  }
}

void LRenderer::PopState() {
  if (states_.empty()) return;
  RenderState saved = std::move(states_.back());
  states_.pop_back();
  Translate(PointT<double>{saved.origin.x - origin_.x, saved.origin.y - origin_.y});
  opacity_ = saved.opacity;
  SetClipRect(saved.clip);
  SetStencil(saved.stencil);
  stencilActive_ = saved.stencilActive;
}

void LRenderer::SetClipRect(const RectT<double>& clip) { clip_ = clip; }

void LRenderer::Translate(const PointT<double>& delta) {
  origin_.x += delta.x;
  origin_.y += delta.y;
}

}  // namespace VL
