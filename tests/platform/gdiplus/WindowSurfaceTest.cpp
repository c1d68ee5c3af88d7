// Graphics on windows: the stand-in surface, user32's surfaces of real windows, and a window layer's own
// surface once it registers.
#include <sim/UserSurface.h>
#include <sim/WindowSurface.h>
#include <windows.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "GdiplusTestSupport.h"

namespace gdiptest {
namespace {

HWND FakeWindow(uintptr_t n) { return reinterpret_cast<HWND>(n); }

void FillWindow(HWND window, ARGB color) {
  GpGraphics* graphics = nullptr;
  ASSERT_EQ(Ok, GdipCreateFromHWND(window, &graphics));
  GpSolidFill* brush = nullptr;
  GdipCreateSolidFill(color, &brush);
  GdipFillRectangleI(graphics, brush, 1, 0, 2, 1);
  GdipDeleteBrush(brush);
  GdipDeleteGraphics(graphics);
}

TEST(GdiplusWindows, StandInSurfacesHoldWhatWasDrawn) {
  HWND window = FakeWindow(0x5101);
  GpGraphics* graphics = nullptr;
  EXPECT_EQ(InvalidParameter, GdipCreateFromHWND(window, &graphics));
  sim::SetStandInWindowSize(window, 4, 2);
  FillWindow(window, 0x80FF0000);
  sim::WindowPixels pixels;
  ASSERT_TRUE(sim::GetWindowPixels(window, pixels));
  ASSERT_EQ(4, pixels.width);
  const auto* words = static_cast<const uint32_t*>(pixels.pixels);
  EXPECT_EQ(0u, words[0]);
  EXPECT_EQ(0x80800000u, words[1]) << "window pixels are premultiplied";
  EXPECT_EQ(0u, words[4]);
  sim::SetStandInWindowSize(window, 0, 0);
  EXPECT_FALSE(sim::GetWindowPixels(window, pixels));
}

TEST(GdiplusWindows, ARealWindowDrawsIntoItsUserSurface) {
  WNDCLASSW windowClass{0, DefWindowProcW, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, u"GdiplusWindow"};
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(0, u"GdiplusWindow", u"", WS_POPUP, 0, 0, 8, 4, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, window);
  FillWindow(window, 0xFF00FF00);
  EXPECT_EQ(0xFF000000u, sim::ReadWindowPixel(window, 0, 0));
  EXPECT_EQ(0xFF00FF00u, sim::ReadWindowPixel(window, 1, 0));
  EXPECT_EQ(0xFF00FF00u, sim::ReadWindowPixel(window, 2, 0));
  EXPECT_EQ(0xFF000000u, sim::ReadWindowPixel(window, 3, 0));
  DestroyWindow(window);
  UnregisterClassW(u"GdiplusWindow", nullptr);
}

// A graphics made on a window keeps drawing into memory of the window's across a move (which keeps the
// surface, so the drawing shows) and across a size change (which replaces the surface: the drawing no
// longer shows, but never lands in freed pixels). The window is larger than the screen, so its surface is
// mapped memory of its own that goes back at once when freed; the drawing runs in a child process, where
// freed pixels crash it.
TEST(GdiplusWindows, AGraphicsOnAWindowKeepsDrawingIntoItAcrossAMoveOrAResize) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  WNDCLASSW windowClass{0, DefWindowProcW, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, u"GdiplusLarge"};
  RegisterClassW(&windowClass);
  for (bool resized : {false, true}) {
    SCOPED_TRACE(resized ? "resized" : "moved past the screen's left and top edges");
    EXPECT_EXIT(
        {
          HWND window = CreateWindowExW(0, u"GdiplusLarge", u"", WS_POPUP, 0, 0, 4000, 3000, nullptr, nullptr,
                                        nullptr, nullptr);
          GpGraphics* graphics = nullptr;
          if (window == nullptr || GdipCreateFromHWND(window, &graphics) != Ok) std::exit(2);
          if (resized) {
            SetWindowPos(window, nullptr, 0, 0, 1000, 800, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
          } else {
            SetWindowPos(window, nullptr, -200, -100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
          }
          GpSolidFill* brush = nullptr;
          GdipCreateSolidFill(0xFFFF0000, &brush);
          GdipFillRectangleI(graphics, brush, 0, 0, 4000, 3000);
          GdipDeleteBrush(brush);
          GdipDeleteGraphics(graphics);
          const uint32_t shown = sim::ReadWindowPixel(window, 2000, 1100);
          std::exit(resized || shown == 0xFFFF0000u ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
  }
  UnregisterClassW(u"GdiplusLarge", nullptr);
}

std::vector<uint32_t> g_layerPixels(3 * 1);
std::vector<std::pair<HWND, RECT>> g_changed;

TEST(GdiplusWindows, ARegisteredWindowLayerGivesThePixelsAndHearsOfChangesAtThePlaceItGave) {
  sim::WindowSurfaceSource source;
  source.pixels = [](HWND window, sim::WindowPixels& out) {
    if (window != FakeWindow(0x5102)) return false;
    out = {g_layerPixels.data(), 3, 1, 12, nullptr, RECT{5, 6, 8, 7}};
    return true;
  };
  source.changed = [](HWND window, const RECT& place) { g_changed.emplace_back(window, place); };
  sim::SetWindowSurfaceSource(source);
  FillWindow(FakeWindow(0x5102), 0xFF0000FF);
  EXPECT_EQ((std::vector<uint32_t>{0, 0xFF0000FF, 0xFF0000FF}), g_layerPixels);
  ASSERT_EQ(1u, g_changed.size());
  EXPECT_EQ(FakeWindow(0x5102), g_changed[0].first);
  const RECT given{5, 6, 8, 7};
  EXPECT_TRUE(EqualRect(&given, &g_changed[0].second));
  sim::SetWindowSurfaceSource({});
  sim::WindowPixels pixels;
  EXPECT_FALSE(sim::GetWindowPixels(FakeWindow(0x5102), pixels));
}

}  // namespace
}  // namespace gdiptest
