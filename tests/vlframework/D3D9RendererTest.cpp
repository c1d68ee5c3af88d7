// The inert Direct3D 9 renderer: fixed answers to the measuring and type queries, an inert context that
// takes the window's device context and gives it back, drawing calls that do nothing, and the coloured
// rectangle list walked into its own FillRect at the offset without moving the device; a frame on a real
// window leaves its pixels as they were.
#include <sim/UserSurface.h>
#include <windows.h>

#include <vector>

#include <gtest/gtest.h>

#include "RecordingRenderer.h"
#include "Renderer/ColorRectListT.h"
#include "Renderer/D3D9RenderContextInfo.h"
#include "Renderer/Font.h"
#include "Renderer/PolylineT.h"
#include "Utilities/Graphics/Bitmap.h"

namespace {

using VL::ConstRCPtr;
using VL::LD3D9Renderer;
using VL::PointT;
using VL::RCPtr;
using VL::RectT;

// The renderer reports type 2. GetFontMetrics returns 0 and leaves the preset 7, 8 and 9 as they
// were, which shows it measured nothing. MeasureText gives an empty rectangle for empty and
// non-empty text alike.
TEST(D3D9Renderer, AnswersWithoutMeasuring) {
  RCPtr<LD3D9Renderer> r = LD3D9Renderer::Create();
  EXPECT_EQ(r->GetRendererType(), 2);
  ConstRCPtr<VL::LFont> font = VL::LFont::GetFont(VL::WideString(u"Arial"), 10, 0);
  int height = 7, ascent = 8, descent = 9;
  EXPECT_EQ(r->GetFontMetrics(font, height, ascent, descent), 0);
  EXPECT_EQ(height, 7);
  EXPECT_EQ(ascent, 8);
  EXPECT_EQ(descent, 9);
  for (const char16_t* text : {u"", u"some text"})
    EXPECT_EQ(r->MeasureText(VL::WideString(text), font), (RectT<float>{0, 0, 0, 0}));
}

// A real window with a pattern on its surface.
class WindowFixture : public ::testing::Test {
 protected:
  // Pixels reads all 24 * 12 = 288 of these pixels.
  static constexpr int kWidth = 24, kHeight = 12;

  // Registers a class, creates a popup of kWidth by kHeight and paints its surface. The whole
  // surface gets 0.2, 0.4, 0.6, then a 5 by 5 yellow square goes at (3, 2) in window coordinates.
  void SetUp() override {
    WNDCLASSW windowClass{0, DefWindowProcW, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, u"D3D9RendererTest"};
    RegisterClassW(&windowClass);
    window_ = CreateWindowExW(0, u"D3D9RendererTest", u"", WS_POPUP, 0, 0, kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    sim::SurfaceView view{};
    ASSERT_TRUE(sim::GetWindowSurfaceView(window_, &view));
    cairo_t* cr = cairo_create(view.surface);
    cairo_set_source_rgb(cr, 0.2, 0.4, 0.6);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 1, 1, 0);
    // The view's origin places the window inside the surface, so window coordinates are shifted by
    // it.
    cairo_rectangle(cr, view.origin.x + 3, view.origin.y + 2, 5, 5);
    cairo_fill(cr);
    cairo_destroy(cr);
    // Pending cairo drawing is flushed to the surface before this reference to it is released.
    cairo_surface_flush(view.surface);
    cairo_surface_destroy(view.surface);
  }
  // The window goes first, because Win32 refuses to unregister a class while a window of it
  // exists.
  void TearDown() override {
    DestroyWindow(window_);
    UnregisterClassW(u"D3D9RendererTest", nullptr);
  }
  // Rows are read top to bottom and left to right, so index y * kWidth + x is pixel (x, y), and
  // index 0 is the top-left one.
  std::vector<uint32_t> Pixels() const {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) pixels.push_back(sim::ReadWindowPixel(window_, x, y));
    return pixels;
  }

  HWND window_ = nullptr;
};

