/*
 * Gives each renderer test a fake window handle with a simulated surface of its size and a GDI+
 * renderer context built for that handle. A frame runs Begin (set the invalid region, begin
 * drawing, push one whole-window state), the caller's drawing, then End (pop that state, end
 * drawing). Pixel, Pixels and Picture read the presented surface back and turn its premultiplied
 * words into straight 0xAARRGGBB. FillSurface writes raw words straight into the surface, and the
 * pattern helpers build bitmaps whose pixels encode their own coordinates.
 */
#include "GdiWindow.h"

#include <sim/WindowSurface.h>

#include <atomic>
#include <cstring>

namespace gditest {

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace {

HWND NextWindow() {
  static std::atomic<uintptr_t> next{0x7000};
  // The counter is atomic, so windows made at the same time on different threads still get
  // distinct handle values, 0x10 apart.
  return reinterpret_cast<HWND>(next.fetch_add(0x10));
}

}  // namespace

GdiWindow::GdiWindow(int width, int height)
    : width_(width), height_(height), window_(NextWindow()), renderer_(VL::LGDIRenderer::Create()) {
  // The surface is sized for the handle before InitRenderContextInfo fills context_ for it.
  sim::SetStandInWindowSize(window_, width, height);
  renderer_->InitRenderContextInfo({0, 0, width, height}, window_, context_);
}

GdiWindow::~GdiWindow() {
  // The context and renderer are released before the surface is set to 0 x 0.
  context_ = nullptr;
  renderer_ = nullptr;
  sim::SetStandInWindowSize(window_, 0, 0);
}

void GdiWindow::Begin(const VL::RectT<LONG>& invalid) {
  VL::RectList& region = context_->GetInvalidRegion();
  // Clearing the previous frame's rectangles keeps them from being presented again.
  region.FreeAll();
  VL::RectT<LONG> r = invalid.IsEmpty() ? VL::RectT<LONG>{0, 0, width_, height_} : invalid;
  // RectList takes edges: an invalid {2,3,4,2} becomes {2,3,6,5}.
  region.AddRect({r.x, r.y, r.x + r.width, r.y + r.height});
  renderer_->BeginDraw(context_);
  // The one pushed state covers the whole window and is popped again by End.
  renderer_->PushClipAndTranslation({0, 0, double(width_), double(height_)}, {0, 0, double(width_), double(height_)},
                                    nullptr, false);
}

void GdiWindow::End() {
  // Popped before EndDraw so that no state is left pushed when drawing ends.
  renderer_->PopState();
  renderer_->EndDraw(context_);
}

uint32_t GdiWindow::Pixel(int x, int y) const {
  sim::WindowPixels pixels;
  // A handle without a readable surface gives a fixed marker instead of a pixel.
  if (!sim::GetWindowPixels(window_, pixels)) return 0xDEADBEEF;
  // The stride is in bytes; divided by 4 it is the number of words per row.
  uint32_t word = static_cast<const uint32_t*>(pixels.pixels)[y * (pixels.stride / 4) + x];
  uint32_t a = word >> 24;
  // Fully transparent reads as 0, dropping any colour bits, and opaque words are already straight.
  if (a == 0 || a == 255) return a == 0 ? 0 : word;
  // Each channel is divided by alpha with rounding and capped at 255: with alpha 128, 64 becomes
  // (16320 + 64) / 128 = 128.
  auto channel = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
  return (a << 24) | channel((word >> 16) & 0xFF) << 16 | channel((word >> 8) & 0xFF) << 8 | channel(word & 0xFF);
}

std::vector<uint32_t> GdiWindow::Pixels() const {
  std::vector<uint32_t> all;
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) all.push_back(Pixel(x, y));
  return all;
}

std::string GdiWindow::Picture(uint32_t ink) const {
  std::string rows;
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      uint32_t c = Pixel(x, y);
      rows += c == 0 ? '.' : c == ink ? '#' : '?';
    }
    rows += '\n';
  }
  return rows;
}

// The word is stored as given, without conversion, so it must already be premultiplied.
void GdiWindow::FillSurface(uint32_t premultiplied) {
  sim::WindowPixels pixels;
  if (!sim::GetWindowPixels(window_, pixels)) return;
  for (int y = 0; y < pixels.height; ++y)
    for (int x = 0; x < pixels.width; ++x)
      static_cast<uint32_t*>(pixels.pixels)[y * (pixels.stride / 4) + x] = premultiplied;
}

// Only the low 8 bits of x and y are kept, so the pattern repeats past 255.
uint32_t PatternAt(int x, int y) { return 0xFF000040u | uint32_t(x & 0xFF) << 16 | uint32_t(y & 0xFF) << 8; }

VL::ConstRCPtr<VL::LBitmap> PatternBitmap(int width, int height) {
  // Starts opaque black, then every pixel is overwritten with its pattern word.
  VL::ConstRCPtr<VL::LBitmap> bitmap = VL::LBitmap::CreateFilledBitmap({width, height}, {0, 0, 0, 1});
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) GdipBitmapSetPixel(bitmap->GetNativeImage(), x, y, PatternAt(x, y));
  return bitmap;
}

}  // namespace gditest
