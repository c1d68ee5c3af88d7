// The OpenGL renderer on Mesa through the WGL layer: the scissor box of a clip, the viewport set only when
// the window's rectangle changes, the pixel-format rule, display lists compiled once and rebuilt when
// dirty, the purge every 7200 frames, bitmaps tiled and centred, colour-rectangle lists, the frame's quads
// batched (one draw for a panel's cells, each still clipped to its own cell, in order with what draws
// straight through GL, fills sampling a bitmap's white block as if drawn alone, texel-for-pixel draws
// sampled nearest and stretched ones filtered), and each set-up failure
// with its message box and exception.
#include <gtest/gtest.h>
#include <sim/MessageBoxes.h>
#include <sim/UserFaults.h>
#include <sim/Wgl.h>

#include <string>
#include <vector>

#include "../ErrorText.h"
#include "Renderer/Font.h"
#include "Renderer/OpenGL/GLRenderer.h"
#include "Renderer/OpenGL/GLTexture.h"
#include "Renderer/RendererStateGuard.h"
#include "RendererWindow.h"

namespace {

using VL::LGLRenderer;
using VL::RectT;
using vltest::ErrorText;

// Appended to the text of each set-up failure's box. Boxes shown with MB_OK are cut to 179
// characters after the two are joined.
const std::u16string kUpdateDriver =
    u"Updating your video card driver, with the latest driver from the manufacturer of your video card, may "
    u"solve this issue.";

// Reads GL's scissor box directly, so the checks see what the renderer handed to GL rather than
// what it recorded.
std::array<GLint, 4> Scissor() {
  std::array<GLint, 4> box{};
  glGetIntegerv(GL_SCISSOR_BOX, box.data());
  return box;
}

std::array<GLint, 4> Viewport() {
  std::array<GLint, 4> box{};
  glGetIntegerv(GL_VIEWPORT, box.data());
  return box;
}

// Worked row: clip y 5 plus height 10 puts the bottom edge at 15, so GL's y is 50 - 15 = 35. The x
// and the width round away from zero separately: 0.5 becomes 1 and 2.5 becomes 3. An empty result
// becomes a 1 x 1 box at x 100, just past the window's right edge.
TEST(GLRenderer, AClipBecomesTheScissorBoxCutAtZeroOrOutsideWhenEmpty) {
  struct Row {
    const char* what;
    VL::PointT<double> origin;
    RectT<double> clip;
    std::array<GLint, 4> box;  // x, y from the bottom, width, height
  };
  // The window is 100 x 50: y from the bottom = 50 - (origin y + clip y + clip height).
  const Row rows[] = {
      {"inside", {0, 0}, {10, 5, 20, 10}, {10, 35, 20, 10}},
      {"moved by the origin", {3, 4}, {1, 1, 5, 5}, {4, 40, 5, 5}},
      {"left of the viewport: cut at 0", {0, 0}, {-5, 0, 20, 10}, {0, 40, 15, 10}},
      {"below the viewport's bottom: cut at 0", {0, 0}, {0, 40, 10, 20}, {0, 0, 10, 10}},
      {"halves round away from zero", {0, 0}, {0.5, 0, 2.5, 10}, {1, 40, 3, 10}},
      {"narrower than half a pixel: nothing", {0, 0}, {10, 10, 0.4, 10}, {100, 0, 1, 1}},
      {"entirely left: nothing", {0, 0}, {-30, 10, 20, 10}, {100, 0, 1, 1}},
  };
  gltest::RendererWindow window(0, 100, 50);
  window.Frame([&](VL::LRenderer& r) {
    for (const Row& row : rows) {
      r.PushTranslation(row.origin);
      r.SetClipRect(row.clip);
      EXPECT_EQ(row.box, Scissor()) << row.what;
      // PopState undoes both the translation and the clip, so each row starts from the
      // untranslated window.
      r.PopState();
    }
  });
}

// glViewport is called behind the renderer's back. The next Begin with the same rectangle leaves
// it as it is, which shows the renderer sets the viewport only when its own record changes.
TEST(GLRenderer, TheViewportIsSetOnlyForANewContextOrAChangedRectangle) {
  gltest::RendererWindow window(0, 20, 10);
  auto& renderer = window.As<LGLRenderer>();
  window.Begin();
  EXPECT_EQ((std::array<GLint, 4>{0, 0, 20, 10}), Viewport());
  glViewport(1, 2, 3, 4);
  window.End();
  window.Begin();
  EXPECT_EQ((std::array<GLint, 4>{1, 2, 3, 4}), Viewport()) << "the same rectangle sets nothing";
  window.End();
  window.Context()->SetWindowRect({0, 0, 12, 6});
  window.Begin();
  EXPECT_EQ((std::array<GLint, 4>{0, 0, 12, 6}), Viewport());
  window.End();

  // A window whose rectangle is empty: the recorded viewport is reset, GL's is left alone.
  HWND other = gltest::MakeWindow(8, 8);
  VL::RCPtr<VL::LRenderContextInfo> empty;
  // InitRenderContextInfo reports success as 0. The context info for the second window is returned
  // through empty.
  ASSERT_EQ(0, renderer.InitRenderContextInfo({0, 0, 0, 0}, other, empty));
  renderer.BeginDraw(empty);
  EXPECT_EQ((RectT<LONG>{0, 0, 0, 0}), renderer.GetViewport());
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_NE(0, viewport[2]);
  renderer.EndDraw(empty);
  // The context info is released before its window is destroyed.
  empty = nullptr;
  DestroyWindow(other);
}

// Keeps every field of the first simulated format and replaces only its flags.
PIXELFORMATDESCRIPTOR Format(DWORD flags) {
  PIXELFORMATDESCRIPTOR pfd = sim::DefaultPixelFormats()[0];
  pfd.dwFlags = flags;
  return pfd;
}

// Each row installs its own format list and extension string, then checks which format index is
// used and whether buffers are swapped by copying. In every row the renderer stays
// double-buffered, shows no box and still gets a frame to the window. The extension's name must
// match as a whole word: "WGL_ARB_pixel_formatX" does not count.
TEST(GLRenderer, ThePixelFormatRuleAsksTheExtensionOnlyWithoutADoubleBufferedCopyingFormat) {
  struct Row {
    const char* what;
    std::vector<PIXELFORMATDESCRIPTOR> formats;
    const char* extensions;
    int format;
    bool swapCopy;
  };
  std::vector<PIXELFORMATDESCRIPTOR> exchangeFirst(14, Format(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL));
  exchangeFirst[0] = Format(0x225);  // double-buffered, presents by exchange: ChoosePixelFormat's answer
  std::vector<PIXELFORMATDESCRIPTOR> misflagged = exchangeFirst;
  misflagged[13] = Format(0x8465);  // index 14
  std::vector<PIXELFORMATDESCRIPTOR> generic = exchangeFirst;
  generic[12] = Format(0x8465);  // index 13
  const char* both = "WGL_ARB_extensions_string WGL_ARB_pixel_format";
  const Row rows[] = {
      {"double-buffered and copying: used as chosen", sim::DefaultPixelFormats(), "", 1, true},
      {"composition: the extension gives the same format, now copying",
       {Format(0x8425), Format(0x225)}, both, 1, true},
      {"composition without the extension: kept, not copying", {Format(0x8425), Format(0x225)},
       "WGL_ARB_extensions_string", 1, false},
      {"0x8465 at index 14 is taken as accelerated", misflagged, both, 14, true},
      {"0x8465 at another index is generic and refused", generic, both, 1, false},
      {"a name only as part of another is not the extension", {Format(0x8425)},
       "WGL_ARB_extensions_string WGL_ARB_pixel_formatX", 1, false},
  };
  for (const Row& row : rows) {
    // The scopes must be in place before the window's renderer is constructed inside the same
    // iteration. They are undone in reverse order when the iteration ends.
    sim::PixelFormatsScope formats(row.formats);
    sim::WglExtensionsScope extensions(row.extensions);
    sim::MessageBoxCapture boxes(IDOK);
    gltest::RendererWindow window(0, 4, 4);
    auto& renderer = window.As<LGLRenderer>();
    EXPECT_EQ(row.format, renderer.GetPixelFormatIndex()) << row.what;
    EXPECT_EQ(row.swapCopy, renderer.IsSwapCopy()) << row.what;
    EXPECT_TRUE(renderer.IsDoubleBuffered()) << row.what;
    EXPECT_TRUE(boxes.Boxes().empty()) << row.what;
    // Whatever was chosen, frames reach the window.
    window.Frame([](VL::LRenderer& r) { r.FillRect({0, 0, 2, 2}, {0, 1, 0, 1}); });
    EXPECT_EQ(0xFF00FF00u, window.Pixel(1, 1)) << row.what;
  }
}

// Line segments drawn with caching compile into a display list stored against the polyline's
// handle. A later frame replays the list at a new offset. A polyline marked dirty compiles a new
// list and its flag is reset to 0. Drawing without caching removes the entry.
TEST(GLRenderer, CacheableGeometryIsCompiledOnceAndRebuiltWhenDirty) {
  gltest::RendererWindow window(0, 20, 20);
  auto& renderer = window.As<LGLRenderer>();
  VL::PolylineT<float> lines;
  lines.Add({0, 5.5f});
  lines.Add({20, 5.5f});
  // The caches are searched slot by slot for the polyline's handle, so a null result means no list
  // is held for it.
  auto entryOf = [&](const LGLRenderer::PolylineCache& cache) -> const VL::LGLDisplayList* {
    for (int i = 0; i < cache.GetCapacity(); ++i)
      if (cache.GetEntry(i).id == VL::PolylineT<float>::GetHandle(lines)) return cache.GetEntry(i).object.Get();
    return nullptr;
  };
  window.Frame([&](VL::LRenderer& r) { r.DrawLineSegments(lines, {1, 0, 0, 1}, {0, 0}, {1, 1}, true); });
  // Held, so that a new list cannot take the old one's address.
  const VL::ConstRCPtr<VL::LGLDisplayList> first(const_cast<VL::LGLDisplayList*>(entryOf(renderer.GetLineSegmentLists())));
  ASSERT_TRUE(first);
  const GLuint name = first->GetName();
  EXPECT_EQ(0xFFFF0000u, window.Pixel(10, 5)) << "compiling also draws";
  // The list is replayed 10 pixels lower. Row 15 turning red shows that the offset is applied at
  // replay time and not baked into the list.
  window.Frame([&](VL::LRenderer& r) { r.DrawLineSegments(lines, {1, 0, 0, 1}, {0, 10}, {1, 1}, true); });
  EXPECT_EQ(first.Get(), entryOf(renderer.GetLineSegmentLists())) << "replayed, not compiled again";
  EXPECT_EQ(name, first->GetName());
  EXPECT_EQ(0xFFFF0000u, window.Pixel(10, 15)) << "the replay draws at the new offset";

  lines.SetDirty(1);
  window.Frame([&](VL::LRenderer& r) { r.DrawLineSegments(lines, {1, 0, 0, 1}, {0, 0}, {1, 1}, true); });
  EXPECT_NE(first.Get(), entryOf(renderer.GetLineSegmentLists())) << "a dirty polyline compiles a new list";
  EXPECT_EQ(0, lines.GetDirty());
  window.Frame([&](VL::LRenderer& r) { r.DrawLineSegments(lines, {1, 0, 0, 1}, {0, 0}, {1, 1}, false); });
  EXPECT_EQ(nullptr, entryOf(renderer.GetLineSegmentLists())) << "drawing without caching drops the list";

  // Outline and fill share the dirty flag: filling a changed polygon drops its outline's list too.
  VL::PolylineT<float> shape;
  for (VL::PointT<float> p : {VL::PointT<float>{2, 2}, {8, 2}, {8, 8}, {2, 8}}) shape.Add(p);
  window.Frame([&](VL::LRenderer& r) {
    r.DrawPolygon(shape, {1, 1, 1, 1}, {0, 0}, {1, 1}, true);
    r.FillPolygon(shape, {0, 0, 1, 1}, {0, 0}, {1, 1}, true);
  });
  const VL::LGLDisplayList* outline = nullptr;
  // The outline's list is found before the shape is marked dirty. The check after the fill frame
  // can then look for that exact list among all the slots.
  for (int i = 0; i < renderer.GetDrawPolygonLists().GetCapacity(); ++i)
    if (renderer.GetDrawPolygonLists().GetEntry(i).id == VL::PolylineT<float>::GetHandle(shape))
      outline = renderer.GetDrawPolygonLists().GetEntry(i).object.Get();
  ASSERT_NE(nullptr, outline);
  shape.SetDirty(1);
  window.Frame([&](VL::LRenderer& r) { r.FillPolygon(shape, {0, 0, 1, 1}, {0, 0}, {1, 1}, true); });
  bool outlineKept = false;
  for (int i = 0; i < renderer.GetDrawPolygonLists().GetCapacity(); ++i)
    outlineKept |= renderer.GetDrawPolygonLists().GetEntry(i).object.Get() == outline;
  EXPECT_FALSE(outlineKept);
}

// 7200 frames pass with no purge. The 7201st frame purges, records itself as the last purge frame,
// and moves the texture cache's mark up to its clock.
TEST(GLRenderer, CachesArePurgedAtFrame7201AndNotAt7200) {
  gltest::RendererWindow window(0, 2, 2);
  auto& renderer = window.As<LGLRenderer>();
  for (int i = 0; i < 7200; ++i) window.Frame([](VL::LRenderer&) {});
  EXPECT_EQ(7200u, renderer.GetFrameCount());
  EXPECT_EQ(0u, renderer.GetLastPurgeFrame());
  window.Frame([](VL::LRenderer&) {});
  EXPECT_EQ(7201u, renderer.GetLastPurgeFrame());
  EXPECT_EQ(renderer.GetTextures().GetClock(), renderer.GetTextures().GetMark()) << "the mark moved on";
}

// Tiles start at the destination's top-left and whole tiles are drawn even past its far edge.
// Pixel 10 is 9 in from 1, and 9 mod 4 = 1. The third tile covers 9 through 12, so pixel 12 shows
// texel 3, although the 10 x 10 destination ends at 11.
TEST(GLRenderer, BitmapsAreTiledFromTheTopLeftPastTheDestinationAndCentredByWholePixels) {
  gltest::RendererWindow window(0, 16, 16);
  VL::ConstRCPtr<VL::LBitmap> bitmap = gltest::PatternBitmap(4, 4);
  auto pattern = [](int x, int y) { return 0xFF000040u | uint32_t(8 * x) << 16 | uint32_t(8 * y) << 8; };
  window.Frame([&](VL::LRenderer& r) { r.DrawBitmap(bitmap, {1, 1, 10, 10}, VL::LRenderer::kTile); });
  EXPECT_EQ(pattern(0, 0), window.Pixel(1, 1));
  EXPECT_EQ(pattern(1, 1), window.Pixel(10, 10));
  EXPECT_EQ(pattern(3, 3), window.Pixel(12, 12)) << "the last column and row reach 12";
  EXPECT_EQ(0xFF000000u, window.Pixel(13, 13));
  window.Frame([&](VL::LRenderer& r) {
    r.FillRect({0, 0, 16, 16}, {0, 0, 0, 1});
    r.DrawBitmap(bitmap, {0, 0, 9, 9}, VL::LRenderer::kCenter);  // (9 - 4) / 2 = 2
  });
  EXPECT_EQ(pattern(0, 0), window.Pixel(2, 2));
  EXPECT_EQ(0xFF000000u, window.Pixel(1, 1));
  EXPECT_EQ(1, window.As<LGLRenderer>().GetTextures().GetClock() - 1) << "one texture, made once";
  window.Frame([&](VL::LRenderer& r) {
    // With resize type 5 a destination of the bitmap's own size still draws, but any other size
    // raises a logic error. A null bitmap fails with an invalid-argument result.
    EXPECT_EQ("no error", ErrorText([&] { r.DrawBitmap(bitmap, {0, 0, 4, 4}, 5); })) << "same size: stretched";
    EXPECT_EQ("Logic Error : Invalid ResizeType passed to DrawBitmap! : VL::LGLRenderer::DrawBitmap : "
              "Renderer\\OpenGL\\GLRenderer : Line 1453",
              ErrorText([&] { r.DrawBitmap(bitmap, {0, 0, 5, 4}, 5); }));
    EXPECT_EQ("Failed Result : VLRESULT = 80070057 : VL::LGLRenderer::DrawBitmap : Renderer\\OpenGL\\GLRenderer : "
              "Line 1401",
              ErrorText([&] { r.DrawBitmap(nullptr, {0, 0, 5, 4}, 0); }));
  });
}

// Scaled by 2 and moved by 1, the first rectangle covers pixels 1 through 4 and the second covers
// 3 through 6. Pixel (4, 4) lies in both and shows the first. The loop compiles, replays, then
// draws uncached, and all three must look the same.
TEST(GLRenderer, AColourRectangleListPutsItsFirstRectangleOnTop) {
  gltest::RendererWindow window(0, 10, 10);
  VL::ColorRectListT<float> list;
  list.Add({0, 0, 2, 2});
  list.GetColors().Add(0xFFFF0000);
  list.Add({1, 1, 2, 2});
  list.GetColors().Add(0xFF0000FF);
  list.SetScale(2, 2);
  for (bool cache : {true, true, false}) {
    window.Frame([&](VL::LRenderer& r) {
      r.FillRect({0, 0, 10, 10}, {0, 0, 0, 1});
      r.DrawColorRectList(list, {1, 1}, cache);
    });
    EXPECT_EQ(0xFFFF0000u, window.Pixel(4, 4)) << "the overlap is the first's";
    EXPECT_EQ(0xFF0000FFu, window.Pixel(6, 6));
    EXPECT_EQ(0xFF000000u, window.Pixel(0, 0));
  }
}

// Each check pixel is worked from the drawing calls. Vertices on .5 put lines on pixel centres, so
// the L runs down column 2 and along row 10. The bar scales from x 0 to 4 into 12 to 20, but its
// 1-pixel width does not double, so row 15 stays black.
TEST(GLRenderer, LinesRectanglesAndOutlinesDrawAtTheirPixels) {
  gltest::RendererWindow window(0, 20, 20);
  VL::PolylineT<float> corner;  // an open L: the outline is not closed
  for (VL::PointT<float> p : {VL::PointT<float>{2.5f, 2.5f}, {2.5f, 10.5f}, {10.5f, 10.5f}}) corner.Add(p);
  VL::PolylineT<float> bar;
  bar.Add({0, 0.5f});
  bar.Add({4, 0.5f});
  window.Frame([&](VL::LRenderer& r) {
    r.DrawPolygon(corner, {1, 0, 0, 1}, {0, 0}, {1, 1}, false);
    r.DrawPolyline(bar, {0, 1, 0, 1}, {12, 14}, {2, 1}, false);  // 12 to 20 on row 14
    r.DrawLine({12.5f, 2.5f}, {12.5f, 8.5f}, {0, 0, 1, 1}, 1);
    r.FillRect({15, 3, 3, 3}, {1, 1, 1, 1});
  });
  EXPECT_EQ(0xFFFF0000u, window.Pixel(2, 6));
  EXPECT_EQ(0xFFFF0000u, window.Pixel(6, 10));
  EXPECT_EQ(0xFF000000u, window.Pixel(6, 6)) << "no closing segment from the last point to the first";
  EXPECT_EQ(0xFF00FF00u, window.Pixel(13, 14));
  EXPECT_EQ(0xFF00FF00u, window.Pixel(19, 14)) << "the points scale, the width does not";
  EXPECT_EQ(0xFF000000u, window.Pixel(19, 15));
  EXPECT_EQ(0xFF0000FFu, window.Pixel(12, 5));
  EXPECT_EQ(0xFFFFFFFFu, window.Pixel(15, 3));
  EXPECT_EQ(0xFFFFFFFFu, window.Pixel(17, 5));
  EXPECT_EQ(0xFF000000u, window.Pixel(18, 6));
}

// Mirrors how a pattern bitmap's texel (x, y) reads back from the window: 8 * x in red, 8 * y in
// green, 0x40 in blue.
uint32_t Pattern(int x, int y) { return 0xFF000040u | uint32_t(8 * x) << 16 | uint32_t(8 * y) << 8; }

// Parts as a panel draws them, each in its own cell under its own clip and translation.
TEST(GLRenderer, BitmapsOfOneImageAndFillsInsideTheirCellsGoToGLInADrawPerKind) {
  // Eight 5-pixel cells alternate a 4 x 4 half of one sheet with a red fill of the whole cell.
  // Both halves sample the one sheet, so the frame needs only one draw for the bitmaps and one for
  // the fills. The cell at 10 shows the right half, so pixel (11, 2) is sheet texel (5, 2).
  gltest::RendererWindow window(0, 40, 10);
  VL::ConstRCPtr<VL::LBitmap> sheet = gltest::PatternBitmap(8, 4);
  const VL::ConstRCPtr<VL::LBitmap> halves[] = {sheet->CreateSubBitmap(0, 0, 4, 4), sheet->CreateSubBitmap(4, 0, 4, 4)};
  VL::ConstRCPtr<VL::LRenderer> held(&window.Renderer());
  window.Frame([&](VL::LRenderer& r) {
    for (int i = 0; i < 8; ++i) {
      // The guard sets the cell as both clip and origin for this iteration and restores the
      // previous state when it goes out of scope.
      VL::LRendererStateGuard guard(held, {5.0 * i, 0, 5, 10}, nullptr);
      if (i % 2 == 0)
        r.DrawBitmap(halves[i / 2 % 2], {0, 0, 4, 4}, VL::LRenderer::kStretch);
      else
        r.FillRect({0, 0, 5, 10}, {1, 0, 0, 1});
    }
  });
  EXPECT_EQ(2, window.As<LGLRenderer>().GetBatch().GetDrawCount()) << "one of the bitmaps, one of the fills";
  EXPECT_EQ(Pattern(1, 1), window.Pixel(1, 1));
  EXPECT_EQ(Pattern(5, 2), window.Pixel(11, 2)) << "the right half, in the third cell";
  EXPECT_EQ(0xFF000000u, window.Pixel(4, 1));
  EXPECT_EQ(0xFF000000u, window.Pixel(10, 6));
  EXPECT_EQ(0xFFFF0000u, window.Pixel(5, 9));
  EXPECT_EQ(0xFFFF0000u, window.Pixel(39, 0));
}

// A tiled destination may reach as far as an integer goes, its tile only a few pixels: what shows, in the
// window or in a cell of it, is the tiling from the destination's corner, as a small destination draws it.
TEST(GLRenderer, ATiledDestinationAsLargeAsAnIntegerGoesDrawsWhatShows) {
  // The tile is texels 1 to 3 across and 1 to 2 down, so a pixel inX and inY from the
  // destination's corner shows Pattern(1 + inX % 3, 1 + inY % 2). kFar + INT32_MAX = 47, which
  // lies past the window's far corner at 40 and 20.
  const VL::ConstRCPtr<VL::LBitmap> tile = gltest::PatternBitmap(7, 5)->CreateSubBitmap(1, 1, 3, 2);
  constexpr LONG kFar = -2147483600;  // its end, kFar + INT32_MAX, is 47: past the window's far corner
  const struct {
    const char* what;
    RectT<double> cell;  // the clip and origin it is drawn in
    RectT<LONG> destination;
  } rows[] = {
      {"from far left, as wide as an integer", {0, 0, 40, 20}, {kFar, 0, INT32_MAX, 20}},
      {"from far up and left, as wide and high as an integer", {0, 0, 40, 20}, {kFar, kFar, INT32_MAX, INT32_MAX}},
      {"from inside the window to the integer limit", {0, 0, 40, 20}, {5, 3, INT32_MAX - 5, INT32_MAX - 3}},
      {"in a cell, from far up and left", {10, 4, 20, 10}, {kFar, kFar, INT32_MAX, INT32_MAX}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    gltest::RendererWindow window(0, 40, 20);
    VL::ConstRCPtr<VL::LRenderer> held(&window.Renderer());
    window.Frame([&](VL::LRenderer& r) {
      r.FillRect({0, 0, 40, 20}, {0, 0, 1, 1});
      VL::LRendererStateGuard guard(held, row.cell, nullptr);
      r.DrawBitmap(tile, row.destination, VL::LRenderer::kTile);
    });
    int differing = 0;
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 40; ++x) {
        // Computed in 64 bits because x - kFar is about 2^31 and does not fit an int. Pixels
        // before the destination's corner keep the blue ground.
        const int64_t inX = x - int64_t(row.cell.x) - row.destination.x;
        const int64_t inY = y - int64_t(row.cell.y) - row.destination.y;
        const bool inCell =
            x >= row.cell.x && x < row.cell.x + row.cell.width && y >= row.cell.y && y < row.cell.y + row.cell.height;
        const uint32_t expected =
            inCell && inX >= 0 && inY >= 0 ? Pattern(1 + int(inX % 3), 1 + int(inY % 2)) : 0xFF0000FFu;
        // Every differing pixel is counted, but only the first five are reported, which keeps a
        // wholesale failure readable.
        if (window.Pixel(x, y) != expected && differing++ < 5)
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << window.Pixel(x, y) << ", not " << expected;
      }
    }
    EXPECT_EQ(0, differing);
  }
}

