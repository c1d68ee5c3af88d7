// The GDI+ renderer drawing into a window's surface: fills and outlines, resized bitmaps and their cache,
// the purge, text measuring and metrics, partial presents and the errors.
#include <gtest/gtest.h>
#include <sim/Clock.h>
#include <sim/ScreenResolution.h>

#include <cmath>
#include <functional>

#include "ErrorText.h"
#include "GdiWindow.h"
#include "Renderer/ColorRectListT.h"
#include "Renderer/Font.h"
#include "Renderer/PolylineT.h"
#include "Renderer/RendererStateGuard.h"

namespace gditest {
namespace {

using VL::ConstRCPtr;
using VL::LBitmap;
using VL::LGDIRenderer;
using VL::LRenderer;
using VL::RectT;

// Colour components run red, green, blue, alpha (a fill of {1, 0, 0, 1} reads back as 0xFFFF0000);
// kInk is this opaque black as the straight word Pixel returns, so Picture marks it '#'.
constexpr Color kBlack{0, 0, 0, 1};
constexpr uint32_t kInk = 0xFF000000;

using vltest::ErrorText;

// Walks every slot below the cache's capacity and counts the ones that are not empty, which is the
// number of resized copies held.
int LiveEntries(const LGDIRenderer::BitmapCache& cache) {
  int live = 0;
  for (int i = 0; i < cache.GetCapacity(); ++i) live += cache.GetEntry(i).IsEmpty() ? 0 : 1;
  return live;
}

// The drawing runs inside one frame of a fresh 8 x 5 window; any pixel that is neither transparent
// nor kInk shows as '?' and fails the comparison.
struct PictureCase {
  const char* name;
  std::function<void(LRenderer&)> draw;
  const char* picture;  // 8 x 5
};

const PictureCase kPictures[] = {
    {"FillRect covers its width and height",
     [](LRenderer& r) {
       // Rectangles are x, y, width, height: columns 2 to 4 of rows 1 and 2 are filled.
       r.FillRect({2, 1, 3, 2}, kBlack);
     },
     "........\n"
     "..###...\n"
     "..###...\n"
     "........\n"
     "........\n"},
    {"a 1-pixel DrawRect outlines one pixel beyond the right and bottom edges",
     [](LRenderer& r) {
       // Columns 1 to 5 and rows 1 to 4 are inked, so x + width and y + height are drawn too.
       r.DrawRect({1, 1, 4, 3}, kBlack, 1.0f);
     },
     "........\n"
     ".#####..\n"
     ".#...#..\n"
     ".#...#..\n"
     ".#####..\n"},
    {"DrawFilledRect with a transparent fill only outlines",
     [](LRenderer& r) {
       // The fill is red with alpha 0 and leaves nothing; the outline of a 2 x 2 rectangle covers
       // columns and rows 0 to 2.
       r.DrawFilledRect({0, 0, 2, 2}, {1, 0, 0, 0}, kBlack, 1.0f);
     },
     "###.....\n"
     "#.#.....\n"
     "###.....\n"
     "........\n"
     "........\n"},
    {"a line from its start to its end",
     [](LRenderer& r) {
       // Columns 1 to 5 are inked: the pixel at the end point x = 6 is not.
       r.DrawLine({1, 3}, {6, 3}, kBlack, 1.0f);
     },
     "........\n"
     "........\n"
     "........\n"
     ".#####..\n"
     "........\n"},
    {"a state guard clips and translates",
     [](LRenderer& r) {
       ConstRCPtr<LRenderer> renderer(&r);
       // Clips to columns 3 and 4 of rows 1 to 3, so the oversized fill shows only there; the
       // guard pops its state when the lambda returns, still inside the frame, which the state
       // count check relies on.
       VL::LRendererStateGuard guard(renderer, {3, 1, 2, 3}, nullptr);
       r.FillRect({-5, -5, 20, 20}, kBlack);
     },
     "........\n"
     "...##...\n"
     "...##...\n"
     "...##...\n"
     "........\n"},
    {"line segments pair the points; a fifth point is ignored",
     [](LRenderer& r) {
       VL::PolylineT<float> line;
       for (VL::PointT<float> p : {VL::PointT<float>{0, 0}, {0, 3}, {2, 1}, {6, 1}, {7, 4}}) line.Add(p);
       // Pairs (0,0)-(0,3) and (2,1)-(6,1); (7,4) has no partner. As with DrawLine, the end pixel
       // of each segment is not inked.
       r.DrawLineSegments(line, kBlack, {0, 0}, {1, 1}, false);
     },
     "#.......\n"
     "#.####..\n"
     "#.......\n"
     "........\n"
     "........\n"},
    {"a polygon closes; the offset moves it, the scale moves its points only",
     [](LRenderer& r) {
       VL::PolylineT<float> box;
       for (VL::PointT<float> p : {VL::PointT<float>{0, 0}, {2, 0}, {2, 1}, {0, 1}}) box.Add(p);
       // Each point is scaled first and the offset is added unscaled: (2,1) becomes (2*2+1, 1*2+1)
       // = (5,3), giving the outline from (1,1) to (5,3).
       r.DrawPolygon(box, kBlack, {1, 1}, {2, 2}, true);
     },
     "........\n"
     ".#####..\n"
     ".#...#..\n"
     ".#####..\n"
     "........\n"},
    {"a filled polygon at an offset",
     [](LRenderer& r) {
       VL::PolylineT<float> box;
       for (VL::PointT<float> p : {VL::PointT<float>{0, 0}, {3, 0}, {3, 2}, {0, 2}}) box.Add(p);
       // The 3 x 2 box moved by (4,2) fills columns 4 to 6 of rows 2 and 3; the edges at x = 7 and
       // y = 4 stay empty.
       r.FillPolygon(box, kBlack, {4, 2}, {1, 1}, true);
     },
     "........\n"
     "........\n"
     "....###.\n"
     "....###.\n"
     "........\n"},
    {"colour rectangles scaled and offset, each in its colour",
     [](LRenderer& r) {
       VL::ColorRectListT<float> list;
       list.Add({0, 0, 1, 1});
       // Each rectangle takes the colour at its own index, so one colour is added after each
       // rectangle.
       list.GetColors().Add(0xFF000000);
       list.Add({3, 1, 1, 1});
       list.GetColors().Add(0xFF000000);
       list.SetScale(2, 2);
       // Doubled and moved one right: {0,0,1,1} covers (1,0)-(2,1) and {3,1,1,1} starts at (7,2),
       // where the 8-pixel width leaves only column 7.
       r.DrawColorRectList(list, {1, 0}, false);
     },
     ".##.....\n"
     ".##.....\n"
     ".......#\n"
     ".......#\n"
     "........\n"},
};

// A new window for each case keeps earlier drawing out; after End every pushed state, the guard's
// included, must be gone.
TEST(GDIRendererTest, FillsOutlinesAndPathsArePixelExact) {
  for (const PictureCase& row : kPictures) {
    SCOPED_TRACE(row.name);
    GdiWindow window(8, 5);
    window.Frame(row.draw);
    EXPECT_EQ(row.picture, window.Picture(kInk));
    EXPECT_EQ(0u, window.Renderer().GetStateCount());
  }
}

// The bitmap drawn into a destination of that size, read back.
std::vector<uint32_t> Drawn(const ConstRCPtr<LBitmap>& bitmap, int width, int height, int resizeType) {
  // The window is exactly the destination size, so Pixels returns the drawing row by row at index
  // y * width + x.
  GdiWindow window(width, height);
  window.Frame([&](LRenderer& r) { r.DrawBitmap(bitmap, {0, 0, width, height}, resizeType); });
  return window.Pixels();
}

TEST(GDIRendererTest, TilesRepeatFromTheTopLeftWhetherDrawnOneByOneOrByTexture) {
  ConstRCPtr<LBitmap> tile = PatternBitmap(10, 10);
  // 25 wide is under three repeats (tiles drawn one by one), 30 is not (one texture fill): same pattern.
  for (int width : {25, 30}) {
    SCOPED_TRACE(width);
    // Tiling starts at the destination's top left: at width 25 the last five columns repeat tile
    // columns 0 to 4.
    std::vector<uint32_t> pixels = Drawn(tile, width, 25, LRenderer::kTile);
    for (int y = 0; y < 25; ++y)
      for (int x = 0; x < width; ++x) ASSERT_EQ(PatternAt(x % 10, y % 10), pixels[y * width + x]) << x << "," << y;
  }
  // A sub-bitmap tiles its own region.
  ConstRCPtr<LBitmap> region = PatternBitmap(16, 16)->CreateSubBitmap(3, 5, 4, 4);
  // Pixel (x, y) must be parent pixel (3 + x % 4, 5 + y % 4): only the 4 x 4 region repeats, never
  // the rest of the parent.
  std::vector<uint32_t> pixels = Drawn(region, 13, 9, LRenderer::kTile);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 13; ++x) ASSERT_EQ(PatternAt(3 + x % 4, 5 + y % 4), pixels[y * 13 + x]) << x << "," << y;
}

TEST(GDIRendererTest, StretchAndCenterPlaceTheRegion) {
  ConstRCPtr<LBitmap> bitmap = PatternBitmap(20, 20);
  // A larger bitmap is cropped, not shrunk: (20 - 10) / 2 = 5, so destination (x, y) shows source
  // (x + 5, y + 5).
  std::vector<uint32_t> centred = Drawn(bitmap, 10, 10, LRenderer::kCenter);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(PatternAt(x + 5, y + 5), centred[y * 10 + x]) << "the middle shows";
  ConstRCPtr<LBitmap> small = PatternBitmap(10, 6);
  // Margins are (14 - 10) / 2 = 2 across and (10 - 6) / 2 = 2 down; the corner stays transparent,
  // source (0,0) lands at (2,2) and source (9,5) at (11,7).
  std::vector<uint32_t> around = Drawn(small, 14, 10, LRenderer::kCenter);
  EXPECT_EQ(0u, around[0]);
  EXPECT_EQ(PatternAt(0, 0), around[2 * 14 + 2]);
  EXPECT_EQ(PatternAt(9, 5), around[7 * 14 + 11]);
  // An exact doubling turns each source pixel into a 2 x 2 block with no blending between
  // neighbours.
  std::vector<uint32_t> stretched = Drawn(small, 20, 12, LRenderer::kStretch);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(PatternAt(x / 2, y / 2), stretched[y * 20 + x]);
  // Equal sizes are a plain copy whatever the type, even an invalid one.
  EXPECT_EQ(Drawn(small, 10, 6, LRenderer::kStretch), Drawn(small, 10, 6, 7));
}

TEST(GDIRendererTest, AResizedCopyIsBuiltOncePerSizeAndResizeType) {
  GdiWindow window(40, 40);
  ConstRCPtr<LBitmap> bitmap = PatternBitmap(10, 10);
  window.Frame([&](LRenderer& r) {
    r.DrawBitmap(bitmap, {0, 0, 20, 20}, LRenderer::kStretch);
    // Both draws share one 20 x 20 stretched copy; the second lands at (20,20), so pixel (39,39)
    // is source (9,9).
    r.DrawBitmap(bitmap, {20, 20, 20, 20}, LRenderer::kStretch);
  });
  EXPECT_EQ(1, LiveEntries(window.Renderer().GetBitmapCache()));
  EXPECT_EQ(PatternAt(9, 9), window.Pixel(39, 39));
  // Another destination size needs its own copy.
  window.Frame([&](LRenderer& r) { r.DrawBitmap(bitmap, {0, 0, 30, 20}, LRenderer::kStretch); });
  EXPECT_EQ(2, LiveEntries(window.Renderer().GetBitmapCache()));
  // Tiled at a size it was stretched at is another picture, not the stretched copy.
  window.Frame([&](LRenderer& r) { r.DrawBitmap(bitmap, {0, 0, 20, 20}, LRenderer::kTile); });
  EXPECT_EQ(3, LiveEntries(window.Renderer().GetBitmapCache()));
  // Tiled, the 20 x 20 destination repeats the 10 x 10 source, so (11,11) is source (1,1) rather
  // than the stretched (5,5).
  EXPECT_EQ(PatternAt(1, 1), window.Pixel(11, 11));
}

TEST(GDIRendererTest, TheBitmapCachePurgesAfterMoreThan300000Milliseconds) {
  // With the manual clock, the time the cache sees passing is what AdvanceClock adds.
  sim::ManualClockScope manual;
  GdiWindow window(20, 20);
  ConstRCPtr<LBitmap> once = PatternBitmap(10, 10);
  ConstRCPtr<LBitmap> always = PatternBitmap(5, 5);
  auto frame = [&](const ConstRCPtr<LBitmap>& bitmap) {
    window.Frame([&](LRenderer& r) { r.DrawBitmap(bitmap, {0, 0, 20, 20}, LRenderer::kStretch); });
  };
  const auto& cache = window.Renderer().GetBitmapCache();
  frame(once);
  // The first purge releases what was not drawn since the renderer was made: nothing yet.
  sim::AdvanceClock(300001 * sim::kTicksPerMillisecond);
  frame(always);
  EXPECT_EQ(2, LiveEntries(cache));
  // The period is counted from the purge in the previous frame, and exactly 300000 ms does not
  // reach it.
  sim::AdvanceClock(300000 * sim::kTicksPerMillisecond);
  frame(always);
  EXPECT_EQ(2, LiveEntries(cache)) << "300000 ms exactly is not yet due";
  // One more millisecond makes the purge due: once was last drawn before the previous purge, so
  // its copy goes, while always stays.
  sim::AdvanceClock(1 * sim::kTicksPerMillisecond);
  frame(always);
  EXPECT_EQ(1, LiveEntries(cache)) << "what was not drawn since the last purge goes";
  EXPECT_FALSE(cache.GetEntry(1).IsEmpty());
}

TEST(GDIRendererTest, PathsAreRebuiltOnlyWhenDirtyOrNotToBeKept) {
  GdiWindow window(8, 8);
  VL::PolylineT<float> line;
  line.Add({0, 0});
  line.Add({5, 0});
  // The final true lets the renderer keep the built path, which goes into slot 0 of the path
  // cache.
  window.Frame([&](LRenderer& r) { r.DrawPolyline(line, kBlack, {0, 0}, {1, 1}, true); });
  const auto& paths = window.Renderer().GetPathCache();
  EXPECT_FALSE(paths.GetEntry(0).IsEmpty());
  // A change the renderer is not told of keeps the kept path; the dirty byte makes it rebuild.
  line[1] = {5, 5};
  window.Frame([&](LRenderer& r) { r.DrawPolyline(line, kBlack, {0, 2}, {1, 1}, true); });
  // The kept horizontal path is drawn two rows down, so (4,2) is inked even though the second
  // point has moved.
  EXPECT_EQ(kInk, window.Pixel(4, 2));
  line.SetDirty(1);
  window.Frame([&](LRenderer& r) { r.DrawPolyline(line, kBlack, {0, 2}, {1, 1}, false); });
  EXPECT_EQ(0, line.GetDirty());
  // After SetDirty the draw rebuilds from (0,0)-(5,5) and clears the dirty byte; the diagonal
  // moved down 2 passes (4,4) + (0,2) = (4,6).
  EXPECT_EQ(kInk, window.Pixel(4, 6));
  EXPECT_TRUE(paths.GetEntry(0).IsEmpty()) << "not kept when the caller does not allow it";
}

TEST(GDIRendererTest, APartialPresentChangesOnlyTheInvalidRectangles) {
  GdiWindow window(10, 8);
  // Opaque blue written straight into the surface before any frame.
  window.FillSurface(0xFF0000FF);
  window.Frame([](LRenderer& r) { r.FillRect({0, 0, 10, 8}, {1, 0, 0, 1}); });
  // The first frame has no invalid rectangle, so the red fill reaches even the far corner.
  EXPECT_EQ(0xFFFF0000u, window.Pixel(9, 7));
  // The invalid rectangle {2,3,4,2} is x, y, width, height: only columns 2 to 5 of rows 3 and 4
  // turn green, and the rest keeps the red of the last frame.
  window.Frame([](LRenderer& r) { r.FillRect({0, 0, 10, 8}, {0, 1, 0, 1}); }, {2, 3, 4, 2});
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x) {
      bool inside = x >= 2 && x < 6 && y >= 3 && y < 5;
      EXPECT_EQ(inside ? 0xFF00FF00u : 0xFFFF0000u, window.Pixel(x, y)) << x << "," << y;
    }
  // The back buffer keeps its pixels between frames; a whole-window frame starts transparent.
  window.FillSurface(0);
  window.Frame([](LRenderer& r) { r.FillRect({0, 0, 1, 1}, {0, 0, 1, 1}); });
  // (5,1) would show the red still in the back buffer if the whole-window frame did not clear it
  // before drawing.
  EXPECT_EQ(0u, window.Pixel(5, 1));
}

