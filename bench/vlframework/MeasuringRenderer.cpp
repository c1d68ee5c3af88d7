/*
 * Makes a popup window and a renderer drawing into it, stores that renderer where `Measuring`
 * hands it out, and installs `Measuring` as the measurement source, keeping the previous source.
 * The destructor restores that source before releasing the renderer and destroying the window.
 */
#include "MeasuringRenderer.h"

namespace benchvl {
namespace {

// The source hands out a plain function's result: the one renderer installed now.
VL::LRenderer* g_measuring = nullptr;
VL::ConstRCPtr<VL::LMeasurementRenderer> Measuring() { return VL::ConstRCPtr<VL::LMeasurementRenderer>(g_measuring); }

HWND BenchWindow(int width, int height) {
  // The window class is registered once, on the first call; every later window reuses it.
  static const ATOM atom = [] {
    WNDCLASSW windowClass{CS_OWNDC, DefWindowProcW, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, u"BenchWindow"};
    return RegisterClassW(&windowClass);
  }();
  (void)atom;
  return CreateWindowExW(0, u"BenchWindow", u"", WS_POPUP, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

MeasuringRenderer::MeasuringRenderer(int type, int width, int height)
    : window_(BenchWindow(width, height)), renderer_(VL::LRenderer::Create(type, {0, 0, width, height}, window_)) {
  g_measuring = renderer_.Get();
  previous_ = VL::SetMeasurementRendererSource(&Measuring);
}

MeasuringRenderer::~MeasuringRenderer() {
  // The source is given back and the pointer cleared before the renderer is released, so
  // `Measuring` never hands out a released renderer.
  VL::SetMeasurementRendererSource(previous_);
  g_measuring = nullptr;
  renderer_ = nullptr;
  DestroyWindow(window_);
}

}  // namespace benchvl