// Each part reaches 2 to 5 pixels into a neighbouring cell and must be cut at its own cell. The
// bitmap placed at -2 in the cell at 10 shows texel 2 at pixel 10. A clip 0.4 wide rounds to
// nothing, so the full-window white fill leaves no pixel.
TEST(GLRenderer, PartsReachingPastTheirCellsAreCutAtTheirOwnCellsAndAnEmptyClipDrawsNothing) {
  gltest::RendererWindow window(0, 30, 10);
  VL::ConstRCPtr<VL::LBitmap> bitmap = gltest::PatternBitmap(4, 4);
  VL::ConstRCPtr<VL::LRenderer> held(&window.Renderer());
  window.Frame([&](VL::LRenderer& r) {
    {
      VL::LRendererStateGuard guard(held, {0, 0, 10, 10}, nullptr);
      r.FillRect({5, 0, 10, 10}, {1, 0, 0, 1});  // 5 pixels into the second cell
    }
    {
      VL::LRendererStateGuard guard(held, {10, 0, 10, 10}, nullptr);
      r.DrawBitmap(bitmap, {-2, 0, 4, 4}, VL::LRenderer::kStretch);  // 2 pixels into the first
    }
    {
      VL::LRendererStateGuard guard(held, {20, 0, 10, 10}, nullptr);
      r.FillRect({-5, 5, 10, 5}, {0, 1, 0, 1});  // 5 pixels back into the second
    }
    {
      VL::LRendererStateGuard guard(held, {0, 0, 0.4, 10}, nullptr);
      r.FillRect({0, 0, 30, 10}, {1, 1, 1, 1});
    }
  });
  EXPECT_EQ(0xFFFF0000u, window.Pixel(9, 1)) << "the bitmap stops at its cell";
  EXPECT_EQ(Pattern(2, 1), window.Pixel(10, 1));
  EXPECT_EQ(Pattern(3, 3), window.Pixel(11, 3));
  EXPECT_EQ(0xFF000000u, window.Pixel(12, 9)) << "the first fill stops at its cell";
  EXPECT_EQ(0xFF000000u, window.Pixel(17, 7)) << "the last fill stops at its cell";
  EXPECT_EQ(0xFF00FF00u, window.Pixel(20, 7));
  EXPECT_EQ(0xFF00FF00u, window.Pixel(24, 9));
  EXPECT_EQ(0xFF000000u, window.Pixel(25, 7));
  EXPECT_EQ(0xFF000000u, window.Pixel(29, 0)) << "nothing under the empty clip";
}