TEST(GDIRendererTest, DrawingOutsideAFrameDoesNothingButBitmapsThrow) {
  GdiWindow window(4, 4);
  // With no frame begun, the fill, clip and translations neither draw nor throw; the pixel check
  // below shows the surface unchanged.
  window.Renderer().FillRect({0, 0, 4, 4}, kBlack);
  window.Renderer().SetClipRect({1, 1, 2, 2});
  window.Renderer().Translate({1, 1});
  window.Renderer().Translate({-1, -1});
  EXPECT_EQ(0u, window.Pixel(0, 0));
  // ErrorText yields the thrown exception's text, including the renderer's own source reference.
  EXPECT_EQ("Runtime Error : VL::LGDIRenderer::DrawBitmap : Renderer\\Gdi\\GDIRenderer : Line 604", ErrorText([&] {
              window.Renderer().DrawBitmap(PatternBitmap(2, 2), {0, 0, 4, 4}, 0);
            }));
  window.Begin();
  EXPECT_EQ(
      "Invalid Argument : Invalid ResizeType passed to DrawBitmap. : VL::LGDIRenderer::DrawBitmap : "
      "Renderer\\Gdi\\GDIRenderer : Line 595",
      ErrorText([&] {
        // Type 3 is refused when the sizes differ, while an invalid type at equal sizes is a plain
        // copy in the earlier test.
        window.Renderer().DrawBitmap(PatternBitmap(2, 2), {0, 0, 4, 4}, 3);
      }));
  // The refused draw leaves no cache entry behind.
  EXPECT_EQ(0, LiveEntries(window.Renderer().GetBitmapCache()));
  // End is still needed after the exception to pop the frame's state and end drawing.
  window.End();
}

