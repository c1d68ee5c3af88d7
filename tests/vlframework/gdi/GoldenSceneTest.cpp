// A window of visual parts, text and outlines drawn through the GDI+ renderer, compared pixel for pixel
// with the PNG in gdi/golden. With VL_REGENERATE_GOLDEN set the test writes the PNG instead
// (scripts/regenerate-goldens); a mismatch leaves the drawn image in the working folder as scene.actual.png.
#include <gtest/gtest.h>

#include "ControlBase/VisualPart.h"
#include "GdiWindow.h"
#include "Renderer/Font.h"
#include "Renderer/PolylineT.h"
#include "Renderer/RendererStateGuard.h"

namespace gditest {
namespace {

using VL::ConstRCPtr;
using VL::LColorizer;
using VL::LVisualPart;

ConstRCPtr<LColorizer> Solid(const Color& colour) {
  return VL::RCPtr<LColorizer>(LColorizer::Create(u"Solid", LColorizer::kSolid, colour, {0, 0, 0, 0}, 0, 0, 0, 0));
}

void DrawScene(VL::LRenderer& r) {
  ConstRCPtr<VL::LRenderer> renderer(&r);
  ConstRCPtr<LVisualPart> background = LVisualPart::CreateWithColorizer(u"Back", Solid({0.9f, 0.9f, 0.85f, 1}), {8, 8},
                                                                        LVisualPart::kStretch, 1, nullptr);
  // An 8 x 8 tile, cut from a larger image: amber with a dark diagonal.
  ConstRCPtr<VL::LBitmap> sheet = VL::LBitmap::CreateFilledBitmap({16, 16}, {1, 0.8f, 0.3f, 1});
  for (int i = 0; i < 8; ++i)
    Gdiplus::DllExports::GdipBitmapSetPixel(sheet->GetNativeImage(), 4 + i, 2 + i, 0xFF302010);
  ConstRCPtr<LVisualPart> tiles = LVisualPart::CreateWithImage(u"Tiles", sheet->CreateSubBitmap(4, 2, 8, 8),
                                                               LVisualPart::kTile, nullptr, 1, nullptr);
  ConstRCPtr<LVisualPart> tinted =
      LVisualPart::CreateWithImage(u"Tinted", VL::LBitmap::CreateFilledBitmap({6, 6}, {1, 1, 1, 1}),
                                   LVisualPart::kStretch, Solid({0, 0, 1, 1}), 0.5f, nullptr);
  ConstRCPtr<LVisualPart> knob = LVisualPart::CreateWithColorizer(u"Knob", Solid({0.8f, 0.1f, 0.1f, 1}), {10, 6},
                                                                  LVisualPart::kCenter, 1, nullptr);
  background->Draw(r, {96, 64});
  {
    VL::LRendererStateGuard guard(renderer, {4, 4, 40, 20}, nullptr);
    tiles->Draw(r, {40, 20});
  }
  {
    VL::LRendererStateGuard guard(renderer, {50, 4, 30, 20}, nullptr);
    tinted->Draw(r, {30, 20});
  }
  {
    VL::LRendererStateGuard guard(renderer, {50, 28, 40, 14}, nullptr);
    knob->Draw(r, {40, 14});
  }
  r.DrawText(u"Ab 12", VL::LFont::GetFont(u"Arial", 9.0f, 0), {6, 32}, {0, 0, 0, 1});
  r.DrawText(u"Bold", VL::LFont::GetFont(u"Arial", 9.0f, 1), {6, 46}, {0.1f, 0.2f, 0.6f, 1});
  VL::PolylineT<float> triangle;
  for (VL::PointT<float> p : {VL::PointT<float>{0, 10}, {10, 0}, {20, 10}}) triangle.Add(p);
  r.FillPolygon(triangle, {0.2f, 0.6f, 0.2f, 1}, {60, 48}, {1, 1}, true);
  r.DrawRect({1, 1, 93, 61}, {0.25f, 0.25f, 0.25f, 1}, 1.0f);
}

TEST(GoldenSceneTest, TheSceneMatchesItsGoldenImage) {
  GdiWindow window(96, 64);
  window.Frame(DrawScene);
  EXPECT_TRUE(vltest::MatchesGolden(std::string(GOLDEN_FOLDER) + "/scene.png", window.Pixels(), 96, 64));
}

}  // namespace
}  // namespace gditest
