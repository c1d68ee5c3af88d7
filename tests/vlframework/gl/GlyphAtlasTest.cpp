// The OpenGL glyph processor: glyph images packed into a font's 512-pixel-wide atlas in rows, the atlas
// growing by powers of two, the texture loaded only by runs that keep it, what FindGlyph says is cached,
// and run bounds that always hold the origin.
#include <gtest/gtest.h>

#include "Renderer/Font.h"
#include "Renderer/OpenGL/GLGlyphRenderer.h"
#include "RendererWindow.h"

namespace {

using VL::GlyphRecord;
using VL::LGLCachedFont;
using VL::LGLGlyphRenderer;
using VL::LGlyphProcessor;

// kMeasure packs glyphs and grows the run's bounds but, lacking kKeepTexture, never uploads the
// atlas; kKeep adds kKeepTexture, so only runs begun with it load the texture, as the upload test
// below checks.
constexpr int kMeasure = LGlyphProcessor::kRunAlways | LGlyphProcessor::kAccumulateBounds;
constexpr int kKeep = kMeasure | LGlyphProcessor::kKeepTexture;

// Only the size varies between tests, and it sets the atlas's reserved first row: size 9 opens an
// atlas 16 high, size 8 one 8 high.
VL::ConstRCPtr<VL::LFont> Font(float size) { return VL::LFont::GetFont(u"DejaVu Sans", size, 0); }

// A glyph of the character with an image of w x h and a box of that size at the pen, advancing by w.
GlyphRecord Glyph(uint32_t charCode, int w, int h, float penX = 0, float penY = 0) {
  // A fresh record, so any field set here is the one the cache must later hand back to a record
  // that carries only a char code.
  GlyphRecord record;
  record.charCode = charCode;
  record.penX = penX;
  record.penY = penY;
  record.left = 0;
  // The box runs from the pen up h pixels, so a glyph at pen y 20 with h 5 spans y 15 to 20.
  record.top = -h;
  record.right = w;
  record.bottom = 0;
  // Stored as w * 64, masked to 16 bits: w 5 gives 320, the value the cached lookup must return.
  record.advance = uint32_t(w * 64) & 0xFFFF;
  // Offset from charCode so the test can tell the glyph index the cache returns apart from the
  // char code it is keyed by.
  record.glyphIndex = charCode + 1000;
  // Row stride equals the width, so the image is w * h bytes.
  record.bitmap = VL::LPixelBuffer<unsigned char>::Create(w, h, w);
  return record;
}

// Finds and adds a glyph as the font renderer does; the needs FindGlyph gave.
int Feed(LGLGlyphRenderer& glyphs, GlyphRecord record) {
  // AddGlyph follows even when FindGlyph returned 0, so feeding a glyph already cached must change
  // neither the atlas nor the upload count.
  int needs = glyphs.FindGlyph(record);
  glyphs.AddGlyph(record);
  return needs;
}

const LGlyphProcessor::SCachedGlyph& Cached(LGLGlyphRenderer& glyphs, uint32_t charCode) {
  // Returned when the char code is absent, so an uncached glyph reads as all-zero fields.
  static const LGlyphProcessor::SCachedGlyph none{};
  // Lookup is reached through a non-const reference and is keyed by the char code as a long.
  const auto* found = const_cast<LGLCachedFont&>(*glyphs.GetCurrentFont()).GetGlyphs().Lookup(long(charCode));
  return found ? *found : none;
}

TEST(GlyphAtlas, TheFirstGlyphOfA9PointFontOpensA16RowAtlasAtItsCorner) {
  VL::RCPtr<LGLGlyphRenderer> glyphs = LGLGlyphRenderer::Create();
  glyphs->BeginText(Font(9), kMeasure);
  const LGLCachedFont& font = *glyphs->GetCurrentFont();
  ASSERT_TRUE(font.GetAtlas());
  EXPECT_EQ(512, font.GetAtlas()->GetWidth());
  // A 9-row reservation rounds up to 16.
  EXPECT_EQ(16, font.GetAtlas()->GetHeight()) << "9 rows reserved, rounded up to a power of two";
  EXPECT_EQ(9, font.GetRowHeight());
  EXPECT_EQ(0, font.GetCursorX());
  GlyphRecord a = Glyph('A', 5, 7);
  a.bitmap = VL::LPixelBuffer<unsigned char>::Create(5, 7, 5);
  *const_cast<unsigned char*>(a.bitmap->GetPixelAddress(0, 0)) = 0xAB;
  // The 5 x 7 image takes a 7 x 9 cell at x 0 with a one-pixel margin, so its image lands at (1,
  // 1), and its first byte, 0xAB, is read back there.
  EXPECT_EQ(LGlyphProcessor::kNeedAll, Feed(*glyphs, a));
  EXPECT_EQ(1, Cached(*glyphs, 'A').atlasX);
  EXPECT_EQ(1, Cached(*glyphs, 'A').atlasY);
  EXPECT_EQ(0xAB, *font.GetAtlas()->GetPixelAddress(1, 1));
  EXPECT_EQ(7, font.GetCursorX()) << "the cell is one pixel larger on each side";

  // A record with only the char code set: a hit fills in box, advance and glyph index from the
  // cache and reports no needs.
  GlyphRecord again;
  again.charCode = 'A';
  EXPECT_EQ(0, glyphs->FindGlyph(again));
  EXPECT_EQ(5, again.right);
  EXPECT_EQ(-7, again.top);
  EXPECT_EQ(uint32_t(5 * 64), again.advance);
  EXPECT_EQ(uint32_t('A' + 1000), again.glyphIndex);
  GlyphRecord other;
  other.charCode = 'B';
  EXPECT_EQ(LGlyphProcessor::kNeedAll, glyphs->FindGlyph(other));
  glyphs->EndText();
  EXPECT_FALSE(glyphs->GetCurrentFont());
  // EndText drops the current font, so FindGlyph has nothing to look in and reports nothing
  // needed.
  EXPECT_EQ(0, glyphs->FindGlyph(other)) << "outside a run nothing is cached";
}

TEST(GlyphAtlas, CellsFillARowUpTo512AndTheNextRowStartsBelowItsTallestCell) {
  VL::RCPtr<LGLGlyphRenderer> glyphs = LGLGlyphRenderer::Create();
  glyphs->BeginText(Font(9), kMeasure);
  // Images 98 wide make cells of 100: x = 0, 100, 200, 300, 400; 500 + 100 passes 512.
  const int heights[] = {10, 30, 10, 10, 10, 10, 4};
  for (uint32_t i = 0; i < 7; ++i) Feed(*glyphs, Glyph('a' + i, 98, heights[i]));
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(int(100 * i + 1), Cached(*glyphs, 'a' + i).atlasX) << i;
    EXPECT_EQ(1, Cached(*glyphs, 'a' + i).atlasY) << i;
  }
  // The tallest cell of the first row is 32 high (image 30).
  EXPECT_EQ(1, Cached(*glyphs, 'f').atlasX);
  // Cell 'f' at x 500 would end at 600, past 512, so it opens a row at y 32, below the 32-high
  // cell of 'b', and its image starts one pixel in at 33.
  EXPECT_EQ(33, Cached(*glyphs, 'f').atlasY);
  EXPECT_EQ(101, Cached(*glyphs, 'g').atlasX);
  EXPECT_EQ(33, Cached(*glyphs, 'g').atlasY);
  // The second row ends at 32 + 12 = 44, which rounds up to 64.
  EXPECT_EQ(64, glyphs->GetCurrentFont()->GetAtlas()->GetHeight()) << "32 + 12 rows needed";
}