TEST(GDIRendererTest, AFrameWithoutBackBufferThrowsTheGraphicsError) {
  GdiWindow window(4, 4);
  VL::RCPtr<VL::LRenderContextInfo> orphan;
  // The handle lies below the 0x7000 where GdiWindow handles start, so no GdiWindow sized a
  // surface for it.
  window.Renderer().InitRenderContextInfo({0, 0, 4, 4}, reinterpret_cast<HWND>(0x6FF0), orphan);
  EXPECT_EQ(
      "Runtime Error : Null Pointer :  : VL::LGDIRenderContextInfo::GetGraphics : Renderer\\Gdi\\GDIRenderer : "
      "Line 57",
      ErrorText([&] { window.Renderer().BeginDraw(orphan); }));
  // EndDraw on the context that failed to begin must not throw, or the test fails.
  window.Renderer().EndDraw(orphan);
  EXPECT_EQ(1, window.Renderer().GetRendererType());
  // Create with type 1 makes a renderer that reports that same type, like the one GdiWindow uses.
  EXPECT_EQ(1, LRenderer::Create(1, {}, nullptr)->GetRendererType());
}

ConstRCPtr<VL::LFont> Font(const char16_t* name, float size, int style = 0) {
  return VL::LFont::GetFont(name, size, style);
}

