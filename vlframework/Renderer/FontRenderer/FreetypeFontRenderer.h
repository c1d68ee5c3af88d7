// The font renderer on FreeType 2: a font's face is the one the font file index gives for it (a file and
// the face's index within it), sized through FreeType's cache manager at 96 dots per inch; glyphs are
// loaded, measured and rasterised to 8-bit coverage only when the processor lacks them, with kerning
// between glyphs. Text is UTF-16: a surrogate pair is one character, beyond the Basic Multilingual Plane.
// A character the face lacks, an unpaired surrogate among them, is the face's glyph 0 (its missing-
// character box) with that glyph's advance; control characters take no room. A face FreeType cannot
// open is dropped from the index, and the font falls back as for a family the index does not know.
//
// The FreeType library and its cache manager are process-wide and shared by every renderer alive: the
// first renderer scans the system fonts into the index and starts them, the last one ends them and empties
// the index. Face identifiers therefore stay valid for as long as any renderer holds the manager.
//
// Threads: the UI thread only; FreeType's objects have no lock.
#pragma once

#include "Renderer/FontRenderer/FontRenderer.h"

namespace VL {

class LFreetypeFontRenderer : public LFontRenderer {
 public:
  static RCPtr<LFreetypeFontRenderer> Create(const RCPtr<LGlyphProcessor>& held,
                                             const RCPtr<LGlyphProcessor>& processor);

  int GetFontMetrics(const ConstRCPtr<LFont>& font, int& height, int& ascent, int& descent) override;
  int GetUnderline(const ConstRCPtr<LFont>& font, float& top, float& thickness) override;
  int RenderText(const StringT<WCHAR, char>& text, const ConstRCPtr<LFont>& font,
                 const RCPtr<LGlyphProcessor>& processor, int startIndex, int maxWidth, int flags) override;

 protected:
  LFreetypeFontRenderer(const RCPtr<LGlyphProcessor>& held, const RCPtr<LGlyphProcessor>& processor);
  ~LFreetypeFontRenderer() override;
};

}  // namespace VL

VL_CLASS_NAME(VL::LFreetypeFontRenderer);
