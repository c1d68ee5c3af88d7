// Graphics on windows: the stand-in surface, user32's surfaces of real windows, and a window layer's own
// surface once it registers.
#include <sim/UserSurface.h>
#include <sim/WindowSurface.h>
#include <windows.h>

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

std::vector<uint32_t> g_layerPixels(3 * 1);
std::vector<HWND> g_changed;

TEST(GdiplusWindows, ARegisteredWindowLayerGivesThePixelsAndHearsOfChanges) {
  sim::WindowSurfaceSource source;
  source.pixels = [](HWND window, sim::WindowPixels& out) {
    if (window != FakeWindow(0x5102)) return false;
    out = {g_layerPixels.data(), 3, 1, 12};
    return true;
  };
  source.changed = [](HWND window) { g_changed.push_back(window); };
  sim::SetWindowSurfaceSource(source);
  FillWindow(FakeWindow(0x5102), 0xFF0000FF);
  EXPECT_EQ((std::vector<uint32_t>{0, 0xFF0000FF, 0xFF0000FF}), g_layerPixels);
  EXPECT_EQ(std::vector<HWND>{FakeWindow(0x5102)}, g_changed);
  sim::SetWindowSurfaceSource({});
  sim::WindowPixels pixels;
  EXPECT_FALSE(sim::GetWindowPixels(FakeWindow(0x5102), pixels));
}

}  // namespace
}  // namespace gdiptest