TEST(GDIRendererTest, FontMetricsComeFromTheFacesDesignMetrics) {
  GdiWindow window(4, 4);
  // 12 pt of DejaVu Sans (2048 units, ascent 1901, descent 483, spacing 2384), each magnitude x 96/72
  // rounded up: 18.63 -> 19, 14.85 -> 15, 3.77 -> 4.
  struct Row {
    const char16_t* name;
    int height, ascent, descent;
  };
  // The face name that does not exist gives the same numbers as Arial.
  for (const Row& row : {Row{u"Arial", 19, -15, 4}, Row{u"No Such Face", 19, -15, 4}}) {
    // The starting values have the wrong signs, so a call that left them unset fails every check.
    int height = -1, ascent = 1, descent = -1;
    EXPECT_EQ(0, window.Renderer().GetFontMetrics(Font(row.name, 12.0f), height, ascent, descent));
    EXPECT_EQ(row.height, height);
    // The ascent is reported negated.
    EXPECT_EQ(row.ascent, ascent);
    EXPECT_EQ(row.descent, descent);
  }
}

TEST(GDIRendererTest, MeasureTextCountsTrailingBlanksAndFollowsTheScreenResolution) {
  GdiWindow window(4, 4);
  LGDIRenderer& renderer = window.Renderer();
  ConstRCPtr<VL::LFont> font = Font(u"Arial", 10.0f);
  // Empty text measures as an all-zero rectangle.
  EXPECT_EQ((RectT<float>{0, 0, 0, 0}), renderer.MeasureText(u"", font));
  RectT<float> ab = renderer.MeasureText(u"ab", font);
  // A trailing blank adds to the width instead of being trimmed.
  EXPECT_GT(renderer.MeasureText(u"ab ", font).width, ab.width);
  EXPECT_GT(ab.width, 0);
  int height = 0, ascent = 0, descent = 0;
  renderer.GetFontMetrics(font, height, ascent, descent);
  // The measured rectangle starts at the (negative) ascent and is as high as the font's height.
  EXPECT_EQ(float(ascent), ab.y);
  EXPECT_EQ(float(height), ab.height);

  sim::SetScreenDpi(120);
  VL::RCPtr<LGDIRenderer> scaled = LGDIRenderer::Create();
  // The resolution is taken when the renderer is made, so restoring 96 right away leaves scaled at
  // 120.
  sim::SetScreenDpi(96);
  EXPECT_EQ(120, scaled->GetScreenResolution());
  RectT<float> at120 = scaled->MeasureText(u"ab", font);
  // At 120 dpi the width is 96/120 of the 96-dpi width plus 3, rounded: 20 pixels at 96 dpi become
  // 16 + 3 = 19.
  EXPECT_EQ(std::round(96.0f / 120.0f * ab.width + 3.0f), at120.width);
}

