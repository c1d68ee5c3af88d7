// Visual parts: the colour under a point for each resize type, drawing through the GDI+ renderer (which
// must agree with the colour query), the descriptor's cached part and the errors.
#include <gtest/gtest.h>

#include <functional>

#include "ControlBase/DockedPart.h"
#include "ControlBase/VisualPart.h"
#include "ErrorText.h"
#include "GdiWindow.h"
#include "Utilities/Graphics/Bitmap.h"

namespace gditest {
namespace {

using VL::ConstRCPtr;
using VL::LBitmap;
using VL::LColorizer;
using VL::LVisualPart;
using VL::PointT;

// Wraps a solid colorizer of one ARGB colour in a const pointer. The gradient end colour is zero
// and the remaining numeric settings are left at zero.
ConstRCPtr<LColorizer> Solid(uint32_t argb) {
  return VL::RCPtr<LColorizer>(
      LColorizer::Create(u"Solid", LColorizer::kSolid, Color().FromARGB(argb), {0, 0, 0, 0}, 0, 0, 0, 0));
}

using vltest::ErrorText;

// Makes a part from a bitmap with the given resize type. It has no colorizer, a factor of 1.0 and
// no mask; the last argument is the mask, as the masked case further down shows.
ConstRCPtr<LVisualPart> ImagePart(const ConstRCPtr<LBitmap>& bitmap, int resizeType) {
  return LVisualPart::CreateWithImage(u"Part", bitmap, resizeType, nullptr, 1.0f, nullptr);
}

// Each row pairs a part, a point and a destination size with the colour the float query must
// answer. The cases cover tiling, centring, enlarging and shrinking stretch, the part's own size,
// and points outside the destination.
TEST(VisualPartTest, ColourAtPointForEachResizeType) {
  // The shipped "Transparent" part: 64 x 64, tiled, "ActiveBorder" (0xB4B4B4) with alpha modifier 0.
  ConstRCPtr<LVisualPart> transparent =
      LVisualPart::CreateWithColorizer(u"Transparent", Solid(0xFFB4B4B4), {64, 64}, LVisualPart::kTile, 0.0f, nullptr);
  // "Button.Hyperlink": alpha modifier 0.01 answers alpha 3, so points over it count as solid.
  ConstRCPtr<LVisualPart> hyperlink = LVisualPart::CreateWithColorizer(u"Hyperlink", Solid(0xFF0000FF), {10, 10},
                                                                       LVisualPart::kStretch, 0.01f, nullptr);
  // A 4 x 4 tile repeats every 4 pixels. The point (9.2, 5.0) truncates to (9, 5), and 9 mod 4 and
  // 5 mod 4 give pixel (1, 1).
  ConstRCPtr<LVisualPart> tile = ImagePart(PatternBitmap(4, 4), LVisualPart::kTile);
  // A 10 x 10 image centred in 30 x 20 starts at ((30 - 10) / 2, (20 - 10) / 2) = (10, 5). So (10,
  // 5) reads pixel (0, 0), and (9, 5) falls just left of the image.
  ConstRCPtr<LVisualPart> centre = ImagePart(PatternBitmap(10, 10), LVisualPart::kCenter);
  // Drawn at 20 x 20, this image scales by 10 / 20 = 0.5. The point (15.9, 7) maps to (7.95, 3.5),
  // which truncates to pixel (7, 3).
  ConstRCPtr<LVisualPart> stretch = ImagePart(PatternBitmap(10, 10), LVisualPart::kStretch);
  // 100 x 100, transparent but for pixel (21, 21).
  ConstRCPtr<LBitmap> sparse = LBitmap::CreateFilledBitmap({100, 100}, {0, 0, 0, 0});
  // Sets the single opaque pixel through the GDI+ flat API on the bitmap's native image.
  Gdiplus::DllExports::GdipBitmapSetPixel(sparse->GetNativeImage(), 21, 21, 0xFF123456);
  // Drawn at 50 x 50, each destination pixel covers a 2 x 2 source block. Point (10, 10) covers
  // source 20..21, which holds the opaque (21, 21). Point (30, 30) covers 60..61, where every
  // pixel is transparent.
  ConstRCPtr<LVisualPart> shrunk = ImagePart(sparse, LVisualPart::kStretch);
  // As wide and high as a skin can say, transparent everywhere, drawn at 2 x 2: each destination pixel
  // covers millions of source pixels a side, and the query must not read them all.
  ConstRCPtr<LVisualPart> vast = LVisualPart::CreateWithColorizer(u"Vast", Solid(0xFFB4B4B4), {2147483647, 2147483647},
                                                                  LVisualPart::kStretch, 0.0f, nullptr);

  // The colour field holds either an ARGB value or LVisualPart::kNothing for a point the part does
  // not cover.
  struct Row {
    const char* name;
    const LVisualPart* part;
    PointT<float> point;
    PointT<float> size;
    uint32_t colour;
  };
  // Two alpha cases are worked here. An alpha modifier of 0 keeps the colour channels with alpha
  // 0. A modifier of 0.01 gives 0.01 x 255 = 2.55, which rounds to 3.
  const Row rows[] = {
      {"transparent inside", transparent.Get(), {5, 70}, {100, 100}, 0x00B4B4B4},
      {"transparent outside", transparent.Get(), {100, 5}, {100, 100}, LVisualPart::kNothing},
      {"hyperlink alpha rounds to 3", hyperlink.Get(), {1, 1}, {30, 30}, 0x030000FF},
      {"tile: (9.2, 5.0) at 10 x 10 reads pixel (1, 1)", tile.Get(), {9.2f, 5.0f}, {10, 10}, PatternAt(1, 1)},
      {"centre: the middle of 10 x 10 at 30 x 20", centre.Get(), {10, 5}, {30, 20}, PatternAt(0, 0)},
      {"centre: beside the image there is nothing", centre.Get(), {9, 5}, {30, 20}, LVisualPart::kNothing},
      {"stretch enlarged: trunc(scale x point)", stretch.Get(), {15.9f, 7}, {20, 20}, PatternAt(7, 3)},
      {"stretch shrunk: the first opaque pixel of the covered block", shrunk.Get(), {10, 10}, {50, 50}, 0xFF123456},
      {"stretch shrunk: a transparent block answers its last pixel", shrunk.Get(), {30, 30}, {50, 50}, 0},
      {"stretch shrunk a million times over: a bounded read", vast.Get(), {1, 1}, {2, 2}, 0x00B4B4B4},
      {"own size: the pixel under the rounded point", stretch.Get(), {2.5f, 3.4f}, {10, 10}, PatternAt(3, 3)},
      {"outside the destination", stretch.Get(), {20, 0}, {20, 20}, LVisualPart::kNothing},
  };
  // The row name goes into each failure message, so a failing case identifies itself.
  for (const Row& row : rows) EXPECT_EQ(row.colour, row.part->GetColorAtPoint(row.point, row.size)) << row.name;
  // The integer overload reads in the bitmap's own coordinates. x = 4 lies one past a 4-pixel-wide
  // tile, so it answers kNothing.
  EXPECT_EQ(LVisualPart::kNothing, tile->GetColorAtPoint(PointT<LONG>{4, 0}));
}

// Compares every drawn window pixel with the float query at the same point and size. Drawing and
// querying must agree for each resize type.
TEST(VisualPartTest, DrawnPixelsAgreeWithTheColourQuery) {
  struct Row {
    int resizeType;
    int width, height;
  };
  ConstRCPtr<LBitmap> bitmap = PatternBitmap(6, 4);
  // Tile sizes 25 x 11 and 30 x 9 are not multiples of 6 x 4, so the last tiles are cut off. 18 x
  // 8 enlarges the image three and two times, and 6 x 4 is the bitmap's own size.
  for (const Row& row :
       {Row{LVisualPart::kTile, 25, 11}, Row{LVisualPart::kTile, 30, 9}, Row{LVisualPart::kCenter, 12, 8},
        Row{LVisualPart::kStretch, 18, 8}, Row{LVisualPart::kStretch, 6, 4}}) {
    SCOPED_TRACE(row.resizeType);
    ConstRCPtr<LVisualPart> part = ImagePart(bitmap, row.resizeType);
    GdiWindow window(row.width, row.height);
    window.Frame([&](VL::LRenderer& r) { part->Draw(r, {float(row.width), float(row.height)}); });
    for (int y = 0; y < row.height; ++y)
      for (int x = 0; x < row.width; ++x) {
        uint32_t query =
            part->GetColorAtPoint(PointT<float>{float(x), float(y)}, {float(row.width), float(row.height)});
        // kNothing is compared as 0 because pixels that nothing was drawn on read back as 0.
        ASSERT_EQ(query == LVisualPart::kNothing ? 0u : query, window.Pixel(x, y)) << x << "," << y;
      }
  }
}

// A 10 x 10 flat part centred in 25 x 24 starts at (25 - 10) / 2 = 7 truncated and (24 - 10) / 2 =
// 7. It therefore covers x and y from 7 to 16.
TEST(VisualPartTest, FlatPartsFillOrCentreTheirColour) {
  ConstRCPtr<LVisualPart> centred =
      LVisualPart::CreateWithColorizer(u"Flat", Solid(0xFF000000), {10, 10}, LVisualPart::kCenter, 1.0f, nullptr);
  GdiWindow window(25, 24);
  window.Frame([&](VL::LRenderer& r) { centred->Draw(r, {25, 24}); });
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 25; ++x) {
      bool inside = x >= 7 && x < 17 && y >= 7 && y < 17;
      ASSERT_EQ(inside ? 0xFF000000u : 0u, window.Pixel(x, y)) << x << "," << y;
    }
  // With an alpha modifier of 0, Draw returns 0 and leaves the surface untouched.
  ConstRCPtr<LVisualPart> invisible =
      LVisualPart::CreateWithColorizer(u"Flat", Solid(0xFF000000), {4, 4}, LVisualPart::kStretch, 0.0f, nullptr);
  GdiWindow empty(6, 6);
  empty.Frame([&](VL::LRenderer& r) { EXPECT_EQ(0, invisible->Draw(r, {6, 6})); });
  EXPECT_EQ(0u, empty.Pixel(3, 3));
}

// A gradient colorizer whose two colours are equal fills a bitmap of the part's size, which a skin may make
// wider than the largest surface the renderer draws from: the frame goes on without it, and the part still
// answers its colour.
TEST(VisualPartTest, AFilledPartWiderOrTallerThanASurfaceIsLeftOutOfTheFrame) {
  const Color blue = Color().FromARGB(0xFF0000FF);
  ConstRCPtr<LColorizer> even =
      VL::RCPtr<LColorizer>(LColorizer::Create(u"Even", LColorizer::kLinearGradient, blue, blue, 0, 0, 0, 0));
  ConstRCPtr<LVisualPart> after =
      LVisualPart::CreateWithColorizer(u"After", Solid(0xFF000000), {2, 2}, LVisualPart::kStretch, 1.0f, nullptr);
  // A part 40000 pixels long on one axis, checked for width and then for height.
  for (PointT<LONG> size : {PointT<LONG>{40000, 1}, PointT<LONG>{1, 40000}}) {
    ConstRCPtr<LVisualPart> huge =
        LVisualPart::CreateWithColorizer(u"Huge", even, size, LVisualPart::kStretch, 1.0f, nullptr);
    // The filled bitmap is still made at this size, and the colour query reads it directly.
    ASSERT_TRUE(huge->GetBitmap());
    EXPECT_EQ(0xFF0000FFu, huge->GetColorAtPoint(PointT<LONG>{size.x - 1, size.y - 1}));
    GdiWindow window(8, 4);
    window.Frame([&](VL::LRenderer& r) {
      // Draw returns 0 without drawing. The 2 x 2 black part drawn afterwards shows that the frame
      // carried on past the huge part.
      EXPECT_EQ(0, huge->Draw(r, {8, 4}));
      after->Draw(r, {2, 2});
    });
    EXPECT_EQ(0u, window.Pixel(5, 3)) << size.x << " x " << size.y;
    EXPECT_EQ(0xFF000000u, window.Pixel(1, 1)) << size.x << " x " << size.y;
  }
}

// The colorizer tints a copy of the bitmap. The source bitmap stays white, and the part holds a
// bitmap object different from the one it was given.
TEST(VisualPartTest, AColorizerColoursAPrivateCopy) {
  ConstRCPtr<LBitmap> white = LBitmap::CreateFilledBitmap({3, 3}, {1, 1, 1, 1});
  ConstRCPtr<LVisualPart> tinted =
      LVisualPart::CreateWithImage(u"Tinted", white, LVisualPart::kStretch, Solid(0xFF0000FF), 0.5f, nullptr);
  EXPECT_EQ(0xFF8080FFu, tinted->GetColorAtPoint(PointT<LONG>{1, 1}));
  EXPECT_EQ(0xFFFFFFFFu, white->GetPixel(1, 1).ToARGB());
  EXPECT_NE(white.Get(), tinted->GetBitmap().Get());
  // A part needs a bitmap when made from an image and a colorizer when made from a colour; a null
  // one gives no part.
  EXPECT_FALSE(LVisualPart::CreateWithImage(u"None", nullptr, 0, Solid(0xFF000000), 1, nullptr));
  EXPECT_FALSE(LVisualPart::CreateWithColorizer(u"None", nullptr, {4, 4}, 0, 1, nullptr));
}

// A docked part and its descriptor hand out the same cached part object.
TEST(VisualPartTest, TheDescriptorCachesItsPartWhileSomeoneHoldsIt) {
  VL::RCPtr<VL::LVisualPartDescriptor> descriptor = VL::LVisualPartDescriptor::Create(
      u"Flat", {}, 8, 8, LVisualPart::kStretch,
      VL::RCPtr<LColorizer>(LColorizer::Create(u"C", 0, {1, 0, 0, 1}, {}, 0, 0, 0, 0)), 1.0f, {});
  VL::RCPtr<VL::LDockedPart> docked = VL::LDockedPart::Create(descriptor, {});
  ConstRCPtr<LVisualPart> part = docked->GetVisualPart();
  ASSERT_TRUE(part);
  EXPECT_EQ(part.Get(), descriptor->GetVisualPart().Get());
  // The internal reference count stays at 1 while the test holds the part from outside.
  EXPECT_EQ(1, part->GetInternalRefCount());
  EXPECT_EQ(0xFFFF0000u, part->GetColorAtPoint(PointT<LONG>{7, 7}));
  part = nullptr;  // the last outside holder: the cycle breaks and the part goes
  // Asking again after the last holder let go makes a fresh part with the same internal count.
  ConstRCPtr<LVisualPart> again = descriptor->GetVisualPart();
  ASSERT_TRUE(again);
  EXPECT_EQ(1, again->GetInternalRefCount());
  EXPECT_FALSE(VL::LDockedPart::Create(nullptr, {})->GetVisualPart());
}

TEST(VisualPartTest, PartsThatCannotBeMadeOrDrawnAndTheirErrors) {
  VL::RCPtr<VL::LVisualPartDescriptor> missing = VL::LVisualPartDescriptor::Create(
      u"Missing", {u"C:\\Skins\\Nowhere.png", 0, 0, 4, 4}, 4, 4, 0, nullptr, 1.0f, {});
  // An image file that does not exist yields no part rather than an error.
  EXPECT_FALSE(missing->GetVisualPart());

  // An image and a mask with a colorizer: colouring through a mask is not supported.
  ConstRCPtr<LBitmap> image = PatternBitmap(4, 4);
  EXPECT_EQ("Domain Error : VL::LBitmap::ApplyColorizer : Utilities\\Graphics\\Bitmap : Line 433",
            ErrorText([&] { LVisualPart::CreateWithImage(u"Masked", image, 0, Solid(0xFF000000), 1.0f, image); }));

  // Neither bitmap nor colorizer: only a part built by hand can be so.
  ConstRCPtr<LVisualPart> bare(new LVisualPart(u"Bare", nullptr, 0, nullptr, {4, 4}, 1.0f, nullptr));
  GdiWindow window(4, 4);
  // The frame is opened and closed by hand around the throwing Draw, so that ErrorText can catch
  // the error in between.
  window.Begin();
  EXPECT_EQ("Runtime Error : VL::LVisualPart::Draw : ControlBase\\VisualPart : Line 220", ErrorText([&] {
              bare->Draw(window.Renderer(), {4, 4});
            }));
  window.End();
  EXPECT_EQ("Runtime Error : VL::LVisualPart::GetColorAtPoint : ControlBase\\VisualPart : Line 93", ErrorText([&] {
              bare->GetColorAtPoint(PointT<LONG>{1, 1});
            }));
  // Resize type 5 is none of tile, centre or stretch. The query fails only when the destination
  // size differs from the bitmap's 4 x 4.
  ConstRCPtr<LVisualPart> odd = ImagePart(image, 5);
  EXPECT_EQ("Runtime Error : VL::LVisualPart::GetColorAtPoint : ControlBase\\VisualPart : Line 167", ErrorText([&] {
              odd->GetColorAtPoint(PointT<float>{1, 1}, {8, 8});
            }));
  EXPECT_EQ(PatternAt(1, 1), odd->GetColorAtPoint(PointT<float>{1, 1}, {4, 4})) << "own size: type not looked at";
}

}  // namespace
}  // namespace gditest
