// Fonts: one shared object per (name without case, size, style), unique ids never reused, leaving the list
// with the last outside holder, and metrics measured once through the measurement renderer, or left
// unmeasured while there is none or it measures nothing.
#include <gtest/gtest.h>

#include "Renderer/D3D9Renderer.h"
#include "Renderer/Font.h"
#include "Renderer/MeasurementRendererSource.h"

namespace test {

// A measurement renderer of fixed metrics that counts its calls.
class FixedMetrics : public VL::LMeasurementRenderer {
 public:
  // Reports height 16, ascent -12 and descent 4, returns 0, and counts every call so the tests can
  // check that a font measures once.
  int GetFontMetrics(const VL::ConstRCPtr<VL::LFont>& font, int& height, int& ascent, int& descent) const override {
    ++calls;
    height = 16;
    ascent = -12;
    descent = 4;
    return 0;
  }
  VL::RectT<float> MeasureText(const VL::StringT<WCHAR, char>&, const VL::ConstRCPtr<VL::LFont>&) const override {
    return VL::RectT<float>{};
  }
  // Shared by every instance and reset in SetUp, so each test counts only its own calls.
  static inline int calls = 0;
};

// A font made without GetFont.
class UnlistedFont : public VL::LFont {
 public:
  // Built with LFont's constructor rather than GetFont, so the font is never put on the font list.
  UnlistedFont() : VL::LFont(VL::WideString(u"Unlisted"), 7, 0) {}
};

}  // namespace test

VL_CLASS_NAME(test::FixedMetrics);
VL_CLASS_NAME(test::UnlistedFont);

namespace {

using VL::ConstRCPtr;
using VL::LFont;
using VL::WideString;

// What Source hands out. It stays null until a test stores a renderer, so the installed source
// answers nothing by default.
VL::ConstRCPtr<VL::LMeasurementRenderer> g_renderer;
VL::ConstRCPtr<VL::LMeasurementRenderer> Source() { return g_renderer; }

class FontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::FixedMetrics::calls = 0;
    // Installs Source for the test and keeps the previous source, which TearDown puts back.
    previous_ = VL::SetMeasurementRendererSource(&Source);
  }
  void TearDown() override {
    VL::SetMeasurementRendererSource(previous_);
    // Drops the test's renderer before the list check. Fonts held by locals in the test body are
    // already gone by now, because TearDown runs after the body.
    g_renderer = nullptr;
    EXPECT_EQ(LFont::GetFontList().GetCount(), 0) << "every font left the list with its last holder";
  }

 private:
  VL::MeasurementRendererSource previous_ = nullptr;
};

TEST_F(FontTest, OneFontPerNameWithoutCaseSizeAndStyle) {
  // The other requests ask with style 1 and the style check expects 1, so kBold must equal 1 for
  // these comparisons to hold.
  ConstRCPtr<LFont> arial = LFont::GetFont(WideString(u"Arial"), 8.0f, LFont::kBold);
  // The temporaries from this line and the next two are released at the end of their statements,
  // so only the "Arial" font is still listed when the count is checked.
  EXPECT_EQ(LFont::GetFont(WideString(u"arial"), 8.0f, 1).Get(), arial.Get());
  EXPECT_NE(LFont::GetFont(WideString(u"Arial"), 8.5f, 1).Get(), arial.Get());
  EXPECT_NE(LFont::GetFont(WideString(u"Arial"), 8.0f, 5).Get(), arial.Get());
  EXPECT_EQ(arial->GetName(), WideString(u"Arial"));  // as first asked for
  EXPECT_EQ(arial->GetSize(), 8.0f);
  EXPECT_EQ(arial->GetStyle(), 1);
  EXPECT_EQ(LFont::GetFontList().GetCount(), 1);  // the other two had no holder left
  // FindFont ignores case as GetFont does. It answers 0 for this one listed font and -1 once a
  // font has left the list.
  EXPECT_EQ(LFont::FindFont(WideString(u"ARIAL"), 8.0f, 1), 0);
}