TEST(GDIRendererTest, DrawTextLaysTheLineOutFromOnePixelAbove) {
  GdiWindow window(60, 30);
  ConstRCPtr<VL::LFont> font = Font(u"Arial", 10.0f);
  // The same text is drawn below straight through GDI+ one pixel higher, at (10,19), and the two
  // must match.
  window.Frame([&](LRenderer& r) { r.DrawText(u"Hg", font, {10, 20}, kBlack); });
  // The same text straight through GDI+ at (10, 19).
  using namespace Gdiplus::DllExports;
  ConstRCPtr<LBitmap> reference = LBitmap::CreateFilledBitmap({60, 30}, {0, 0, 0, 0});
  Gdiplus::GpGraphics* graphics = nullptr;
  GdipGetImageGraphicsContext(reference->GetNativeImage(), &graphics);
  Gdiplus::GpFontFamily* family = nullptr;
  GdipCreateFontFamilyFromName(u"Arial", nullptr, &family);
  Gdiplus::GpFont* gdiFont = nullptr;
  GdipCreateFont(family, 10.0f, 0, Gdiplus::UnitPoint, &gdiFont);
  Gdiplus::GpSolidFill* brush = nullptr;
  GdipCreateSolidFill(kInk, &brush);
  // A zero width and height leave the text unbounded, drawn from its top-left point.
  Gdiplus::RectF layout{10, 19, 0, 0};
  GdipDrawString(graphics, u"Hg", -1, gdiFont, &layout, nullptr, brush);
  GdipDeleteBrush(brush);
  GdipDeleteFont(gdiFont);
  GdipDeleteFontFamily(family);
  GdipDeleteGraphics(graphics);
  int inked = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 60; ++x) {
      // Every pixel is compared, antialiased edges included.
      ASSERT_EQ(reference->GetPixel(x, y).ToARGB(), window.Pixel(x, y)) << x << "," << y;
      inked += window.Pixel(x, y) != 0;
    }
  // More than 20 inked pixels, so two blank images cannot pass as a match.
  EXPECT_GT(inked, 20);
}

}  // namespace
}  // namespace gditest