// Stretched bitmaps, opaque fills and unscaled bitmaps go to GL as a draw each, in that order: where a
// later one lies over one of a kind drawn after it, the order it was drawn in still shows.
TEST(GLRenderer, OverlappingBitmapsAndFillsOfDifferentKindsKeepTheirOrder) {
  // Each bitmap and fill is checked where it lies over the part drawn before it. (9, 2) is the
  // stretched bitmap alone and (11, 2) has the translucent white over it. The blended pixel's red
  // must exceed the bare one.
  gltest::RendererWindow window(0, 16, 4);
  VL::ConstRCPtr<VL::LBitmap> bitmap = gltest::PatternBitmap(4, 4);
  window.Frame([&](VL::LRenderer& r) {
    r.FillRect({0, 0, 16, 4}, {1, 0, 0, 1});
    r.DrawBitmap(bitmap, {0, 0, 4, 4}, VL::LRenderer::kStretch);  // unscaled, over the red
    r.FillRect({2, 0, 2, 4}, {0, 1, 0, 1});                       // over the bitmap's right half
    r.DrawBitmap(bitmap, {4, 0, 8, 4}, VL::LRenderer::kStretch);  // stretched, over the red
    r.FillRect({10, 0, 1, 4}, {0, 0, 1, 1});                      // over the stretched one
    r.FillRect({11, 0, 1, 4}, {1, 1, 1, 0.5f});                   // translucent, over it too
    r.DrawBitmap(bitmap, {12, 0, 4, 4}, VL::LRenderer::kStretch); // unscaled, beside them all
  });
  EXPECT_EQ(Pattern(1, 2), window.Pixel(1, 2));
  EXPECT_EQ(0xFF00FF00u, window.Pixel(2, 2)) << "the fill over the unscaled bitmap";
  EXPECT_EQ(0xFF00FF00u, window.Pixel(3, 2));
  EXPECT_NE(0xFFFF0000u, window.Pixel(6, 2)) << "the stretched bitmap over the first fill";
  EXPECT_EQ(0xFF0000FFu, window.Pixel(10, 2)) << "the fill over the stretched bitmap";
  const uint32_t under = window.Pixel(9, 2) >> 16 & 0xFF, blended = window.Pixel(11, 2) >> 16 & 0xFF;
  EXPECT_GT(blended, under) << "the translucent fill over the stretched bitmap's reds";
  EXPECT_EQ(Pattern(3, 2), window.Pixel(15, 2));
}

