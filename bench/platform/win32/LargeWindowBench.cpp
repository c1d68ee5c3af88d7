// Repaints of a popup window partly past the screen's top-left corner, larger than the screen or not,
// whole or a small part, against painting one screen's worth of pixels: what a window past the screen
// costs beyond what the screen can show of it. Headless unless DISPLAY is set; with a display, each
// repaint includes the copy the display takes of it.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <windows.h>

namespace {

// Repaints `part` (all of it when null) of a popup window of the state's size over and over.
void Repaint(benchmark::State& state, const RECT* part) {
  static const ATOM registered = [] {
    // The class background is all a repaint draws, in the window's erase.
    auto background = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    WNDCLASSW plain{0, DefWindowProcW, 0, 0, nullptr, nullptr, nullptr, background, nullptr, u"BenchPlain"};
    return RegisterClassW(&plain);
  }();
  benchmark::DoNotOptimize(registered);
  HWND window =
      CreateWindowExW(0, u"BenchPlain", u"", WS_POPUP | WS_VISIBLE, -100, -100, static_cast<int>(state.range(0)),
                      static_cast<int>(state.range(1)), nullptr, nullptr, nullptr, nullptr);
  UpdateWindow(window);
  for (auto _ : state) {
    InvalidateRect(window, part, TRUE);
    UpdateWindow(window);
  }
  DestroyWindow(window);
}

void WholeRepaint(benchmark::State& state) { Repaint(state, nullptr); }
BENCHMARK(WholeRepaint)->Args({1000, 800})->Args({2000, 1200})->Args({4000, 3000})->Args({8000, 8000});

// A meter's worth (100 x 100) repainted in such a window, as a panel redraws what changed: with a display,
// what the display takes of a drawing should follow what was drawn, not the window's size.
void PartRepaint(benchmark::State& state) {
  const RECT meter{200, 200, 300, 300};
  Repaint(state, &meter);
}
BENCHMARK(PartRepaint)->Args({1000, 800})->Args({4000, 3000});

void ScreenPaint(benchmark::State& state) {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  for (auto _ : state) {
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
  }
  cairo_surface_destroy(surface);
}
BENCHMARK(ScreenPaint);

}  // namespace
