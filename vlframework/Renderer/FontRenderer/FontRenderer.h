// The font renderer: measures and draws text glyph by glyph through a glyph processor. This base holds two
// processors, given in this order: the first is only kept for the renderer's life; the second is the
// renderer's own, which MeasureText and GetBounds use and the OpenGL renderer draws through. The back end
// (FreeType) says how a font is sized and its glyphs are made.
//
// Threads: the UI thread only.
#pragma once

#include "ObjectBase/RCPtr.h"
#include "Renderer/FontRenderer/GlyphProcessor.h"
#include "Utilities/RectT.h"
#include "Utilities/Storage/StringT.h"

namespace VL {

class LFont;

class LFontRenderer : public virtual LRefCountedObject {
 public:
  // The box of a line of text from the start of its baseline: x and width from the glyphs' bounds, the
  // top no lower than the font's ascent, the bottom no higher than its descent. Runs the text through the
  // renderer's processor with the flags 3: glyphs are found or made and packed, nothing is drawn.
  virtual RectT<float> MeasureText(const StringT<WCHAR, char>& text, const ConstRCPtr<LFont>& font);
  // Line height, ascent (zero or negative) and descent in whole pixels: 0, or E_FAIL with the outputs
  // untouched when the font cannot be sized.
  virtual int GetFontMetrics(const ConstRCPtr<LFont>& font, int& height, int& ascent, int& descent) = 0;
  // Where the font's underline lies, in pixels: its top edge from the line's top, and its thickness (at
  // least 1), from the face's own underline position and thickness. 0, or E_FAIL with the outputs
  // untouched when the font cannot be sized.
  virtual int GetUnderline(const ConstRCPtr<LFont>& font, float& top, float& thickness) = 0;
  // Runs the characters of the text through the processor from a pen at (0, 0) (a run of the given flags)
  // and returns how many were examined; 0, starting no run, when the font cannot be sized. A maximum width
  // above 0 ends the run before the first glyph whose right edge would pass it.
  virtual int RenderText(const StringT<WCHAR, char>& text, const ConstRCPtr<LFont>& font,
                         const RCPtr<LGlyphProcessor>& processor, int startIndex, int maxWidth, int flags) = 0;
  // The bounds of the processor's last run; empty without a processor.
  virtual RectT<float> GetBounds() const;

  const RCPtr<LGlyphProcessor>& GetProcessor() const { return processor_; }

 protected:
  LFontRenderer(const RCPtr<LGlyphProcessor>& held, const RCPtr<LGlyphProcessor>& processor)
      : held_(held), processor_(processor) {}
  ~LFontRenderer() override = default;

 private:
  RCPtr<LGlyphProcessor> held_;
  RCPtr<LGlyphProcessor> processor_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LFontRenderer);