// Parts without width or height hold no pixel's centre: they draw nothing and leave the order of the parts
// around them as it was.
TEST(GLRenderer, PartsWithoutWidthOrHeightDrawNothingAndKeepTheOrderAroundThem) {
  // No pixel centre lies inside the zero-sized parts. (5, 2) and (9, 1) keep the red ground, and
  // the fill drawn after them still lands over the bitmap.
  gltest::RendererWindow window(0, 16, 4);
  VL::ConstRCPtr<VL::LBitmap> bitmap = gltest::PatternBitmap(4, 4);
  window.Frame([&](VL::LRenderer& r) {
    r.FillRect({0, 0, 16, 4}, {1, 0, 0, 1});
    r.DrawBitmap(bitmap, {0, 0, 4, 4}, VL::LRenderer::kStretch);
    r.FillRect({2, 0, 0, 4}, {0, 0, 1, 1});       // no width, on a cell's column
    r.FillRect({5, 1, 0, 2}, {0, 0, 1, 1});       // no width, inside a cell
    r.FillRect({8, 2, 4, 0}, {0, 0, 1, 1});       // no height
    r.DrawBitmap(bitmap, {9, 0, 0, 4}, VL::LRenderer::kStretch);
    r.FillRect({2, 0, 2, 4}, {0, 1, 0, 1});       // over the bitmap's right half
  });
  EXPECT_EQ(Pattern(1, 2), window.Pixel(1, 2));
  EXPECT_EQ(0xFF00FF00u, window.Pixel(2, 2)) << "the fill over the bitmap, after the empty ones";
  EXPECT_EQ(0xFFFF0000u, window.Pixel(5, 2)) << "nothing drawn where the parts have no width";
  EXPECT_EQ(0xFFFF0000u, window.Pixel(6, 2));
  EXPECT_EQ(0xFFFF0000u, window.Pixel(8, 2)) << "nothing drawn where the fill has no height";
  EXPECT_EQ(0xFFFF0000u, window.Pixel(9, 1));
}

