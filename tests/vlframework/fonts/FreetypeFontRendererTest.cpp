// The FreeType font renderer on the machine's installed fonts, with a caching glyph processor: coverage
// levels by size, a second run that finds every glyph, metrics, the first face of the index, wide glyph
// boxes, the width limit, two renderers sharing FreeType, missing characters, surrogates, and the faces
// of real and hostile collections put in the fonts folder.
#include "Renderer/FontRenderer/FreetypeFontRenderer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "CachingGlyphProcessor.h"
#include "FontFileBuilder.h"
#include "Renderer/Font.h"
#include "Renderer/FontRenderer/FontFileInfo.h"
#include "Renderer/FontRenderer/FontRegistry.h"
#include "Renderer/MeasurementRenderer.h"
#include "Renderer/MeasurementRendererSource.h"

namespace {

using VL::ConstRCPtr;
using VL::LFont;
using VL::RCPtr;
using vltest::CachingGlyphProcessor;

// Fonts measure their metrics through the application's measurement renderer: here, the renderer under test.
class Measurer : public VL::LMeasurementRenderer {
 public:
  static RCPtr<VL::LFontRenderer>& Renderer() {
    static RCPtr<VL::LFontRenderer> renderer;
    return renderer;
  }
  int GetFontMetrics(const ConstRCPtr<LFont>& font, int& height, int& ascent, int& descent) const override {
    return Renderer()->GetFontMetrics(font, height, ascent, descent);
  }
  VL::RectT<float> MeasureText(const VL::WideString& text, const ConstRCPtr<LFont>& font) const override {
    return Renderer()->MeasureText(text, font);
  }
};

}  // namespace

VL_CLASS_NAME(Measurer);

namespace {

class FreetypeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    processor_ = RCPtr<CachingGlyphProcessor>(new CachingGlyphProcessor);
    renderer_ = VL::LFreetypeFontRenderer::Create(processor_, processor_);
    Measurer::Renderer() = renderer_;
    previous_ = VL::SetMeasurementRendererSource([] { return ConstRCPtr<VL::LMeasurementRenderer>(new Measurer); });
  }
  void TearDown() override {
    VL::SetMeasurementRendererSource(previous_);
    Measurer::Renderer() = nullptr;
  }

  int Render(const char16_t* text, const ConstRCPtr<LFont>& font, int maxWidth = 0) {
    return renderer_->RenderText(text, font, processor_, 0, maxWidth, 3);
  }

  RCPtr<CachingGlyphProcessor> processor_;
  RCPtr<VL::LFreetypeFontRenderer> renderer_;
  VL::MeasurementRendererSource previous_ = nullptr;
};

ConstRCPtr<LFont> Sans(float points, int style = 0) { return LFont::GetFont(u"DejaVu Sans", points, style); }

TEST_F(FreetypeTest, BelowEightPointsCoverageIsBlackOrWhiteFromEightItHasGreyLevels) {
  struct Row {
    float points;
    bool grey;
  } rows[] = {{7.5f, false}, {7.99f, false}, {8.0f, true}, {12.0f, true}};
  for (const Row& row : rows) {
    processor_->cache.clear();
    ASSERT_EQ(Render(u"Sag", Sans(row.points)), 3);
    ASSERT_EQ(processor_->added.size(), 3u);
    bool greySeen = false;
    for (const CachingGlyphProcessor::Added& glyph : processor_->added) {
      const auto& bitmap = glyph.record.bitmap;
      ASSERT_TRUE(bitmap);
      for (int y = 0; y < bitmap->GetHeight(); ++y)
        for (int x = 0; x < bitmap->GetWidth(); ++x) {
          unsigned char c = *bitmap->GetPixelAddress(x, y);
          if (c != 0 && c != 0xFF) greySeen = true;
        }
    }
    EXPECT_EQ(greySeen, row.grey) << row.points;
  }
}