TEST(GlyphAtlas, ATallGlyphOpeningARowPushesTheNextRowBelowIt) {
  VL::RCPtr<LGLGlyphRenderer> glyphs = LGLGlyphRenderer::Create();
  glyphs->BeginText(Font(9), kMeasure);
  // The first row holds the font's reserved 9-row cell and a cell of 510: the second row starts at 9.
  Feed(*glyphs, Glyph('w', 508, 3));
  // The 510 cell of 'w' leaves 2 columns, too few for a 12-wide cell, so 'T' starts the row at y 9
  // with its image at 10.
  Feed(*glyphs, Glyph('T', 10, 40));  // opens the second row with a cell 42 high
  Feed(*glyphs, Glyph('.', 2, 2));
  Feed(*glyphs, Glyph('W', 505, 2));  // does not fit after them: a third row at 9 + 42
  EXPECT_EQ(10, Cached(*glyphs, 'T').atlasY);
  EXPECT_EQ(10, Cached(*glyphs, '.').atlasY);
  // '.' follows the 12-wide cell of 'T', so its cell is at x 12 and its image at 13.
  EXPECT_EQ(13, Cached(*glyphs, '.').atlasX);
  // 'W' needs a 507 cell; the row is already at 16, so it opens a row at 9 + 42 = 51.
  EXPECT_EQ(9 + 42 + 1, Cached(*glyphs, 'W').atlasY);
}