// Translated by 3, the line covers row 4 from x 3 to 13 and is drawn between the two fills. So (8,
// 4) shows the line, the later green fill from 3 to 7 hides it at (4, 4), and (1, 4) and (16, 4)
// keep the red.
TEST(GLRenderer, ALineBetweenFillsKeepsItsPlaceInTheOrderAndTheTranslation) {
  gltest::RendererWindow window(0, 20, 10);
  window.Frame([&](VL::LRenderer& r) {
    r.FillRect({0, 0, 20, 10}, {1, 0, 0, 1});
    r.PushTranslation({3, 0});
    r.DrawLine({0, 4.5f}, {10, 4.5f}, {0, 0, 1, 1}, 1);
    r.FillRect({0, 0, 4, 10}, {0, 1, 0, 1});
    r.PopState();
  });
  EXPECT_EQ(0xFF0000FFu, window.Pixel(8, 4)) << "the line over the first fill";
  EXPECT_EQ(0xFF00FF00u, window.Pixel(4, 4)) << "the second fill over the line";
  EXPECT_EQ(0xFFFF0000u, window.Pixel(1, 4)) << "the line moved by the translation";
  EXPECT_EQ(0xFFFF0000u, window.Pixel(16, 4));
}

// The row from x 4 to 29 must match pixel for pixel whether the fills follow a bitmap or not. Half
// grey is 0.5 * 255 = 127.5, which must read back as 0x80.
TEST(GLRenderer, FillsBatchedWithABitmapHaveTheColoursOfFillsDrawnAlone) {
  const Color colours[] = {
      {0.2f, 0.6f, 0.9f, 0.5f}, {1, 1, 1, 1}, {0.1f, 0.1f, 0.1f, 0.02f}, {0.7f, 0.3f, 0.05f, 0.75f}, {1, 0, 0, 0.002f}};
  VL::ConstRCPtr<VL::LBitmap> bitmap = gltest::PatternBitmap(4, 4);
  // The fills over a grey ground, after a bitmap (whose texture they then sample) or alone.
  auto draw = [&](bool afterBitmap, int& draws) {
    gltest::RendererWindow window(0, 30, 4);
    window.Frame([&](VL::LRenderer& r) {
      if (afterBitmap) r.DrawBitmap(bitmap, {0, 0, 4, 4}, VL::LRenderer::kStretch);
      r.FillRect({4, 0, 26, 4}, {0.5f, 0.5f, 0.5f, 1});
      for (int i = 0; i < 5; ++i) r.FillRect({5 + 5 * i, 0, 5, 4}, colours[i]);
    });
    draws = window.As<LGLRenderer>().GetBatch().GetDrawCount();
    std::vector<uint32_t> row;
    for (int x = 4; x < 30; ++x) row.push_back(window.Pixel(x, 2));
    return row;
  };
  int batched = 0, alone = 0;
  const std::vector<uint32_t> row = draw(false, alone);
  EXPECT_EQ(row, draw(true, batched));
  EXPECT_EQ(2, batched) << "the translucent fills joined the bitmap's draw, the opaque ones drew apart";
  EXPECT_EQ(0xFF808080u, row[0]) << "half grey rounds to nearest, as GDI+ rounds it";
}