TEST_F(FreetypeTest, ASecondRunFindsEveryGlyphAndLoadsNothingFromFreetype) {
  ASSERT_EQ(Render(u"World", Sans(10)), 5);
  for (const CachingGlyphProcessor::Added& glyph : processor_->added) EXPECT_EQ(glyph.needs, 7);
  // What the cache holds is taken as it stands: a glyph index FreeType could not load and an advance of
  // 10 pixels reach the processor untouched, so nothing was asked of FreeType.
  for (auto& [code, record] : processor_->cache) {
    record.glyphIndex = 60000;
    record.advance = 10 << 6;
  }
  ASSERT_EQ(Render(u"World", Sans(10)), 5);
  ASSERT_EQ(processor_->added.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    const VL::GlyphRecord& record = processor_->added[i].record;
    EXPECT_EQ(processor_->added[i].needs, 0);
    EXPECT_EQ(record.glyphIndex, 60000u);
    EXPECT_FALSE(record.bitmap);
    EXPECT_EQ(record.penX, 10.0f * static_cast<float>(i));
    EXPECT_EQ(record.index, static_cast<int>(i));
  }
}

TEST_F(FreetypeTest, MetricsHoldTheCellAndNeverLessThanTheEmInPixels) {
  for (float points : {6.0f, 9.0f, 12.0f, 30.0f}) {
    int height = -1, ascent = 1, descent = -1;
    ASSERT_EQ(renderer_->GetFontMetrics(Sans(points), height, ascent, descent), S_OK);
    EXPECT_LT(ascent, 0) << points;
    EXPECT_GT(descent, 0) << points;
    EXPECT_GE(height, descent - ascent) << points;
    EXPECT_GE(height, static_cast<int>(96 * points / 72)) << points;
  }
  // The font measures itself through the same renderer.
  ConstRCPtr<LFont> font = Sans(12);
  int height = 0, ascent = 0, descent = 0;
  renderer_->GetFontMetrics(font, height, ascent, descent);
  EXPECT_GE(font->GetHeight(), 16);
  EXPECT_EQ(font->GetHeight(), height);
  EXPECT_EQ(font->GetAscent(), ascent);
  // A family the index does not know, with no default font: the system's user-interface family, as GDI+
  // falls back to its sans-serif family.
  int sansHeight = 0, sansAscent = 0, sansDescent = 0;
  ASSERT_EQ(renderer_->GetFontMetrics(Sans(9), sansHeight, sansAscent, sansDescent), S_OK);
  ASSERT_EQ(renderer_->GetFontMetrics(LFont::GetFont(u"Nowhere", 9, 0), height, ascent, descent), S_OK);
  EXPECT_EQ(std::tie(height, ascent, descent), std::tie(sansHeight, sansAscent, sansDescent));
  EXPECT_EQ(Render(u"a", LFont::GetFont(u"Nowhere", 9, 0)), 1);
}

TEST_F(FreetypeTest, TheFirstFaceOfTheIndexRenders) {
  ConstRCPtr<LFont> first = LFont::GetFont(VL::GetFontFileList()[0]->GetFamily(), 12, 0);
  ASSERT_EQ(VL::LFontFileInfo::GetFileID(first), 0);
  EXPECT_EQ(Render(u"abc", first), 3);
  EXPECT_EQ(processor_->added.size(), 3u);
  int height = 0, ascent = 0, descent = 0;
  EXPECT_EQ(renderer_->GetFontMetrics(first, height, ascent, descent), S_OK);
}

TEST_F(FreetypeTest, AnEmptyTextRunsNoGlyphAndMeasuresTheCell) {
  ConstRCPtr<LFont> font = Sans(10);
  EXPECT_EQ(Render(u"", font), 0);
  EXPECT_EQ(processor_->begins, 1);
  EXPECT_EQ(processor_->ends, 1);
  EXPECT_TRUE(processor_->added.empty());
  VL::RectT<float> box = renderer_->MeasureText(u"", font);
  float top = std::min(0.0f, static_cast<float>(font->GetAscent()));
  EXPECT_EQ(box.x, 0.0f);
  EXPECT_EQ(box.y, top);
  EXPECT_EQ(box.width, 1.0f);
  EXPECT_EQ(box.height, std::max(0.0f, static_cast<float>(font->GetDescent())) - top);
}