TEST(GlyphAtlas, ANeededHeightOfExactlyTheAtlasMarksItAllDirtyAndOneRowMoreDoublesIt) {
  gltest::RendererWindow window(0, 4, 4);
  window.Begin();
  VL::RCPtr<LGLCachedFont> font = LGLCachedFont::Create(Font(8));
  EXPECT_EQ(8, font->GetAtlas()->GetHeight());
  font->Upload();
  EXPECT_EQ(1, font->GetUploadCount());
  EXPECT_TRUE(font->GetDirty().IsEmpty());
  // A need exactly equal to the height does not grow the atlas, yet it marks the whole atlas
  // dirty, not just the cell.
  font->AddGlyphToAtlas(10, 8);  // row 0 needs 8 rows: the atlas's height
  EXPECT_EQ(8, font->GetAtlas()->GetHeight());
  EXPECT_EQ((VL::RectT<float>{0, 0, 512, 8}), font->GetDirty());
  font->PassCell(10);
  // 10 + 510 passes 512, so a row opens at 8; needing 9 rows, the atlas doubles to 16 and is again
  // dirty in full.
  font->AddGlyphToAtlas(510, 1);  // starts row 8, needing 9 rows
  EXPECT_EQ(8, font->GetRowTop());
  EXPECT_EQ(16, font->GetAtlas()->GetHeight());
  EXPECT_EQ((VL::RectT<float>{0, 0, 512, 16}), font->GetDirty());
  font->Upload();
  // The first Upload clears the dirty area, so the second finds nothing to load.
  font->Upload();
  EXPECT_EQ(2, font->GetUploadCount()) << "a clean atlas is not loaded again";
  window.End();
}

TEST(GlyphAtlas, OnlyRunsThatKeepTheTextureLoadIt) {
  gltest::RendererWindow window(0, 4, 4);
  window.Begin();
  VL::RCPtr<LGLGlyphRenderer> glyphs = LGLGlyphRenderer::Create();
  glyphs->BeginText(Font(11), kMeasure);
  Feed(*glyphs, Glyph('x', 4, 4));
  Feed(*glyphs, Glyph('y', 4, 4));
  const LGLCachedFont* font = glyphs->GetCurrentFont().Get();
  EXPECT_EQ(0, font->GetUploadCount()) << "measuring packs without loading";
  glyphs->EndText();
  glyphs->BeginText(Font(11), kKeep);
  // Glyphs packed by the measuring run left the atlas dirty, so BeginText with kKeep loads it
  // once.
  EXPECT_EQ(1, font->GetUploadCount()) << "loaded once when the run begins";
  Feed(*glyphs, Glyph('x', 4, 4));
  EXPECT_EQ(1, font->GetUploadCount()) << "a glyph already packed changes nothing";
  Feed(*glyphs, Glyph('z', 4, 4));
  EXPECT_EQ(2, font->GetUploadCount()) << "a new glyph is loaded for the quads that follow";
  glyphs->EndText();
  glyphs->BeginText(Font(11), kKeep);
  // The atlas is clean when this run begins, so nothing is loaded.
  EXPECT_EQ(2, font->GetUploadCount());
  glyphs->EndText();
  window.End();
}

