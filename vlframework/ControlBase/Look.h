// One look of a control: a skin Look laid out for the control's size. A client part fills the inner area
// given by its offsets, non-client parts (borders, corners, caps) dock to the edges, and an optional label
// text sits in a rectangle of relative and absolute edges. The control draws the client parts of its
// looks, then their non-client parts, then their labels, each clipped to the update region; it clips its
// children to the stencil rectangle and asks the look for the colour under the mouse.
//
// Parts are the skin's shared visual parts; only the overlay part, an image the control places over the
// client area, belongs to the look. The paint region, when not empty, limits drawing further.
//
// Threads: the UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "ControlBase/FontText.h"
#include "ObjectBase/RCPtr.h"
#include "Utilities/PointT.h"
#include "Utilities/RectList.h"
#include "Utilities/RectT.h"

namespace VL {

class LBitmap;
class LFont;
class LLookDescriptor;
class LRenderer;
class LStencil;
class LVisualPart;

class LLook : public virtual LRefCountedObject {
 public:
  static RCPtr<LLook> Create(const ConstRCPtr<LLookDescriptor>& descriptor, uint8_t wrap);

  // Takes the descriptor's parts and text settings and lays a look that has a size out again in full; 0.
  int Initialize(const ConstRCPtr<LLookDescriptor>& descriptor, uint8_t wrap);
  // Places every part and the label for the size; 1.
  int Layout(int32_t width, int32_t height);
  // Stencil rectangle := client rectangle; 0.
  int BuildNonClientStencil();

  // The draw operations take the update region in the renderer's root coordinates; 0.
  virtual int DrawNonClientParts(LRenderer& renderer, const RectList& update);
  virtual int DrawClientPart(LRenderer& renderer, const RectList& update);
  // Draws the label's lines, moved back by the offset; 1 without a label. Throws the domain errors of a
  // text foreground part with a bitmap or a gradient.
  virtual int DrawLabelText(LRenderer& renderer, const RectList& update, const PointT<double>& offset);

  // The colour under a point in look coordinates: non-client parts first, then the overlay, then the client
  // part; an alpha-0 colour where none has anything.
  uint32_t GetColorAtPoint(const PointT<LONG>& point) const;

  // The label's SetText and SetFont; 1 without a label.
  uint8_t SetText(const StringT<WCHAR, char>& text);
  uint8_t SetFont(const ConstRCPtr<LFont>& font);
  // Sets (with a bitmap) or clears the overlay part; 1 when nothing changed.
  uint8_t SetOverlayImage(const ConstRCPtr<LBitmap>& bitmap, int32_t resizeType, uint8_t replaceClient);
  // Sets a skin part as the overlay part, or clears it with null; 1 when nothing changed.
  uint8_t SetOverlayPart(const ConstRCPtr<LVisualPart>& part, uint8_t replaceClient);

  // The part that fills the label's glyphs; the control sets it.
  void SetTextForegroundPart(const ConstRCPtr<LVisualPart>& part) { textForeground_ = part; }
  const ConstRCPtr<LVisualPart>& GetTextForegroundPart() const { return textForeground_; }
  const ConstRCPtr<LLookDescriptor>& GetDescriptor() const { return descriptor_; }
  const ConstRCPtr<LVisualPart>& GetOverlayPart() const { return overlay_; }
  const ConstRCPtr<LStencil>& GetStencil() const { return stencil_; }
  const RectT<LONG>& GetClientRect() const { return client_; }
  int GetNonClientCount() const { return static_cast<int>(nonClientRects_.size()); }
  const RectT<LONG>& GetNonClientRect(int i) const { return nonClientRects_.at(static_cast<size_t>(i)); }
  const RectT<LONG>& GetStencilRect() const { return stencilRect_; }
  bool IsStencilValid() const { return stencilValid_ != 0; }
  const PointT<LONG>& GetTextPosition() const { return textPosition_; }
  const RCPtr<LFontText>& GetLabel() const { return label_; }
  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  // Limits drawing to itself while not empty; the control sets and empties it.
  RectList& GetPaintRegion() { return paintRegion_; }

 protected:
  LLook() = default;
  ~LLook() override = default;

 private:
  // The region the draw operations work in: the update region, or the paint region (moved to the
  // renderer's root) within it.
  const RectList& WorkingRegion(const LRenderer& renderer, const RectList& update, RectList& scratch) const;
  // Calls draw once for every region rectangle that meets bounds, inside a pushed state clipped to that
  // meeting with the frame's top-left as origin.
  template <class Draw>
  void ForEachMeeting(LRenderer& renderer, const RectList& region, const RectT<double>& bounds,
                      const RectT<double>& frame, const ConstRCPtr<LStencil>& stencil, Draw draw) const;

  ConstRCPtr<LLookDescriptor> descriptor_;
  ConstRCPtr<LVisualPart> textForeground_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  RectT<LONG> client_{};
  std::vector<RectT<LONG>> nonClientRects_;
  std::vector<ConstRCPtr<LVisualPart>> nonClientParts_;
  ConstRCPtr<LVisualPart> clientPart_;
  ConstRCPtr<LVisualPart> overlay_;
  uint8_t overlayReplacesClient_ = 0;
  uint8_t stencilValid_ = 0;
  RectT<LONG> stencilRect_{};
  ConstRCPtr<LStencil> stencil_;  // always none here: children clip to the stencil rectangle
  RCPtr<LFontText> label_;
  PointT<LONG> textPosition_{};
  RectList paintRegion_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LLook);