// Opaque fills with no bitmap in their draw go to GL untextured, whose rounding differs.
TEST(GLRenderer, OpaqueFillsAloneHaveTheColoursTheyHaveBesideABitmap) {
  // Each colour has components at or near .5 of a step, such as 100.5 / 255 and 100.51 / 255, so
  // any difference in rounding between the two paths shows in the single pixel compared.
  const Color colours[] = {{0.5f, 0.5f, 0.5f, 1},
                           {1.5f / 255, 100.5f / 255, 254.5f / 255, 1},
                           {1.49f / 255, 100.51f / 255, 0.25f / 255, 1},
                           {2.5f / 255, 127.5f / 255, 253.5f / 255, 1},
                           {0.3f, 0.4f, 0.8f, 1}};
  VL::ConstRCPtr<VL::LBitmap> bitmap = gltest::PatternBitmap(4, 4);
  // Each fill in a frame of its own, as a changed control's cell is redrawn, or after a bitmap.
  for (const Color& colour : colours) {
    uint32_t pixels[2] = {};
    for (int afterBitmap = 0; afterBitmap < 2; ++afterBitmap) {
      gltest::RendererWindow window(0, 10, 4);
      window.Frame([&](VL::LRenderer& r) {
        if (afterBitmap) r.DrawBitmap(bitmap, {0, 0, 4, 4}, VL::LRenderer::kStretch);
        r.FillRect({5, 0, 5, 4}, colour);
      });
      pixels[afterBitmap] = window.Pixel(7, 2);
    }
    EXPECT_EQ(pixels[1], pixels[0]) << colour.r << " " << colour.g << " " << colour.b;
    if (colour.r == 0.5f) {
      EXPECT_EQ(0xFF808080u, pixels[0]) << "half grey rounds to nearest alone too";
    }
  }
}