TEST(GlyphAtlas, RunBoundsAlwaysHoldTheOrigin) {
  VL::RCPtr<LGLGlyphRenderer> glyphs = LGLGlyphRenderer::Create();
  glyphs->BeginText(Font(10), kMeasure);
  Feed(*glyphs, Glyph('m', 6, 5, 10, 20));  // extent x 10, y 20 - 5, 6 by 5
  Feed(*glyphs, Glyph('n', 4, 3, 16, 20));
  // 'm' spans x 10 to 16 and y 15 to 20; 'n' spans x 16 to 20 and y 17 to 20; joined with the
  // origin this gives 0, 0 to 20, 20.
  EXPECT_EQ((VL::RectT<float>{0, 0, 20, 20}), glyphs->GetBounds());
  // BeginText with no EndText starts a new run; without kAccumulateBounds the bounds stay empty.
  glyphs->BeginText(Font(10), LGlyphProcessor::kRunAlways);
  Feed(*glyphs, Glyph('m', 6, 5, 10, 20));
  EXPECT_EQ((VL::RectT<float>{}), glyphs->GetBounds()) << "a new run starts empty and this one measures nothing";
}

TEST(GlyphAtlas, ImagesTooWideForARowAreMeasuredButNeitherPackedNorCached) {
  VL::RCPtr<LGLGlyphRenderer> glyphs = LGLGlyphRenderer::Create();
  glyphs->BeginText(Font(10), kMeasure);
  // An image of 510 makes a 512 cell, which is refused, while the 510 cell of 508 was packed in an
  // earlier test; the cursor stays at 0.
  EXPECT_EQ(LGlyphProcessor::kNeedAll, Feed(*glyphs, Glyph('M', 510, 4)));
  EXPECT_EQ(0, glyphs->GetCurrentFont()->GetCursorX());
  // Not cached, so the same glyph is asked for in full again.
  EXPECT_EQ(LGlyphProcessor::kNeedAll, Feed(*glyphs, Glyph('M', 510, 4)));
  EXPECT_EQ(510.0f, glyphs->GetBounds().width);
}

TEST(GlyphAtlas, SixteenFontsKeepTheirAtlasesAndASeventeenthDropsTheLeastRecent) {
  VL::RCPtr<LGLGlyphRenderer> glyphs = LGLGlyphRenderer::Create();
  std::vector<VL::ConstRCPtr<VL::LFont>> fonts;
  for (int i = 0; i < 17; ++i) fonts.push_back(Font(6.0f + float(i)));
  glyphs->BeginText(fonts[0], kMeasure);
  const LGLCachedFont* first = glyphs->GetCurrentFont().Get();
  Feed(*glyphs, Glyph('q', 3, 3));
  for (int i = 1; i < 16; ++i) glyphs->BeginText(fonts[size_t(i)], kMeasure);
  glyphs->BeginText(fonts[0], kMeasure);
  EXPECT_EQ(first, glyphs->GetCurrentFont().Get()) << "still cached among 16";
  glyphs->BeginText(fonts[16], kMeasure);
  // The seventeenth font evicts font 1, the least recently begun, since font 0 was begun again
  // just before; font 1 then comes back fresh.
  glyphs->BeginText(fonts[1], kMeasure);
  GlyphRecord probe;
  probe.charCode = 'q';
  glyphs->BeginText(fonts[0], kMeasure);
  EXPECT_EQ(0, glyphs->FindGlyph(probe)) << "the font used most recently kept its atlas";
}

}  // namespace
