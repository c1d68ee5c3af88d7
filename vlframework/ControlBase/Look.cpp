/*
 * Lays out one skin look for a control size and draws it. Initialize takes the parts and text
 * settings from the descriptor and calls Layout. Layout docks the non-client parts, clamps the
 * client rectangle to its offsets, sizes the label's frame and resets the stencil rectangle to the
 * client rectangle. Each draw method first picks a working region: the update region, or the paint
 * region inside it. ForEachMeeting then pushes a clipped, translated renderer state for every
 * region rectangle that meets a part's bounds. GetColorAtPoint asks the non-client parts, then the
 * overlay, then the client part.
 */
#include "ControlBase/Look.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "ControlBase/LookDescriptor.h"
#include "ControlBase/ResultWords.h"
#include "ControlBase/VisualPart.h"
#include "Renderer/Font.h"
#include "Utilities/Graphics/Bitmap.h"
#include "Renderer/Renderer.h"
#include "Utilities/Color.h"
#include "Utilities/Exception.h"
#include "Utilities/Rounding.h"
#include "Utilities/Storage/ArrayBuffer.h"

namespace VL {

namespace {

constexpr ThrowSite kBitmapTextSite{"VL::LLook::DrawLabelText", "ControlBase\\Look", 286};
constexpr ThrowSite kGradientTextSite{"VL::LLook::DrawLabelText", "ControlBase\\Look", 295};
// An overlap counts as empty unless both its width and its height exceed this.
constexpr double kEmpty = 2.220446049250313e-16;
// Sizes handed to a part's Draw are clamped to plus or minus this after conversion to float.
constexpr float kMaxSize = 8388608.0f;

// One axis of a docked part: its start and length in a frame of the given extent.
struct Span {
  LONG start;
  LONG length;
};

// Returns the span between the near edge at nearOffset and the far edge at extent + farOffset,
// using size only for a missing edge. With extent 100 and size 20, far only with farOffset -5
// gives {75, 20}; neither edge gives {40, 20}; near 10 with far -10 gives {10, 80}.
Span Dock(bool hasNear, int32_t nearOffset, bool hasFar, int32_t farOffset, int32_t size, int32_t extent) {
  LONG far = hasFar ? extent + farOffset : extent;
  LONG near = hasNear ? nearOffset : far - size;
  if (!hasFar) far = near + size;
  if (!hasNear && !hasFar) {
    near = (extent - size) / 2;  // centred, halved toward zero
    far = near + size;
  }
  return Span{near, far - near};
}

RectT<double> ToDouble(const RectT<LONG>& r) { return {double(r.x), double(r.y), double(r.width), double(r.height)}; }

// Each side is converted to float first and then clamped, so a huge LONG or double reaches the
// part as a bounded float.
PointT<float> DrawSize(double width, double height) {
  return PointT<float>{std::clamp(static_cast<float>(width), -kMaxSize, kMaxSize),
                       std::clamp(static_cast<float>(height), -kMaxSize, kMaxSize)};
}

// The overlap of two rectangles, and whether it is more than a rounding error.
bool Overlap(const RectT<double>& a, const RectT<double>& b, RectT<double>& out) {
  double left = std::max(a.x, b.x);
  double top = std::max(a.y, b.y);
  double right = std::min(a.x + a.width, b.x + b.width);
  double bottom = std::min(a.y + a.height, b.y + b.height);
  out = RectT<double>{left, top, right - left, bottom - top};
  // A negative width or height here means the rectangles miss each other.
  return out.width > kEmpty && out.height > kEmpty;
}

// The comparisons are strict, so a rectangle that only touches the clip's edge does not meet it.
bool MeetsClip(const RectT<double>& r, const RectT<double>& clip) {
  return r.x < clip.x + clip.width && r.y < clip.y + clip.height && clip.x < r.x + r.width &&
         clip.y < r.y + r.height;
}

}  // namespace

RCPtr<LLook> LLook::Create(const ConstRCPtr<LLookDescriptor>& descriptor, uint8_t wrap) {
  RCPtr<LLook> look(new LLook);
  look->Initialize(descriptor, wrap);
  return look;
}

int LLook::Initialize(const ConstRCPtr<LLookDescriptor>& descriptor, uint8_t wrap) {
  descriptor_ = descriptor;
  textForeground_ = descriptor->textForegroundPart ? descriptor->textForegroundPart->GetVisualPart() : nullptr;
  if (descriptor->hasTextProperties) {
    // An existing label is kept when the look is initialized again, so its text and font survive;
    // only wrap and alignment are set anew.
    if (!label_) label_ = LFontText::Create(StringT<WCHAR, char>(), ConstRCPtr<LFont>());
    label_->SetWrap(wrap != 0);
    label_->SetAlignment(descriptor->textProperties.hAlign, descriptor->textProperties.vAlign);
  } else {
    // Without a label, DrawLabelText answers kUnchanged and SetText and SetFont answer 1.
    label_ = nullptr;
  }
  clientPart_ = descriptor->clientPart ? descriptor->clientPart->GetVisualPart() : nullptr;
  size_t parts = static_cast<size_t>(descriptor->nonClientParts.GetCount());
  // Both vectors get the descriptor's part count; Layout fills them, and a fresh look that Layout
  // skips keeps empty rectangles and null parts.
  nonClientRects_.assign(parts, RectT<LONG>{});
  nonClientParts_.assign(parts, nullptr);
  stencilValid_ = 1;
  // A look that had a size is laid out again in full; a fresh one waits for its first real size.
  int32_t width = width_, height = height_;
  width_ = height_ = 0;
  Layout(width, height);
  return 0;
}

int LLook::Layout(int32_t width, int32_t height) {
  // A repeated size changes nothing, not even the stencil rectangle.
  if (width == width_ && height == height_) return kUnchanged;
  width_ = width;
  height_ = height;
  // Without a client part, a value-initialized docking record supplies the offsets.
  const LDockingRecord client = descriptor_->clientPart ? descriptor_->clientPart->docking : LDockingRecord{};
  // Left and top are clamped into the frame, and the right and bottom offsets are added to the
  // frame's far edges. With width 100, left 10 and right -10, the client width is clamp(80, 0, 90)
  // = 80. A left of 120 becomes 100, with width 0.
  LONG left = std::clamp<LONG>(client.left, 0, std::max(width, 0));
  LONG top = std::clamp<LONG>(client.top, 0, std::max(height, 0));
  client_ = RectT<LONG>{left, top, std::clamp<LONG>(width + client.right - left, 0, std::max(width - left, 0)),
                        std::clamp<LONG>(height + client.bottom - top, 0, std::max(height - top, 0))};

  for (size_t i = 0; i < nonClientRects_.size(); ++i) {
    const LDockedPart& docked = *descriptor_->nonClientParts[static_cast<int>(i)];
    const LDockingRecord& d = docked.docking;
    // A fixed size in the docking record wins over the part's own size; with neither, the length
    // is 0.
    int32_t partWidth = d.hasFixedWidth ? d.width : (docked.part ? docked.part->width : 0);
    int32_t partHeight = d.hasFixedHeight ? d.height : (docked.part ? docked.part->height : 0);
    Span x = Dock(d.docking & LDockingRecord::kLeft, d.left, d.docking & LDockingRecord::kRight, d.right, partWidth, width);
    Span y = Dock(d.docking & LDockingRecord::kTop, d.top, d.docking & LDockingRecord::kBottom, d.bottom, partHeight,
                  height);
    nonClientRects_[i] = RectT<LONG>{x.start, y.start, x.length, y.length};
    // The visual parts are fetched again on every layout, not only when the look is initialized.
    nonClientParts_[i] = docked.GetVisualPart();
  }

  if (label_) {
    const LTextProperties& t = descriptor_->textProperties;
    float w = static_cast<float>(width), h = static_cast<float>(height);
    // Each text edge is its absolute pixels plus its share of the frame. With width 200, leftAbs
    // 8, rightRel 1 and rightAbs -8, the edges are 8 and 192, so the label may use 184 pixels.
    float textLeft = static_cast<float>(t.leftAbs) + t.leftRel * w;
    float textRight = static_cast<float>(t.rightAbs) + t.rightRel * w;
    float textTop = static_cast<float>(t.topAbs) + t.topRel * h;
    float textBottom = static_cast<float>(t.bottomAbs) + t.bottomRel * h;
    label_->SetAvailableSize(RoundToInt32Saturated(textRight - textLeft), RoundToInt32Saturated(textBottom - textTop));
    // Truncation goes toward zero, so an edge at -0.5 is placed at 0.
    textPosition_ = PointT<LONG>{static_cast<LONG>(std::trunc(textLeft)), static_cast<LONG>(std::trunc(textTop))};
  }
  // Must follow the client rectangle's update, since the stencil rectangle copies it.
  BuildNonClientStencil();
  return 1;  // a look's layout always answers 1: its callers take no word from it
}

int LLook::BuildNonClientStencil() {
  stencilRect_ = client_;
  stencilValid_ = 1;
  // Dropping the stencil makes the client and label draws push their states without one.
  stencil_ = nullptr;
  return 0;
}

const RectList& LLook::WorkingRegion(const LRenderer& renderer, const RectList& update, RectList& scratch) const {
  // With no paint region, the update region is used as is and scratch stays untouched.
  if (paintRegion_.Count() == 0) return update;
  scratch.AppendCopy(paintRegion_);
  // The paint region is moved by the renderer's origin so that it is in the same root coordinates
  // as the update region before the two are intersected.
  scratch.Offset(static_cast<LONG>(renderer.GetOrigin().x), static_cast<LONG>(renderer.GetOrigin().y));
  scratch.Intersect(update);
  scratch.Normalize();
  return scratch;
}

template <class Draw>
void LLook::ForEachMeeting(LRenderer& renderer, const RectList& region, const RectT<double>& bounds,
                           const RectT<double>& frame, const ConstRCPtr<LStencil>& stencil, Draw draw) const {
  for (const RectListNode* node = region.GetFirst(); node; node = node->next) {
    const PointT<double>& origin = renderer.GetOrigin();
    // Region rectangles are in root coordinates with exclusive right and bottom edges. A node from
    // 110 to 130 with origin x 100 becomes local x 10 with width 20.
    RectT<double> local{node->left - origin.x, node->top - origin.y, double(node->right) - node->left,
                        double(node->bottom) - node->top};
    RectT<double> meeting;
    // Rectangles that miss the bounds or lie outside the renderer's current clip get no pushed
    // state.
    if (!Overlap(bounds, local, meeting) || !MeetsClip(meeting, renderer.GetClipRect())) continue;
    renderer.PushClipAndTranslation(frame, meeting, stencil, true);
    // An exception from draw pops the pushed state before it goes on, so the renderer's state
    // stack stays balanced for the caller.
    try {
      draw();
    } catch (...) {
      renderer.PopState();
      throw;
    }
    renderer.PopState();
  }
}

int LLook::DrawNonClientParts(LRenderer& renderer, const RectList& update) {
  RectList scratch;
  const RectList& region = WorkingRegion(renderer, update, scratch);
  for (size_t i = 0; i < nonClientRects_.size(); ++i) {
    const RectT<LONG>& rect = nonClientRects_[i];
    const ConstRCPtr<LVisualPart>& part = nonClientParts_[i];
    // Bounds and frame are both the part's rectangle, so the part draws with that rectangle's
    // top-left as origin. A null part still gets a pushed and popped state for each meeting.
    ForEachMeeting(renderer, region, ToDouble(rect), ToDouble(rect), nullptr, [&] {
      if (part) part->Draw(renderer, DrawSize(rect.width, rect.height));
    });
  }
  return 0;
}

int LLook::DrawClientPart(LRenderer& renderer, const RectList& update) {
  RectList scratch;
  const RectList& region = WorkingRegion(renderer, update, scratch);
  PointT<float> size = DrawSize(client_.width, client_.height);
  ForEachMeeting(renderer, region, ToDouble(client_), ToDouble(client_), stencil_, [&] {
    // The overlay hides the client part only when overlayReplacesClient_ is set; otherwise it
    // draws over it.
    if (clientPart_ && !(overlay_ && overlayReplacesClient_)) clientPart_->Draw(renderer, size);
    if (overlay_) overlay_->Draw(renderer, size);
  });
  return 0;
}

int LLook::DrawLabelText(LRenderer& renderer, const RectList& update, const PointT<double>& offset) {
  if (!label_) return kUnchanged;
  RectList scratch;
  const RectList& region = WorkingRegion(renderer, update, scratch);
  RectT<double> text{double(textPosition_.x), double(textPosition_.y), double(label_->GetAvailableWidth()),
                     double(label_->GetAvailableHeight())};
  // Clipped to each region rectangle without moving; the lines then move to the text position.
  ForEachMeeting(renderer, region, text, RectT<double>{0, 0, double(width_), double(height_)}, stencil_, [&] {
    // These checks run inside each meeting, so a text foreground part with a bitmap or gradient
    // throws only when some region rectangle meets the text.
    if (textForeground_ && textForeground_->GetBitmap())
      Throw<std::domain_error>("Bitmap fill for text foreground part not yet implemented.", kBitmapTextSite);
    ConstRCPtr<LColorizer> colorizer = textForeground_ ? textForeground_->GetColorizer() : nullptr;
    if (colorizer && colorizer->type != LColorizer::kSolid)
      Throw<std::domain_error>("Gradient fill for text foreground part not yet implemented.", kGradientTextSite);
    // Returns before the inner push, so no extra pop is owed.
    if (!colorizer) return;  // nothing colours the text
    renderer.PushClipAndTranslation(text, text, nullptr, true);
    int lines = label_->GetLineCount();
    Color color;
    // Because the colorizer is solid, one colour, read at the part's top-left, serves every line.
    color.FromARGB(textForeground_->GetColorAtPoint(PointT<LONG>{0, 0}));
    for (int i = 0; i < lines; ++i) {
      RectT<float> line = label_->GetLineRect(i);
      // The renderer places text at whole pixels: the point is truncated as it is handed on.
      PointT<LONG> at{static_cast<LONG>(line.x - static_cast<float>(offset.x)),
                      static_cast<LONG>(line.y - static_cast<float>(offset.y))};
      // A line at x 12.7 with offset x 2 is drawn at 10.
      renderer.DrawText(label_->GetLine(i), label_->GetFont(), at, color);
    }
    renderer.PopState();
  });
  return 0;
}

uint32_t LLook::GetColorAtPoint(const PointT<LONG>& p) const {
  uint32_t result = LVisualPart::kNothing;
  // The loop stops at the first non-client part whose answer has nonzero alpha, so later parts are
  // not asked. The point is moved into each part's own rectangle first.
  for (size_t i = 0; i < nonClientParts_.size() && (result >> 24) == 0; ++i) {
    if (!nonClientParts_[i]) continue;
    const RectT<LONG>& r = nonClientRects_[i];
    result = nonClientParts_[i]->GetColorAtPoint(PointT<float>{float(p.x - r.x), float(p.y - r.y)},
                                                 PointT<float>{float(r.width), float(r.height)});
  }
  if (result >> 24) return result;
  PointT<float> q{float(p.x - client_.x), float(p.y - client_.y)};
  PointT<float> size{float(client_.width), float(client_.height)};
  if (overlay_) {
    result = overlay_->GetColorAtPoint(q, size);
    if (result >> 24) return result;
  }
  // The overlay is asked even when it does not replace the client part. With no overlay and no
  // client part, the last answer, which has alpha 0, is returned.
  return clientPart_ ? clientPart_->GetColorAtPoint(q, size) : result;
}

uint8_t LLook::SetText(const StringT<WCHAR, char>& text) { return label_ ? label_->SetText(text) : 1; }

uint8_t LLook::SetFont(const ConstRCPtr<LFont>& font) { return label_ ? label_->SetFont(font) : 1; }

uint8_t LLook::SetOverlayImage(const ConstRCPtr<LBitmap>& bitmap, int32_t resizeType, uint8_t replaceClient) {
  if (bitmap) {
    // Each call builds a new part with no colorizer, alpha 1 and no mask, so setting the same
    // bitmap again still counts as a change.
    return SetOverlayPart(LVisualPart::CreateWithImage(StringT<WCHAR, char>(), bitmap, resizeType, nullptr, 1.0f, nullptr),
                          replaceClient);
  }
  return SetOverlayPart(nullptr, replaceClient);
}

uint8_t LLook::SetOverlayPart(const ConstRCPtr<LVisualPart>& part, uint8_t replaceClient) {
  if (!part) {
    // Clearing ignores replaceClient and leaves overlayReplacesClient_ as it was.
    if (!overlay_) return kUnchanged;
    overlay_ = nullptr;
    return 0;
  }
  // Parts are compared by pointer, not by content.
  if (part == overlay_ && replaceClient == overlayReplacesClient_) return kUnchanged;
  overlay_ = part;
  overlayReplacesClient_ = replaceClient;
  return 0;
}

}  // namespace VL
