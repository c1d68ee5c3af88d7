/*
 * Gives the GL tests a real Win32 window whose renderer draws frames and reads pixels back, and
 * installs process-wide hooks for framework strings and measurement while a window lives. The
 * constructor makes the window, the renderer and its context, then points the measurement hook at
 * that renderer; the destructor undoes these in reverse. Frames must pair Begin with End, because
 * End pops the clip Begin pushed and closes the draw.
 */
#include "RendererWindow.h"

#include <gdiplus.h>
#include <sim/UserSurface.h>

#include "ControlBase/FrameworkStringsSource.h"
#include "Renderer/MeasurementRendererSource.h"
#include "Utilities/Graphics/Bitmap.h"

namespace gltest {

namespace {

// Set only while a RendererWindow lives; read through Measuring by the measurement hook.
VL::LRenderer* g_measuring = nullptr;

VL::ConstRCPtr<VL::LMeasurementRenderer> Measuring() { return VL::ConstRCPtr<VL::LMeasurementRenderer>(g_measuring); }
VL::RCPtr<VL::LStringTable> FrameworkStrings() { return ShippedDocuments()->GetFrameworkStringTable(); }

}  // namespace

VL::RCPtr<VL::LControlFactory> ShippedDocuments() {
  // Built once on first call and never freed, so the factory outlives static destruction in every
  // test.
  static auto* factory = [] {
    auto* made = new VL::RCPtr<VL::LControlFactory>(VL::LControlFactory::Create(u"Unnamed"));
    (*made)->LoadDescriptors(u"::", 0x409);
    return made;
  }();
  return *factory;
}

HWND MakeWindow(int width, int height) {
  // The class is registered once per process; CS_OWNDC gives each window its own device context,
  // which the renderer keeps across frames.
  static const ATOM atom = [] {
    WNDCLASSW windowClass{CS_OWNDC, DefWindowProcW, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, u"GLTestWindow"};
    return RegisterClassW(&windowClass);
  }();
  (void)atom;
  // A popup without WS_VISIBLE, so the window is never shown.
  return CreateWindowExW(0, u"GLTestWindow", u"", WS_POPUP, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
}

RendererWindow::RendererWindow(int type, int width, int height)
    : width_(width), height_(height), window_(MakeWindow(width, height)) {
  VL::SetFrameworkStringsSource(&FrameworkStrings);
  renderer_ = VL::LRenderer::Create(type, {0, 0, width, height}, window_);
  renderer_->InitRenderContextInfo({0, 0, width, height}, window_, context_);
  // Set before the hook is installed, so the hook never reads a null renderer.
  g_measuring = renderer_.Get();
  VL::SetMeasurementRendererSource(&Measuring);
}

RendererWindow::~RendererWindow() {
  // The hook goes first so nothing reaches the renderer while it is torn down; the context is
  // released before the renderer, and the window is destroyed last.
  VL::SetMeasurementRendererSource(nullptr);
  g_measuring = nullptr;
  context_ = nullptr;
  renderer_ = nullptr;
  DestroyWindow(window_);
}

void RendererWindow::Begin() {
  VL::RectList& region = context_->GetInvalidRegion();
  region.FreeAll();
  // The whole window is marked invalid, so every frame repaints all of it.
  region.AddRect({0, 0, width_, height_});
  renderer_->BeginDraw(context_);
  // The clip and the destination are the same full-window rectangle, so drawing starts at (0, 0)
  // with no offset.
  renderer_->PushClipAndTranslation({0, 0, double(width_), double(height_)}, {0, 0, double(width_), double(height_)},
                                    nullptr, false);
}

void RendererWindow::End() {
  // Reverses Begin: the clip is popped before the draw ends.
  renderer_->PopState();
  renderer_->EndDraw(context_);
}

uint32_t RendererWindow::Pixel(int x, int y) const { return sim::ReadWindowPixel(window_, x, y); }

VL::ConstRCPtr<VL::LBitmap> PatternBitmap(int width, int height) {
  using namespace Gdiplus::DllExports;
  VL::ConstRCPtr<VL::LBitmap> bitmap = VL::LBitmap::CreateFilledBitmap({width, height}, {0, 0, 0, 1});
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      GdipBitmapSetPixel(bitmap->GetNativeImage(), x, y,
                         0xFF000040u | uint32_t((8 * x) & 0xFF) << 16 | uint32_t((8 * y) & 0xFF) << 8);
  return bitmap;
}

}  // namespace gltest
