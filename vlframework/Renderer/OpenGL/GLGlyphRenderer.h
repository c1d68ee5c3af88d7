// The OpenGL glyph processor: per font one alpha texture 512 pixels wide (the atlas) into which glyph
// images are packed in rows, left to right, each in a cell one pixel larger on every side; a table of the
// glyphs packed; the bounds of the run; and each glyph drawn as a textured quad from the atlas in the
// current colour. The atlas only grows, its height a power of two; at most 16 fonts keep their atlases,
// the least recently used going first. In a frame the glyphs' quads join the frame's batch (GLQuadBatch.h);
// outside one the quads of a run go to GL as one primitive. Either is broken where a newly packed glyph
// loads the atlas again.
//
// Run flags (LGlyphProcessor): with kKeepTexture the atlas texture is loaded at BeginText and after each
// newly packed glyph, so quads of the same run see it; kDrawGlyphs draws; kAccumulateBounds measures
// (the bounds always hold the origin). A glyph image wider than 510 pixels fits no row: it is measured but
// neither packed nor drawn.
//
// Threads: the UI thread only, with the renderer's GL context current whenever kKeepTexture or
// kDrawGlyphs is set.
#pragma once

#include "Renderer/Font.h"
#include "Renderer/FontRenderer/GlyphProcessor.h"
#include "Renderer/OpenGL/GLTexture.h"
#include "Renderer/PurgableObjectCache.h"
#include "Utilities/Storage/GetBits.h"
#include "Utilities/Storage/HashedList.h"

namespace VL {

// One font's atlas (LGLGlyphRenderer::LCachedFont).
class LGLCachedFont : public LGLTexture {
 public:
  static constexpr int kAtlasWidth = 512;
  using GlyphTable = HashedList<long, LGlyphProcessor::SCachedGlyph, 8, &GetBits<8, 0, long>>;

  // Reserves a first cell of width 0 and the font's size in whole points as height, which makes the atlas.
  static RCPtr<LGLCachedFont> Create(const ConstRCPtr<LFont>& font);

  // Reserves a cell of w x h at the cursor, starting a new row when it would reach the atlas's right edge
  // and growing the atlas to the next power of two when the cell reaches its bottom.
  void AddGlyphToAtlas(int w, int h);
  // Moves the cursor past a cell of that width.
  void PassCell(int w) { cursorX_ += w; }
  // The glyph's image into the atlas with its top-left pixel at (x, y); the cell around it becomes dirty.
  void CopyGlyph(const LPixelBuffer<unsigned char>& bitmap, int x, int y);
  // Loads the whole atlas into the texture when something changed since the last load.
  void Upload();

  const ConstRCPtr<LFont>& GetFont() const { return font_; }
  int GetCursorX() const { return cursorX_; }
  int GetRowTop() const { return rowTop_; }
  int GetRowHeight() const { return rowHeight_; }
  const RCPtr<LPixelBuffer<unsigned char>>& GetAtlas() const { return atlas_; }
  // x, y, width, height; all zero when clean.
  const RectT<float>& GetDirty() const { return dirty_; }
  GlyphTable& GetGlyphs() { return glyphs_; }
  int GetUploadCount() const { return uploads_; }

 protected:
  explicit LGLCachedFont(const ConstRCPtr<LFont>& font);
  ~LGLCachedFont() override = default;

 private:
  ConstRCPtr<LFont> font_;
  int cursorX_ = 0;
  int rowTop_ = 0;
  int rowHeight_ = 0;
  RCPtr<LPixelBuffer<unsigned char>> atlas_;
  RectT<float> dirty_;
  GlyphTable glyphs_;
  int uploads_ = 0;
};

}  // namespace VL

VL_CLASS_NAME(VL::LGLCachedFont);

namespace VL {

class LGLGlyphRenderer : public LGlyphProcessor {
 public:
  using LCachedFont = LGLCachedFont;
  using FontCache = PurgableObjectCache<LCachedFont, ConstRCPtr<LFont>, int, &LFont::GetUniqueID, 8, &GetBits<8, 4, int>>;
  static constexpr int kCachedFonts = 16;

  static RCPtr<LGLGlyphRenderer> Create() { return RCPtr<LGLGlyphRenderer>(new LGLGlyphRenderer); }

  void BeginText(const ConstRCPtr<LFont>& font, int flags) override;
  void EndText() override;
  int FindGlyph(GlyphRecord& record) override;
  void AddGlyph(const GlyphRecord& record) override;
  RectT<float> GetBounds() const override { return bounds_; }

  // The atlas of the run in progress (null outside a run); the fonts' atlases.
  const ConstRCPtr<LCachedFont>& GetCurrentFont() const { return currentFont_; }
  const FontCache& GetFonts() const { return fonts_; }

 protected:
  LGLGlyphRenderer() = default;
  ~LGLGlyphRenderer() override = default;

 private:
  // Packs the image into the current atlas and notes where in glyphSlot_; false when it fits no row.
  bool AddBitmapToAtlas(const LPixelBuffer<unsigned char>* bitmap);
  // Ends the run's open quads, if any, so that GL may be called for anything else.
  void EndQuads();

  FontCache fonts_{kCachedFonts};
  ConstRCPtr<LCachedFont> currentFont_;
  SCachedGlyph glyphSlot_;
  RectT<float> bounds_;
  int flags_ = 0;
  bool quadsOpen_ = false;  // the current atlas's quads are begun
};

}  // namespace VL

VL_CLASS_NAME(VL::LGLGlyphRenderer);