// A draw of texel-for-pixel quads samples nearest; what is stretched, or off whole pixels, stays filtered.
TEST(GLRenderer, BitmapsDrawnTexelForPixelLookTheSameAndStretchedOnesStayFiltered) {
  // A stretch of 4 times must blend neighbouring pixels. The same stretch drawn after a frame of
  // texel-for-pixel drawing must match one drawn in a fresh window.
  VL::ConstRCPtr<VL::LBitmap> bitmap = gltest::PatternBitmap(4, 4);
  auto stretchedRow = [&](bool afterUnscaledFrame) {
    gltest::RendererWindow window(0, 16, 4);
    if (afterUnscaledFrame) {
      window.Frame([&](VL::LRenderer& r) { r.DrawBitmap(bitmap, {0, 0, 4, 4}, VL::LRenderer::kStretch); });
      EXPECT_EQ(Pattern(3, 2), window.Pixel(3, 2));
    }
    // On an opaque ground: the stretched edges blend with the clamped border.
    window.Frame([&](VL::LRenderer& r) {
      r.FillRect({0, 0, 16, 4}, {0, 0, 0, 1});
      r.DrawBitmap(bitmap, {0, 0, 16, 4}, VL::LRenderer::kStretch);
    });
    std::vector<uint32_t> row;
    for (int x = 0; x < 16; ++x) row.push_back(window.Pixel(x, 1));
    return row;
  };
  const std::vector<uint32_t> alone = stretchedRow(false);
  EXPECT_EQ(alone, stretchedRow(true)) << "the texture filters linearly again";
  EXPECT_NE(alone[5], alone[6]) << "stretched four times, neighbouring pixels blend";

  gltest::RendererWindow window(0, 8, 4);
  window.Frame([&](VL::LRenderer& r) {
    r.Translate({0.5, 0});  // frames translate by whole pixels; text moves by its pen's fractions
    r.DrawBitmap(bitmap, {0, 0, 4, 4}, VL::LRenderer::kStretch);
    r.Translate({-0.5, 0});
  });
  // Moved half a pixel, pixel 2's centre falls at 2.0 in the bitmap, midway between texels 1 and
  // 2, whose reds are 8 and 16, giving 12.
  EXPECT_EQ(12u, window.Pixel(2, 1) >> 16 & 0xFF) << "half a pixel over: texels 1 and 2 blended";

  // Texel for pixel on whole pixels, but from half a texel in: each pixel centre falls between two texels.
  window.Frame([&](VL::LRenderer&) { VL::CreateBitmapTexture(bitmap)->DrawQuad({0.5f, 0, 3.5f, 4}, {0, 0, 3, 4}); });
  EXPECT_EQ(12u, window.Pixel(1, 1) >> 16 & 0xFF) << "half a texel in: texels 1 and 2 blended";
}

// Unscaled bitmaps in white are drawn by the image program, which a frame without the context neither
// makes nor gives up on (nor loads textures in); stretched bitmaps and tinted fills are not.
TEST(GLRenderer, UnscaledBitmapsInWhiteAreDrawnByTheImageProgramOnceTheContextIsThere) {
  VL::ConstRCPtr<VL::LBitmap> first = gltest::PatternBitmap(4, 4);
  VL::ConstRCPtr<VL::LBitmap> second = gltest::PatternBitmap(5, 4);
  const VL::ConstRCPtr<VL::LFont> font = VL::LFont::GetFont(u"DejaVu Sans", 9.0f, 0);
  // A bitmap and a label, new to the renderer the first time.
  auto draw = [&](VL::LRenderer& r) {
    r.DrawBitmap(second, {0, 0, 5, 4}, VL::LRenderer::kStretch);
    r.DrawText(u"Ab", font, {6, 0}, {1, 1, 1, 1});
  };
  auto pixels = [](const gltest::RendererWindow& window) {
    std::vector<uint32_t> all;
    for (int y = 0; y < window.Height(); ++y)
      for (int x = 0; x < window.Width(); ++x) all.push_back(window.Pixel(x, y));
    return all;
  };
  gltest::RendererWindow reference(0, 24, 14);
  reference.Frame(draw);

  gltest::RendererWindow window(0, 24, 14);
  auto& batch = window.As<LGLRenderer>().GetBatch();
  // A stretched bitmap drawn at its own size counts as one draw by the image program.
  window.Frame([&](VL::LRenderer& r) { r.DrawBitmap(first, {0, 0, 4, 4}, VL::LRenderer::kStretch); });
  EXPECT_EQ(1, batch.GetImageDrawCount());
  sim::MessageBoxCapture boxes(IDOK);
  {
    // While this fault is in place the frame cannot make its context current. The next frame must
    // still draw both the new bitmap and the label exactly as the reference window did.
    sim::WglFault fault(sim::WglCall::kMakeCurrent, ERROR_INVALID_HANDLE, 0, -1);
    window.Frame(draw);  // nothing to load them into, nor to draw with
  }
  window.Frame(draw);
  EXPECT_EQ(1, batch.GetImageDrawCount()) << "the program is made again, not given up";
  EXPECT_EQ(pixels(reference), pixels(window)) << "the bitmap and the glyphs loaded once the context was there";
  window.Frame([&](VL::LRenderer& r) {
    r.DrawBitmap(first, {0, 0, 8, 4}, VL::LRenderer::kStretch);
    r.FillRect({8, 0, 4, 4}, {0, 0, 1, 0.5f});
  });
  // Stretching the bitmap to 8 x 4 and tinting a fill take these parts off the image program, so
  // its count for the frame drops to 0.
  EXPECT_EQ(0, batch.GetImageDrawCount()) << "a stretched bitmap and a tinted fill";
}

// Only %d and %s are filled; %x and %n stay as written. The last argument bounds the result: with
// 3, "abcdef" comes back as "ab".
TEST(GLRenderer, MessagePlaceholdersAreTheCodeAndTheTextOnly) {
  EXPECT_EQ(u"failed with error 5: denied. 100%x %n",
            std::u16string(VL::FillMessagePlaceholders(u"failed with error %d: %s. 100%x %n", 5, u"denied", 180).GetText()));
  EXPECT_EQ(u"ab", std::u16string(VL::FillMessagePlaceholders(u"%s", 0, u"abcdef", 3).GetText()));
}

// One set-up failure: call is the WGL call made to fail, skip how many such calls succeed first,
// and style the box's icon flags.
struct SetupRow {
  const char* what;
  sim::WglCall call;
  int skip;
  bool composition;  // the chosen format supports composition, so the extension is asked
  const char* box;   // the box's text before the driver advice; null for none
  UINT style;
  const char* error;  // the exception; null for none
};

