// Text with real fonts through both renderers, drawn into real windows. Before any test the program puts
// collections into the machine's fonts folder (vltest::InstallTestCollections), made of the machine's own
// faces under families of their own: a collection of two faces, and hostile ones (a face 0 past the end of
// the file, a claim of 0xFFFFFFFF faces, a face 0 without a 'maxp' table), beside a file that holds names and
// nothing FreeType can open. The text scene (the
// second face of the collection, a character the face lacks, one beyond the Basic Multilingual Plane, an
// unpaired surrogate, an underline) is compared with each renderer's golden in text/golden; both
// renderers measure the same advances; hostile faces fall back as a family nobody installed does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FontFileBuilder.h"
#include "GoldenImage.h"
#include "MachineFiles.h"
#include "Renderer/Font.h"
#include "RendererWindow.h"

namespace {

using VL::LFont;
using VL::LRenderer;

constexpr int kWidth = 132;
constexpr int kHeight = 58;

// The collections go into the fonts folder before anything reads it.
class InstalledCollections : public ::testing::Environment {
 public:
  void SetUp() override { vltest::InstallTestCollections(); }
};

const ::testing::Environment* const kInstalled = ::testing::AddGlobalTestEnvironment(new InstalledCollections);

std::vector<uint32_t> Pixels(const gltest::RendererWindow& window) {
  std::vector<uint32_t> pixels;
  for (int y = 0; y < window.Height(); ++y)
    for (int x = 0; x < window.Width(); ++x) pixels.push_back(window.Pixel(x, y));
  return pixels;
}

const char* Name(int type) { return type == LRenderer::kOpenGL ? "opengl" : "gdiplus"; }

// U+4E2D is in no DejaVu face; U+1D434 (mathematical italic A) is in DejaVu Serif; U+D800 has no partner.
constexpr const char16_t* kMixed = u"Ag\u4E2D\U0001D434\xD800z";

void DrawScene(LRenderer& r) {
  const Color ink{0.1f, 0.1f, 0.3f, 1};
  r.FillRect({0, 0, kWidth, kHeight}, {1, 1, 1, 1});
  r.DrawText(u"Face 0: Mono", LFont::GetFont(u"Pair Mono", 10, 0), {3, 2}, ink);
  r.DrawText(kMixed, LFont::GetFont(u"Pair Serif", 12, 0), {3, 18}, ink);
  r.DrawText(u"Underlined", LFont::GetFont(u"Pair Serif", 12, LFont::kUnderline), {3, 37}, {0, 0, 0.8f, 1});
}

TEST(RealFonts, TheSceneMatchesEachRenderersGolden) {
  for (int type : {LRenderer::kGDIPlus, LRenderer::kOpenGL}) {
    gltest::RendererWindow window(type, kWidth, kHeight);
    window.Frame(DrawScene);
    EXPECT_TRUE(vltest::MatchesGolden(std::string(GOLDEN_FOLDER) + "/text-" + Name(type) + ".png", Pixels(window),
                                      kWidth, kHeight));
  }
}

// What the characters add to a line's measured width under the renderer.
float Advance(int type, const std::u16string& characters, const VL::ConstRCPtr<LFont>& font) {
  gltest::RendererWindow window(type, 8, 8);
  return window.Renderer().MeasureText((u"x" + characters).c_str(), font).width -
         window.Renderer().MeasureText(u"x", font).width;
}

TEST(RealFonts, BothRenderersMeasureTheSameAdvances) {
  const VL::ConstRCPtr<LFont> serif = LFont::GetFont(u"Pair Serif", 12, 0);
  const struct {
    const char* what;
    std::u16string characters;
  } rows[] = {
      {"letters", u"Serif"},
      {"a word", u"Underlined"},
      {"a character the face lacks", u"\u4E2D"},
      {"a character beyond the plane", u"\U0001D434"},
      {"an unpaired surrogate", u"\xD800"},
      // Letters are left out here: the OpenGL renderer kerns pairs of them, GDI+ does not.
      {"all three in a row", u"\u4E2D\U0001D434\xD800"},
  };
  for (const auto& row : rows) {
    const float gdi = Advance(LRenderer::kGDIPlus, row.characters, serif);
    EXPECT_GT(gdi, 0) << row.what;
    EXPECT_EQ(gdi, Advance(LRenderer::kOpenGL, row.characters, serif)) << row.what;
  }
  // Missing characters are each one box: two of them take twice the room of one.
  EXPECT_EQ(Advance(LRenderer::kOpenGL, u"\u4E2D\xDC00", serif), 2 * Advance(LRenderer::kOpenGL, u"\u4E2D", serif));
}

// Each asked family draws, under each renderer, exactly as the installed family of its row.
TEST(RealFonts, AFamilyWithNoUsableFaceFallsBackAsOneNobodyInstalled) {
  std::vector<vltest::FamilyDrawnAs> rows = vltest::TestCollectionFamilies();
  rows.push_back({u"Nobody Installed", u"DejaVu Sans"});
  for (int type : {LRenderer::kGDIPlus, LRenderer::kOpenGL}) {
    auto draw = [&](const char16_t* family) {
      gltest::RendererWindow window(type, 60, 20);
      window.Frame([&](LRenderer& r) {
        r.FillRect({0, 0, 60, 20}, {1, 1, 1, 1});
        r.DrawText(u"Mgw", LFont::GetFont(family, 12, 0), {2, 2}, {0, 0, 0, 1});
      });
      return Pixels(window);
    };
    for (const auto& row : rows)
      EXPECT_EQ(draw(row.asked), draw(row.drawnAs))
          << Name(type) << ": " << VL::WideString(row.asked).ToNarrow().GetText();
  }
}

}  // namespace