// The context lives only inside the inner block. Its release at the closing brace must hand back
// the device context and the invalid region's nodes.
TEST_F(WindowFixture, ContextTakesTheWindowsDeviceContextAndGivesItBack) {
  RCPtr<VL::LRenderer> r = VL::LRenderer::Create(VL::LRenderer::kDirect3D9, RectT<LONG>{0, 0, kWidth, kHeight}, window_);
  HDC dc = nullptr;
  {
    RCPtr<VL::LRenderContextInfo> context;
    ASSERT_EQ(r->InitRenderContextInfo(RectT<LONG>{0, 0, kWidth, kHeight}, window_, context), 0);
    ASSERT_TRUE(context);
    // The context must convert to the Direct3D 9 context type.
    EXPECT_TRUE(ConstRCPtr<VL::LD3D9RenderContextInfo>(context));
    EXPECT_EQ(context->GetWindow(), window_);
    EXPECT_EQ(context->GetWindowRect(), (RectT<LONG>{0, 0, kWidth, kHeight}));
    dc = context->GetDeviceContext();
    EXPECT_EQ(WindowFromDC(dc), window_);
    // The rectangle takes a node from RectListNodePool, which the last check expects back at zero
    // use.
    context->GetInvalidRegion().AddRect(VL::RectList::Rect{0, 0, 10, 10});
  }
  // Already given back by the context: a second release finds nothing.
  EXPECT_EQ(ReleaseDC(window_, dc), 0);
  EXPECT_EQ(VL::RectListNodePool::GetStatistics().inUse, 0u);  // the region went with the context
}

TEST_F(WindowFixture, AFrameLeavesTheWindowsPixelsAsTheyWere) {
  const std::vector<uint32_t> before = Pixels();
  // 0.2, 0.4 and 0.6 times 255 are 0x33, 0x66 and 0x99, opaque, so the top-left pixel shows the
  // fill was painted.
  ASSERT_EQ(before[0], 0xFF336699u);
  RCPtr<VL::LRenderer> r = VL::LRenderer::Create(VL::LRenderer::kDirect3D9, RectT<LONG>{0, 0, kWidth, kHeight}, window_);
  RCPtr<VL::LRenderContextInfo> context;
  ASSERT_EQ(r->InitRenderContextInfo(RectT<LONG>{0, 0, kWidth, kHeight}, window_, context), 0);
  // The whole window is marked invalid, and then every drawing call is made in black, so any real
  // drawing would change pixels.
  context->GetInvalidRegion().AddRect(VL::RectList::Rect{0, 0, kWidth, kHeight});
  Color black{0, 0, 0, 1};
  EXPECT_EQ(r->BeginDraw(context), 0);
  r->FillRect(RectT<LONG>{0, 0, kWidth, kHeight}, black);
  r->DrawRect(RectT<LONG>{1, 1, 5, 5}, black, 3);
  r->DrawFilledRect(RectT<LONG>{0, 0, 8, 8}, black, black, 1);
  r->DrawLine(PointT<float>{0, 0}, PointT<float>{20, 10}, black, 2);
  r->DrawText(VL::WideString(u"text"), VL::LFont::GetFont(VL::WideString(u"Arial"), 10, 0), PointT<LONG>{0, 0}, black);
  EXPECT_EQ(r->EndDraw(context), 0);
  EXPECT_EQ(Pixels(), before);
}