TEST_F(FontTest, UniqueIdsAreConsecutiveAndNeverReused) {
  ConstRCPtr<LFont> a = LFont::GetFont(WideString(u"A"), 10, 0);
  ConstRCPtr<LFont> b = LFont::GetFont(WideString(u"B"), 10, 0);
  // Ids start above zero and go up by one per new font. Releasing "A" and asking for it again
  // gives first + 2, so an id is never reused. A null font has id 0.
  int first = LFont::GetUniqueID(a);
  EXPECT_GT(first, 0);
  EXPECT_EQ(LFont::GetUniqueID(b), first + 1);
  a = nullptr;
  EXPECT_EQ(LFont::FindFont(WideString(u"A"), 10, 0), -1);
  ConstRCPtr<LFont> again = LFont::GetFont(WideString(u"A"), 10, 0);
  EXPECT_EQ(LFont::GetUniqueID(again), first + 2);
  EXPECT_EQ(LFont::GetUniqueID(nullptr), 0);
}

TEST_F(FontTest, TheLastOutsideHolderTakesTheFontOffTheList) {
  ConstRCPtr<LFont> font = LFont::GetFont(WideString(u"Tahoma"), 9, 0);
  ConstRCPtr<LFont> second = font;
  // The internal count stays 1 with two outside holders. Only dropping the last outside holder
  // takes the font off the list.
  EXPECT_EQ(font->GetInternalRefCount(), 1);
  second = nullptr;
  EXPECT_EQ(LFont::FindFont(WideString(u"Tahoma"), 9, 0), 0);
  font = nullptr;
  EXPECT_EQ(LFont::FindFont(WideString(u"Tahoma"), 9, 0), -1);
}

TEST_F(FontTest, AFontNotMadeByGetFontIsNotListed) {
  VL::RCPtr<test::UnlistedFont> font(new test::UnlistedFont);
  // A font that was never listed has no internal references to release, so the call answers
  // E_FAIL.
  EXPECT_EQ(font->ReleaseInternalReferences(), E_FAIL);
  EXPECT_EQ(LFont::GetFontList().GetCount(), 0);
}

TEST_F(FontTest, MeasuresOnceOnTheFirstQuery) {
  // The renderer is in place before the first query. The three getters then cost one
  // GetFontMetrics call between them.
  g_renderer = new test::FixedMetrics;
  ConstRCPtr<LFont> font = LFont::GetFont(WideString(u"Verdana"), 11, 0);
  EXPECT_EQ(font->GetAscent(), -12);
  EXPECT_EQ(font->GetHeight(), 16);
  EXPECT_EQ(font->GetDescent(), 4);
  EXPECT_EQ(test::FixedMetrics::calls, 1);
}

TEST_F(FontTest, StaysUnmeasuredWithoutARendererAndMeasuresLater) {
  ConstRCPtr<LFont> font = LFont::GetFont(WideString(u"Verdana"), 11, 0);
  // With no source at all the height reads -1, and the font stays unmeasured so a later query can
  // still measure it.
  VL::SetMeasurementRendererSource(nullptr);
  EXPECT_EQ(font->GetHeight(), -1);
  VL::SetMeasurementRendererSource(&Source);  // a source with no window yet answers nothing
  EXPECT_EQ(font->GetHeight(), -1);
  // Now Source returns a renderer, so the next query measures and reads the fixed height of 16.
  g_renderer = new test::FixedMetrics;
  EXPECT_EQ(font->GetHeight(), 16);
}

TEST_F(FontTest, TheDirect3D9RendererLeavesFontsUnmeasured) {
  // With this renderer, repeated queries both read -1 and the ascent reads 0, so fonts stay
  // unmeasured.
  g_renderer = VL::LD3D9Renderer::Create();
  ConstRCPtr<LFont> font = LFont::GetFont(WideString(u"Verdana"), 11, 0);
  EXPECT_EQ(font->GetHeight(), -1);
  EXPECT_EQ(font->GetHeight(), -1);
  EXPECT_EQ(font->GetAscent(), 0);
}

}  // namespace
