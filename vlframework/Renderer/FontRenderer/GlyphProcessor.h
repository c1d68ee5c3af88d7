// What a font renderer hands its glyphs to: a glyph processor caches what it has seen of each character of
// a font, tells the renderer what it still lacks, and takes each glyph to pack, draw or measure it. The
// OpenGL glyph renderer is one; tests use their own.
//
// A run lasts from BeginText to EndText; within it the renderer calls FindGlyph, then AddGlyph, for each
// character it does not skip.
//
// Threads: the UI thread only.
#pragma once

#include <cstdint>

#include "ObjectBase/RCPtr.h"
#include "Renderer/FontRenderer/PixelBuffer.h"
#include "Utilities/RectT.h"

namespace VL {

class LFont;

// One glyph between the font renderer and the processor.
struct GlyphRecord {
  int index = 0;          // the character's position + 1 once handled; the renderer's own
  uint32_t charCode = 0;  // the UTF-16 unit, the processor's key
  float penX = 0;         // pen position from the text's origin, in pixels; y grows upwards
  float penY = 0;
  // The glyph's pixel box from the pen, y downwards: xMin, -yMax, xMax, -yMin. Wide enough for any size
  // of glyph, where a byte would wrap beyond 127 pixels.
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  uint32_t advance = 0;     // low 16 bits x, high 16 bits y, each a signed 26.6 value
  uint32_t glyphIndex = 0;  // in the face
  ConstRCPtr<LPixelBuffer<unsigned char>> bitmap;  // 8-bit coverage; null when not rendered
};

class LGlyphProcessor : public virtual LRefCountedObject {
 public:
  // Run flags of BeginText.
  enum RunFlag {
    kRunAlways = 1,        // set by every caller, not examined
    kAccumulateBounds = 2, // GetBounds covers the glyphs added
    kKeepTexture = 4,      // keep the atlas texture loaded
    kDrawGlyphs = 8,       // draw each glyph
  };
  // What FindGlyph says the renderer must still produce.
  enum Need {
    kNeedLoad = 1,    // glyph index and advance
    kNeedBox = 2,     // the pixel box
    kNeedBitmap = 4,  // the coverage image
    kNeedAll = 7,
  };

  // What a processor keeps of a glyph: the record's character, face index, box and advance, and where its
  // image lies in the processor's atlas (the image's top-left pixel). The box is as wide as the record's.
  struct SCachedGlyph {
    long charCode = 0;
    uint32_t glyphIndex = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    uint32_t advance = 0;
    uint16_t atlasX = 0;
    uint16_t atlasY = 0;

    static long GetUniqueID(const SCachedGlyph& glyph) { return glyph.charCode; }
  };

  virtual void BeginText(const ConstRCPtr<LFont>& font, int flags) = 0;
  virtual void EndText() = 0;
  // Fills the record from what is cached of its character; the needs mask (0: everything is cached).
  virtual int FindGlyph(GlyphRecord& record) = 0;
  virtual void AddGlyph(const GlyphRecord& record) = 0;
  // The bounds of the glyphs added since BeginText, as x, y, width, height.
  virtual RectT<float> GetBounds() const = 0;

 protected:
  ~LGlyphProcessor() override = default;
};

}  // namespace VL

VL_CLASS_NAME(VL::LGlyphProcessor);
