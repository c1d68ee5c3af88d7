// The OpenGL renderer against the GDI+ one, both drawing into real windows: the shipped skin's closed combo
// look (parts drawn 1:1 and tiled from the skin image) gives the same pixels under both, image regions and
// destinations at the integer limit draw nothing under both, and under each the label's ink lies inside the
// line rectangle that renderer measured, and a frame shows only its invalid region under both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ControlBase/Look.h"
#include "ControlBase/LookDescriptor.h"
#include "ControlBase/VisualPart.h"
#include "ControlBase/VisualPartDescriptor.h"
#include "Utilities/Graphics/Bitmap.h"
#include "Renderer/Font.h"
#include "RendererWindow.h"

namespace {

constexpr int kWidth = 120;
constexpr int kHeight = 20;

std::vector<uint32_t> Pixels(const gltest::RendererWindow& window) {
  std::vector<uint32_t> pixels;
  for (int y = 0; y < window.Height(); ++y)
    for (int x = 0; x < window.Width(); ++x) pixels.push_back(window.Pixel(x, y));
  return pixels;
}

VL::RCPtr<VL::LLook> ClosedCombo() {
  VL::RCPtr<VL::LLookDescriptor> descriptor = gltest::ShippedDocuments()->FindLook(u"ComboBox.Pellix.Closed");
  EXPECT_TRUE(descriptor);
  VL::RCPtr<VL::LLook> look = VL::LLook::Create(descriptor, 0);
  look->Layout(kWidth, kHeight);
  return look;
}

// The look's parts (and with text, its label) drawn in one frame by a renderer of the type.
std::vector<uint32_t> DrawLook(int type, const char16_t* text) {
  gltest::RendererWindow window(type, kWidth, kHeight);
  VL::RCPtr<VL::LLook> look = ClosedCombo();
  if (text != nullptr) {
    look->SetFont(VL::LFont::GetFont(u"DejaVu Sans", 9.0f, 0));
    look->SetText(text);
  }
  window.Frame([&](VL::LRenderer& r) {
    VL::RectList update;
    update.AddRect({0, 0, kWidth, kHeight});
    look->DrawClientPart(r, update);
    look->DrawNonClientParts(r, update);
    if (text != nullptr) look->DrawLabelText(r, update, {0, 0});
  });
  return Pixels(window);
}

TEST(GLAgainstGdi, TheShippedClosedComboLooksTheSameUnderBothRenderers) {
  const std::vector<uint32_t> gdi = DrawLook(VL::LRenderer::kGDIPlus, nullptr);
  const std::vector<uint32_t> gl = DrawLook(VL::LRenderer::kOpenGL, nullptr);
  ASSERT_EQ(gdi.size(), gl.size());
  int differing = 0;
  for (size_t i = 0; i < gdi.size(); ++i)
    if (gdi[i] != gl[i] && differing++ < 5)
      ADD_FAILURE() << "pixel " << i % kWidth << "," << i / kWidth << ": GDI+ " << std::hex << gdi[i] << ", GL "
                    << gl[i];
  EXPECT_EQ(0, differing);
  EXPECT_GT(std::count_if(gdi.begin(), gdi.end(), [](uint32_t p) { return p != 0xFF000000u; }), kWidth * kHeight / 2)
      << "the look covers the window";
}

TEST(GLAgainstGdi, TheTiledAndUnscaledBitmapDrawsAgree) {
  VL::ConstRCPtr<VL::LBitmap> bitmap = gltest::PatternBitmap(7, 5);
  VL::ConstRCPtr<VL::LBitmap> part = bitmap->CreateSubBitmap(1, 1, 4, 3);
  auto draw = [&](int type) {
    gltest::RendererWindow window(type, 40, 20);
    window.Frame([&](VL::LRenderer& r) {
      r.DrawBitmap(bitmap, {0, 0, 7, 5}, VL::LRenderer::kStretch);
      r.DrawBitmap(part, {8, 0, 4, 3}, VL::LRenderer::kTile);
      // The GL renderer's last tiles reach past the destination: the clip keeps them in it, as GDI+ does.
      r.PushClipAndTranslation({14, 2, 23, 15}, {14, 2, 23, 15}, nullptr, false);
      r.DrawBitmap(part, {0, 0, 23, 15}, VL::LRenderer::kTile);
      r.PopState();
    });
    return Pixels(window);
  };
  EXPECT_EQ(draw(VL::LRenderer::kGDIPlus), draw(VL::LRenderer::kOpenGL));
}

// A skin part whose image location is the largest a skin can give (its region starts at the integer
// limit, where the image has no pixel, and ends past it), and a bitmap drawn at a destination that ends
// past the limit: each renderer draws nothing of them into the window, by every resize type, and the
// pattern drawn after them is still there.
TEST(GLAgainstGdi, RegionsAndDestinationsAtTheIntegerLimitDrawNothing) {
  const VL::RCPtr<VL::LVisualPartDescriptor> shipped = gltest::ShippedDocuments()->FindVisualPart(u"Tarvix.ProductPicture");
  ASSERT_TRUE(shipped);
  const VL::ConstRCPtr<VL::LBitmap> pattern = gltest::PatternBitmap(4, 4);
  constexpr uint32_t kBlue = 0xFF0000FFu;
  for (int resizeType : {VL::LRenderer::kStretch, VL::LRenderer::kTile, VL::LRenderer::kCenter}) {
    const VL::ConstRCPtr<VL::LVisualPart> far =
        VL::LVisualPartDescriptor::Create(u"Far", {shipped->image.file, 2147483647, 2147483647, 200, 20}, 200, 20,
                                          resizeType, nullptr, 1.0f, {})
            ->GetVisualPart();
    ASSERT_TRUE(far);
    for (int type : {VL::LRenderer::kGDIPlus, VL::LRenderer::kOpenGL}) {
      SCOPED_TRACE("resize type " + std::to_string(resizeType) + ", renderer " + std::to_string(type));
      gltest::RendererWindow window(type, 40, 20);
      window.Frame([&](VL::LRenderer& r) {
        r.FillRect({0, 0, 40, 20}, {0, 0, 1, 1});
        far->Draw(r, {30, 10});
        r.DrawBitmap(pattern, {2147483600, 2147483600, 100, 100}, resizeType);
        r.DrawBitmap(pattern, {36, 16, 4, 4}, VL::LRenderer::kStretch);
      });
      std::vector<uint32_t> pixels = Pixels(window);
      EXPECT_EQ(0xFF000040u, pixels[16 * 40 + 36]) << "the pattern's first pixel";
      for (int py = 16; py < 20; ++py)
        for (int px = 36; px < 40; ++px) pixels[size_t(py) * 40 + px] = kBlue;
      EXPECT_EQ(std::vector<uint32_t>(pixels.size(), kBlue), pixels);
    }
  }
}

// Under the renderer, the label's ink (pixels that the text changed) and the line rectangle it measured.
void CheckLabelInk(int type) {
  const std::vector<uint32_t> plain = DrawLook(type, nullptr);
  gltest::RendererWindow window(type, kWidth, kHeight);
  VL::RCPtr<VL::LLook> look = ClosedCombo();
  look->SetFont(VL::LFont::GetFont(u"DejaVu Sans", 9.0f, 0));
  look->SetText(u"Wide Text");
  window.Frame([&](VL::LRenderer& r) {
    VL::RectList update;
    update.AddRect({0, 0, kWidth, kHeight});
    look->DrawClientPart(r, update);
    look->DrawNonClientParts(r, update);
    look->DrawLabelText(r, update, {0, 0});
  });
  VL::RectT<float> line = look->GetLabel()->GetLineRect(0);
  // The look hands the renderer the line's corner cut to whole pixels; the measured extent goes from there.
  const float left = float(look->GetTextPosition().x) + std::trunc(line.x);
  const float top = float(look->GetTextPosition().y) + std::trunc(line.y);
  ASSERT_GT(line.width, 20.0f) << type;
  int ink = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      if (window.Pixel(x, y) == plain[size_t(y) * kWidth + x]) continue;
      ++ink;
      EXPECT_TRUE(float(x) >= left && float(x) < left + line.width && float(y) >= top && float(y) < top + line.height)
          << "renderer " << type << ": ink at " << x << "," << y << " outside " << left << "," << top << " "
          << line.width << "x" << line.height;
    }
  EXPECT_GT(ink, 20) << type;
}

