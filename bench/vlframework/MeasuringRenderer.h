// A real renderer of a type drawing into a headless window of its own, installed as the application's
// measurement renderer for its life, so that fonts and labels measure with it as they do in the panel; the
// source installed before is given back when it goes. Benchmarks only, on the thread that made it.
#pragma once

#include <windows.h>

#include "Renderer/MeasurementRendererSource.h"
#include "Renderer/Renderer.h"

namespace benchvl {

class MeasuringRenderer {
 public:
  MeasuringRenderer(int type, int width, int height);
  ~MeasuringRenderer();
  MeasuringRenderer(const MeasuringRenderer&) = delete;
  MeasuringRenderer& operator=(const MeasuringRenderer&) = delete;

  HWND window() const { return window_; }
  const VL::RCPtr<VL::LRenderer>& renderer() const { return renderer_; }

 private:
  HWND window_;
  VL::RCPtr<VL::LRenderer> renderer_;
  VL::MeasurementRendererSource previous_;
};

}  // namespace benchvl