TEST(GLRenderer, EachSetupFailureShowsItsBoxAndThrowsItsError) {
  const SetupRow rows[] = {
      {"ChoosePixelFormat", sim::WglCall::kChoosePixelFormat, 0, false, "ChoosePixelFormat failed.", MB_ICONWARNING,
       "Line 264"},
      {"SetPixelFormat on the probe", sim::WglCall::kSetPixelFormat, 0, false, "SetPixelFormat failed.",
       MB_ICONWARNING, "Line 287"},
      {"wglCreateContext on the probe", sim::WglCall::kCreateContext, 0, false, "wglCreateContext failed.",
       MB_ICONWARNING, "Line 297"},
      {"SetPixelFormat with the extension's format", sim::WglCall::kSetPixelFormat, 1, true,
       "SetPixelFormat failed.", MB_ICONWARNING, "Line 372"},
      {"wglCreateContext with the extension's format: the first context stays", sim::WglCall::kCreateContext, 1,
       true, nullptr, 0, nullptr},
      {"wglGetProcAddress: the extension counts as absent", sim::WglCall::kGetProcAddress, 0, true,
       "wglGetProcAddress(\\\"wglGetExtensionsStringARB\\\") failed with error 127: The specified procedure could "
       "not be found.\r\n.",
       MB_OK, nullptr},
  };
  // For each row the constructor's failure is caught as text, the fault must have fired exactly
  // once, and the error and box are compared with the row.
  for (const SetupRow& row : rows) {
    std::vector<PIXELFORMATDESCRIPTOR> formats = sim::DefaultPixelFormats();
    // Marking the first format as supporting composition makes the renderer ask the extension.
    // That second path is where the skip-1 rows fail.
    if (row.composition) formats[0].dwFlags |= PFD_SUPPORT_COMPOSITION;
    sim::PixelFormatsScope scope(formats);
    sim::MessageBoxCapture boxes(IDOK);
    gltest::ShippedDocuments();
    std::string error;
    {
      sim::WglFault fault(row.call, ERROR_PROC_NOT_FOUND, row.skip);
      error = ErrorText([] { gltest::RendererWindow window(0, 4, 4); });
      EXPECT_EQ(1, fault.Failed()) << row.what;
    }
    if (row.error != nullptr)
      EXPECT_EQ(std::string("Runtime Error : VL::LGLRenderer::LGLRenderer : Renderer\\OpenGL\\GLRenderer : ") +
                    row.error,
                error)
          << row.what;
    else
      EXPECT_EQ("no error", error) << row.what;
    std::vector<sim::MessageBoxRecord> shown = boxes.Boxes();
    if (row.box == nullptr) {
      EXPECT_TRUE(shown.empty()) << row.what;
      continue;
    }
    ASSERT_EQ(1u, shown.size()) << row.what;
    std::u16string expected(row.box, row.box + std::strlen(row.box));
    expected += kUpdateDriver;
    // A box with MB_OK carries system error text filled in through FillMessagePlaceholders, so the
    // joined message is cut to 179 characters. Warning boxes keep their whole text.
    if (row.style == MB_OK) expected.resize(std::min<size_t>(expected.size(), 179));
    EXPECT_EQ(expected, shown[0].text) << row.what;
    EXPECT_EQ(u"OpenGL Error", shown[0].caption);
    EXPECT_EQ(row.style, shown[0].type) << row.what;
    EXPECT_EQ(nullptr, shown[0].owner);
  }
}

// When the probe window cannot be created, the constructor throws and no box is shown.
TEST(GLRenderer, ARefusedProbeWindowThrowsWithoutABox) {
  sim::MessageBoxCapture boxes(IDOK);
  sim::WindowCreationFault refused(u"STATIC");
  EXPECT_EQ("Runtime Error : VL::LGLRenderer::LGLRenderer : Renderer\\OpenGL\\GLRenderer : Line 276",
            ErrorText([] { gltest::RendererWindow window(0, 4, 4); }));
  EXPECT_TRUE(boxes.Boxes().empty());
}

// For a second window whose format cannot be set, InitRenderContextInfo throws and shows the
// SetPixelFormat box with the driver advice.
TEST(GLRenderer, AWindowThatRefusesTheFormatFailsItsContextWithABox) {
  sim::MessageBoxCapture boxes(IDOK);
  gltest::RendererWindow window(0, 4, 4);
  HWND other = gltest::MakeWindow(4, 4);
  VL::RCPtr<VL::LRenderContextInfo> context;
  {
    sim::WglFault fault(sim::WglCall::kSetPixelFormat, ERROR_INVALID_PIXEL_FORMAT);
    EXPECT_EQ("Runtime Error : VL::LGLRenderer::InitRenderContextInfo : Renderer\\OpenGL\\GLRenderer : Line 461",
              ErrorText([&] { window.Renderer().InitRenderContextInfo({0, 0, 4, 4}, other, context); }));
  }
  ASSERT_EQ(1u, boxes.Boxes().size());
  EXPECT_EQ(u"SetPixelFormat failed." + kUpdateDriver, boxes.Boxes()[0].text);
  context = nullptr;
  DestroyWindow(other);
}

// The failing make-current is reported in one MB_OK box, cut to 179 characters, and none of the
// five frames throws. Once the fault is gone, the next frame fills the window white again.
TEST(GLRenderer, AFailingMakeCurrentIsReportedOnceWhileFramesGoOn) {
  gltest::RendererWindow window(0, 4, 4);
  sim::MessageBoxCapture boxes(IDOK);
  {
    sim::WglFault fault(sim::WglCall::kMakeCurrent, ERROR_INVALID_HANDLE, 0, -1);
    for (int i = 0; i < 5; ++i) EXPECT_EQ("no error", ErrorText([&] { window.Frame([](VL::LRenderer&) {}); }));
  }
  ASSERT_EQ(1u, boxes.Boxes().size()) << "frames come at timer rate: one box, not one per frame";
  EXPECT_EQ((u"wglMakeCurrent failed with error 6: The handle is invalid.\r\n." + kUpdateDriver).substr(0, 179),
            boxes.Boxes()[0].text);
  EXPECT_EQ(UINT(MB_OK), boxes.Boxes()[0].type);
  window.Frame([](VL::LRenderer& r) { r.FillRect({0, 0, 4, 4}, {1, 1, 1, 1}); });
  EXPECT_EQ(0xFFFFFFFFu, window.Pixel(3, 3)) << "drawing resumes once the context can be made current";
}

}  // namespace