TEST(GLAgainstGdi, LabelTextLiesInsideTheMeasuredLineUnderBoth) {
  CheckLabelInk(VL::LRenderer::kGDIPlus);
  CheckLabelInk(VL::LRenderer::kOpenGL);
}

TEST(GLAgainstGdi, AFrameShowsOnlyItsInvalidRegionUnderBoth) {
  for (int type : {VL::LRenderer::kGDIPlus, VL::LRenderer::kOpenGL}) {
    gltest::RendererWindow window(type, 16, 8);
    window.Frame([](VL::LRenderer& r) { r.FillRect({0, 0, 16, 8}, {1, 0, 0, 1}); });
    // The next frame draws everywhere, but only two rectangles are invalid.
    VL::RectList& region = window.Context()->GetInvalidRegion();
    region.FreeAll();
    region.AddRect({2, 1, 5, 3});
    region.AddRect({10, 4, 12, 8});
    VL::LRenderer& r = window.Renderer();
    r.BeginDraw(window.Context());
    r.PushClipAndTranslation({0, 0, 16, 8}, {0, 0, 16, 8}, nullptr, false);
    r.FillRect({0, 0, 16, 8}, {0, 0, 1, 1});
    r.PopState();
    r.EndDraw(window.Context());
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x) {
        const bool invalid = (x >= 2 && x < 5 && y >= 1 && y < 3) || (x >= 10 && x < 12 && y >= 4);
        EXPECT_EQ(invalid ? 0xFF0000FFu : 0xFFFF0000u, window.Pixel(x, y))
            << "renderer " << type << " at " << x << "," << y;
      }
  }
}

}  // namespace