TEST_F(FreetypeTest, MeasureTextCoversTheGlyphsAndTheCell) {
  ConstRCPtr<LFont> font = Sans(10);
  VL::RectT<float> one = renderer_->MeasureText(u"i", font);
  VL::RectT<float> many = renderer_->MeasureText(u"Hello world", font);
  EXPECT_GT(many.width, one.width * 4);
  EXPECT_LE(many.y, static_cast<float>(font->GetAscent()));
  EXPECT_GE(many.y + many.height, static_cast<float>(font->GetDescent()));
  EXPECT_EQ(processor_->ends, processor_->begins);
}

TEST_F(FreetypeTest, KerningMovesTheSecondGlyphOnlyInAFaceWithKerning) {
  auto penOfSecond = [&](const char16_t* face, const char16_t* text) {
    processor_->cache.clear();
    EXPECT_EQ(Render(text, LFont::GetFont(face, 12, 0)), 2);
    const VL::GlyphRecord& first = processor_->added.at(0).record;
    // The first glyph of a face with kerning starts right of a negative left edge.
    EXPECT_EQ(first.penX, first.left < 0 && std::u16string(face) == u"DejaVu Sans" ? -first.left : 0);
    return processor_->added.at(1).record.penX - first.penX - static_cast<float>(static_cast<int16_t>(first.advance) / 64);
  };
  EXPECT_EQ(penOfSecond(u"DejaVu Sans", u"AV"), -1.0f);  // the face's pair A-V: -1 pixel at 12 points
  EXPECT_EQ(penOfSecond(u"DejaVu Sans", u"AA"), 0.0f);
  EXPECT_EQ(penOfSecond(u"DejaVu Sans Mono", u"AV"), 0.0f);  // no kerning in the face
  EXPECT_EQ(penOfSecond(u"DejaVu Sans", u"jj"), 0.0f);  // j reaches left of its pen
}

TEST_F(FreetypeTest, GlyphBoxesBeyondABytesRangeKeepTheirSize) {
  ASSERT_EQ(Render(u"W", Sans(200)), 1);
  ASSERT_EQ(processor_->added.size(), 1u);
  const VL::GlyphRecord& w = processor_->added[0].record;
  EXPECT_GT(w.right, 200);  // a 200-point W is about 270 pixels wide
  EXPECT_GT(w.bottom - w.top, 150);
  EXPECT_LT(w.top, -127);
  EXPECT_GT(w.bitmap->GetWidth(), 200);
}

TEST_F(FreetypeTest, AWidthLimitEndsTheRunBeforeTheFirstGlyphThatPassesIt) {
  ASSERT_EQ(Render(u"Hello", Sans(10)), 5);
  float full = processor_->added.back().record.penX + static_cast<float>(processor_->added.back().record.right);
  int limit = static_cast<int>(full) - 1;
  EXPECT_EQ(Render(u"Hello", Sans(10), limit), 4);
  ASSERT_EQ(processor_->added.size(), 4u);
  for (const CachingGlyphProcessor::Added& glyph : processor_->added)
    EXPECT_LE(glyph.record.penX + static_cast<float>(glyph.record.right), static_cast<float>(limit));
  EXPECT_EQ(processor_->ends, processor_->begins);
}

TEST_F(FreetypeTest, TwoRenderersShareFreetypeUntilTheLastGoes) {
  RCPtr<CachingGlyphProcessor> other(new CachingGlyphProcessor);
  {
    RCPtr<VL::LFreetypeFontRenderer> second = VL::LFreetypeFontRenderer::Create(other, other);
    EXPECT_EQ(second->RenderText(u"ab", Sans(9), other, 0, 0, 3), 2);
  }
  // The first renderer's FreeType objects and index outlive the second renderer.
  EXPECT_GT(VL::GetFontFileList().GetCount(), 0);
  processor_->cache.clear();
  EXPECT_EQ(Render(u"ab", Sans(9)), 2);
  EXPECT_EQ(processor_->added.size(), 2u);
}