// RecordingRenderer keeps a list of the calls it receives. An empty list after a full frame, an
// unchanged dirty flag, a zero origin and no saved states show the drawing calls did nothing.
TEST(D3D9Renderer, AFrameOfDrawingChangesNothing) {
  RCPtr<test::RecordingRenderer> r = test::RecordingRenderer::Create();
  RCPtr<VL::LRenderContextInfo> context;
  ASSERT_EQ(r->InitRenderContextInfo(RectT<LONG>{0, 0, 100, 100}, nullptr, context), 0);
  VL::PolylineT<float> polyline;
  polyline.Add(PointT<float>{1, 2});
  polyline.Add(PointT<float>{3, 4});
  // The dirty flag is set to 1, so a drawing call that cleared it would show at the end.
  polyline.SetDirty(1);
  Color red{1, 0, 0, 1};
  ConstRCPtr<VL::LFont> font = VL::LFont::GetFont(VL::WideString(u"Arial"), 10, 0);

  EXPECT_EQ(r->BeginDraw(context), 0);
  r->DrawText(VL::WideString(u"text"), font, PointT<LONG>{1, 1}, red);
  r->DrawLine(PointT<float>{0, 0}, PointT<float>{5, 5}, red, 1);
  r->DrawFilledRect(RectT<LONG>{0, 0, 5, 5}, red, red, 1);
  r->DrawLineSegments(polyline, red, PointT<float>{1, 1}, PointT<float>{2, 2}, true);
  r->DrawPolyline(polyline, red, PointT<float>{1, 1}, PointT<float>{2, 2}, false);
  r->DrawPolygon(polyline, red, PointT<float>{1, 1}, PointT<float>{2, 2}, true);
  r->FillPolygon(polyline, red, PointT<float>{1, 1}, PointT<float>{2, 2}, true);
  r->DrawBitmap(nullptr, RectT<LONG>{0, 0, 5, 5}, VL::LRenderer::kTile);
  EXPECT_EQ(r->EndDraw(context), 0);

  EXPECT_TRUE(r->calls.empty());
  EXPECT_EQ(polyline.GetDirty(), 1);
  EXPECT_EQ(r->GetOrigin(), (PointT<double>{0, 0}));
  EXPECT_EQ(r->GetStateCount(), 0u);
}

TEST(D3D9Renderer, ColorRectListWalksBackwardsAtTheOffset) {
  RCPtr<test::RecordingRenderer> r = test::RecordingRenderer::Create();
  r->Translate(PointT<double>{100, 200});
  // Calls made by Translate are cleared, so only those from DrawColorRectList remain.
  r->calls.clear();
  VL::ColorRectListT<float> list;
  list.Add(RectT<float>{1.5f, 2, 3, 4});
  list.Add(RectT<float>{-1.25f, 0, 1e12f, 2});
  list.GetColors().Add(0xFF112233u);
  list.GetColors().Add(0x80445566u);
  // With x scaled by 2 and y by 0.5, {1.5, 2, 3, 4} becomes {3, 1, 6, 2}, and {-1.25, 0, 1e12, 2}
  // becomes {-2.5, 0, 2e12, 1}.
  list.SetScale(2, 0.5f);
  list.SetDirty(1);
  // The offset (10, 20) plus the origin (100, 200) gives the (110, 220) expected for each fill.
  // The last rectangle is filled first, with the colour of the same index.
  r->DrawColorRectList(list, PointT<double>{10, 20}, true);

  using Fill = test::RecordingRenderer::Fill;
  EXPECT_EQ(r->fills, (std::vector<Fill>{
                          // Scaled, then rounded half away from zero; past the 32-bit range it saturates.
                          {{-3, 0, 2147483647, 1}, 0x80445566u, {110, 220}},
                          {{3, 1, 6, 2}, 0xFF112233u, {110, 220}},
                      }));
  // The origin moved without Translate and came back.
  EXPECT_EQ(r->calls, (std::vector<std::string>{"fill 0.501961", "fill 1.000000"}));
  EXPECT_EQ(r->GetOrigin(), (PointT<double>{100, 200}));
  EXPECT_EQ(list.GetDirty(), 1);
}

// Type 2 is the value the Direct3D 9 renderer reports as its type.
TEST(D3D9Renderer, PushesAndPopsKeepTheirBookkeeping) {
  VL::RCPtr<VL::LRenderer> r = VL::LRenderer::Create(2, RectT<LONG>{}, nullptr);
  r->SetClipRect(RectT<double>{0, 0, 200, 200});
  r->PushClipAndTranslation(RectT<double>{10.4, 20, 100.2, 50}, RectT<double>{10.4, 20, 100.2, 50}, nullptr, true);
  // Pushing moves the origin to the clip's corner, 10.4 coming out as 10. The clip becomes {0, 0,
  // 100, 50} in the new coordinates, and PopState restores both.
  EXPECT_EQ(r->GetOrigin(), (PointT<double>{10, 20}));
  EXPECT_EQ(r->GetClipRect(), (RectT<double>{0, 0, 100, 50}));
  r->PopState();
  EXPECT_EQ(r->GetOrigin(), (PointT<double>{0, 0}));
  EXPECT_EQ(r->GetClipRect(), (RectT<double>{0, 0, 200, 200}));
}

}  // namespace
