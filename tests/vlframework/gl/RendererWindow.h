// A real top-level window drawn by a renderer the factory makes (OpenGL, GDI+), with its render context,
// frames over an invalid region, and the window's surface read back as opaque 0xAARRGGBB words. The GL
// tests' one fixture; it also installs the framework string table of the shipped documents (loaded once
// from the program's resources) and makes its renderer the measuring one while it lives.
#pragma once

#include <gl/GL.h>

#include "ControlBase/ControlFactory.h"
#include "Renderer/Renderer.h"

namespace gltest {

// The shipped skin and string tables, loaded once from the program's resources.
VL::RCPtr<VL::LControlFactory> ShippedDocuments();

class RendererWindow {
 public:
  RendererWindow(int type, int width, int height);
  ~RendererWindow();
  RendererWindow(const RendererWindow&) = delete;
  RendererWindow& operator=(const RendererWindow&) = delete;

  VL::LRenderer& Renderer() { return *renderer_; }
  template <class R>
  R& As() {
    return dynamic_cast<R&>(*renderer_);
  }
  const VL::RCPtr<VL::LRenderContextInfo>& Context() const { return context_; }

  // One frame repainting the whole window, drawn by `draw` inside the frame's pushed clip with the origin
  // at (0, 0).
  template <class Draw>
  void Frame(Draw draw) {
    Begin();
    draw(*renderer_);
    End();
  }
  void Begin();
  void End();

  uint32_t Pixel(int x, int y) const;
  int Width() const { return width_; }
  int Height() const { return height_; }
  HWND Handle() const { return window_; }

 private:
  int width_;
  int height_;
  HWND window_;
  VL::RCPtr<VL::LRenderer> renderer_;
  VL::RCPtr<VL::LRenderContextInfo> context_;
};

// A new top-level window of the test class, not shown.
HWND MakeWindow(int width, int height);

// A root bitmap whose pixel (x, y) is opaque with red = 8x, green = 8y and blue 0x40.
VL::ConstRCPtr<VL::LBitmap> PatternBitmap(int width, int height);

}  // namespace gltest
