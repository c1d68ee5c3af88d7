// A window for the GDI+ renderer's tests: a stand-in window surface of a size, the renderer's context for
// it, frames with an invalid region, and the window's pixels read back as straight 0xAARRGGBB words.
#pragma once

#include <string>
#include <vector>

#include "GoldenImage.h"
#include "Renderer/Gdi/GDIRenderer.h"

namespace gditest {

class GdiWindow {
 public:
  GdiWindow(int width, int height);
  ~GdiWindow();
  GdiWindow(const GdiWindow&) = delete;
  GdiWindow& operator=(const GdiWindow&) = delete;

  VL::LGDIRenderer& Renderer() { return *renderer_; }
  const VL::RCPtr<VL::LGDIRenderer>& RendererPtr() { return renderer_; }
  VL::LRenderContextInfo& Context() { return *context_; }

  // One frame repainting `invalid` (the whole window when empty), drawn by `draw` with the frame's pushed
  // clip and origin at (0, 0).
  template <class Draw>
  void Frame(Draw draw, const VL::RectT<LONG>& invalid = {}) {
    Begin(invalid);
    draw(*renderer_);
    End();
  }
  void Begin(const VL::RectT<LONG>& invalid = {});
  void End();

  uint32_t Pixel(int x, int y) const;
  // Rows of '.' (transparent), '#' (ink) and '?' (anything else).
  std::string Picture(uint32_t ink) const;
  // Every pixel, row by row.
  std::vector<uint32_t> Pixels() const;
  void FillSurface(uint32_t premultiplied);
  int Width() const { return width_; }
  int Height() const { return height_; }
  HWND Handle() const { return window_; }

 private:
  int width_;
  int height_;
  HWND window_;
  VL::RCPtr<VL::LGDIRenderer> renderer_;
  VL::RCPtr<VL::LRenderContextInfo> context_;
};

// A root bitmap whose pixel (x, y) is opaque with red = x, green = y and blue 0x40, so every pixel says
// where it came from.
VL::ConstRCPtr<VL::LBitmap> PatternBitmap(int width, int height);
uint32_t PatternAt(int x, int y);

using vltest::ReadPng;
using vltest::WritePng;

}  // namespace gditest