// The glyphs of a run: face index and advance of each.
std::vector<std::pair<uint32_t, uint32_t>> Glyphs(const CachingGlyphProcessor& processor) {
  std::vector<std::pair<uint32_t, uint32_t>> glyphs;
  for (const CachingGlyphProcessor::Added& glyph : processor.added)
    glyphs.emplace_back(glyph.record.glyphIndex, glyph.record.advance);
  return glyphs;
}

TEST_F(FreetypeTest, ACharacterTheFaceLacksIsItsGlyphZeroWithThatGlyphsAdvance) {
  // U+4E2D is no DejaVu character; nor is a surrogate on its own, before a letter or at the end.
  for (const char16_t* text : {u"a\u4E2Db", u"a\xD800" u"b", u"a\xDC00" u"b", u"ab\xD83D"}) {
    processor_->cache.clear();
    const std::u16string units(text);
    ASSERT_EQ(Render(text, Sans(12)), int(units.size()));
    ASSERT_EQ(processor_->added.size(), 3u);
    const VL::GlyphRecord& missing = processor_->added[units.size() == 3 && units[2] >= 0xD800 ? 2 : 1].record;
    EXPECT_EQ(missing.glyphIndex, 0u);
    EXPECT_GT(int16_t(missing.advance & 0xFFFF), 0) << "the box takes room";
    EXPECT_TRUE(missing.bitmap && missing.bitmap->GetWidth() > 0) << "the box is drawn";
  }
  // Measured the same: the line grows by the box's advance.
  const float box = float(int16_t(processor_->added[2].record.advance & 0xFFFF) >> 6);
  EXPECT_EQ(renderer_->MeasureText(u"a\u4E2Db", Sans(12)).width, renderer_->MeasureText(u"ab", Sans(12)).width + box);
  // Control characters take no room, as under GDI+.
  processor_->cache.clear();
  EXPECT_EQ(Render(u"a\tb\r", Sans(12)), 4);
  EXPECT_EQ(processor_->added.size(), 2u);
}

TEST_F(FreetypeTest, ASurrogatePairIsOneCharacterBeyondTheBasicPlane) {
  // U+1F600 (a face) and U+1D538 (double-struck A) are DejaVu Sans glyphs.
  ASSERT_EQ(Render(u"a\U0001F600\U0001D538b", Sans(12)), 6);
  ASSERT_EQ(processor_->added.size(), 4u);
  EXPECT_EQ(processor_->added[1].record.charCode, 0x1F600u);
  EXPECT_EQ(processor_->added[2].record.charCode, 0x1D538u);
  for (const CachingGlyphProcessor::Added& glyph : processor_->added) EXPECT_NE(glyph.record.glyphIndex, 0u);
  // Each character's index counts UTF-16 units: the pair before b took two.
  EXPECT_EQ(processor_->added[3].record.index, 5);
  // Cached under its code point, the pair is found again without FreeType.
  ASSERT_EQ(Render(u"\U0001F600", Sans(12)), 2);
  EXPECT_EQ(processor_->added.at(0).needs, 0);
}

// Collections in the fonts folder: each family draws the glyphs of the installed family of its row.
TEST_F(FreetypeTest, ACollectionsFacesAreOpenedByTheirIndexAndUnusableOnesFallBack) {
  vltest::InstallTestCollections();
  ASSERT_EQ(VL::ScanSystemFonts(), S_OK);
  for (const vltest::FamilyDrawnAs& row : vltest::TestCollectionFamilies()) {
    processor_->cache.clear();
    ASSERT_EQ(Render(u"Mg", LFont::GetFont(row.drawnAs, 12, 0)), 2);
    const auto expected = Glyphs(*processor_);
    processor_->cache.clear();
    ASSERT_EQ(Render(u"Mg", LFont::GetFont(row.asked, 12, 0)), 2);
    EXPECT_EQ(Glyphs(*processor_), expected) << VL::WideString(row.asked).ToNarrow().GetText();
  }
  vltest::RemoveTestCollections();
}

}  // namespace
