// A frame as a panel paints it: 200 visual parts (stretched, tiled and centred bitmaps and flat colours)
// each inside its state guard, and 20 labels, into an 800 x 600 window, presented whole; by the OpenGL
// renderer (Mesa's llvmpipe) beside the GDI+ one (cairo), once caches are warm. Beside them runs their
// physical reference, a plain copy of the window's pixels (what presenting alone costs).
#include <windows.h>

#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "ControlBase/VisualPart.h"
#include "Renderer/Font.h"
#include "Renderer/MeasurementRendererSource.h"
#include "Renderer/Renderer.h"
#include "Renderer/RendererStateGuard.h"
#include "Utilities/Graphics/Bitmap.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kParts = 200;

constexpr int kLabels = 20;

// The renderer fonts measure with while a benchmark runs.
VL::LRenderer* g_measuring = nullptr;
VL::ConstRCPtr<VL::LMeasurementRenderer> Measuring() { return VL::ConstRCPtr<VL::LMeasurementRenderer>(g_measuring); }

HWND BenchWindow() {
  static const ATOM atom = [] {
    WNDCLASSW windowClass{CS_OWNDC, DefWindowProcW, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, u"BenchWindow"};
    return RegisterClassW(&windowClass);
  }();
  (void)atom;
  return CreateWindowExW(0, u"BenchWindow", u"", WS_POPUP, 0, 0, kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
}

std::vector<VL::ConstRCPtr<VL::LVisualPart>> MakeParts() {
  VL::ConstRCPtr<VL::LBitmap> sheet = VL::LBitmap::CreateFilledBitmap({64, 64}, {0.9f, 0.7f, 0.2f, 1});
  for (int i = 0; i < 64; ++i) Gdiplus::DllExports::GdipBitmapSetPixel(sheet->GetNativeImage(), i, i, 0xFF203040);
  VL::ConstRCPtr<VL::LColorizer> colour(
      VL::LColorizer::Create(u"Face", VL::LColorizer::kSolid, {0.3f, 0.4f, 0.8f, 1}, {0, 0, 0, 0}, 0, 0, 0, 0));
  // Stretched, tiled and centred regions of one image, and a flat colour, in turn.
  const VL::ConstRCPtr<VL::LBitmap> regions[] = {sheet->CreateSubBitmap(0, 0, 16, 16),
                                                 sheet->CreateSubBitmap(16, 16, 8, 8),
                                                 sheet->CreateSubBitmap(32, 32, 12, 12)};
  std::vector<VL::ConstRCPtr<VL::LVisualPart>> parts;
  for (int i = 0; i < kParts; ++i) {
    int kind = i % 4;
    parts.push_back(kind < 3 ? VL::LVisualPart::CreateWithImage(u"Image", regions[kind], kind, nullptr, 1, nullptr)
                             : VL::LVisualPart::CreateWithColorizer(u"Flat", colour, {20, 20}, 0, 1, nullptr));
  }
  return parts;
}

// Argument: the renderer type (0 OpenGL, 1 GDI+).
void BM_FrameOf200VisualPartsAndText(benchmark::State& state) {
  const int type = int(state.range(0));
  state.SetLabel(type == VL::LRenderer::kOpenGL ? "OpenGL (llvmpipe)" : "GDI+ (cairo)");
  HWND window = BenchWindow();
  VL::RCPtr<VL::LRenderer> renderer = VL::LRenderer::Create(type, {0, 0, kWidth, kHeight}, window);
  g_measuring = renderer.Get();
  VL::SetMeasurementRendererSource(&Measuring);
  VL::ConstRCPtr<VL::LRenderer> held(renderer.Get());
  VL::RCPtr<VL::LRenderContextInfo> context;
  renderer->InitRenderContextInfo({0, 0, kWidth, kHeight}, window, context);
  context->GetInvalidRegion().AddRect({0, 0, kWidth, kHeight - 1});  // whole but one row: the buffer is kept
  std::vector<VL::ConstRCPtr<VL::LVisualPart>> parts = MakeParts();
  VL::ConstRCPtr<VL::LFont> font = VL::LFont::GetFont(u"DejaVu Sans", 9.0f, 0);
  const VL::StringT<WCHAR, char> label(u"Input 1 Level -12.5 dB");
  for (auto _ : state) {
    renderer->BeginDraw(context);
    renderer->PushClipAndTranslation({0, 0, kWidth, kHeight}, {0, 0, kWidth, kHeight}, nullptr, false);
    for (int i = 0; i < kParts; ++i) {
      // 20 columns of 10 rows of 40 x 30 cells.
      VL::RectT<double> cell{double(i % 20) * 40, double(i / 20) * 60, 38, 28};
      VL::LRendererStateGuard guard(held, cell, nullptr);
      parts[i]->Draw(*renderer, {38, 28});
    }
    for (int i = 0; i < kLabels; ++i)
      renderer->DrawText(label, font, {LONG(i % 4) * 200, LONG(i / 4) * 120 + 30}, {1, 1, 1, 1});
    renderer->PopState();
    renderer->EndDraw(context);
  }
  state.SetItemsProcessed(state.iterations() * (kParts + kLabels));
  VL::SetMeasurementRendererSource(nullptr);
  g_measuring = nullptr;
  font = nullptr;
  context = nullptr;
  held = nullptr;
  renderer = nullptr;
  DestroyWindow(window);
}
BENCHMARK(BM_FrameOf200VisualPartsAndText)->Arg(VL::LRenderer::kOpenGL)->Arg(VL::LRenderer::kGDIPlus)
    ->Unit(benchmark::kMicrosecond);

void BM_Reference_CopyWindowPixels(benchmark::State& state) {
  std::vector<uint32_t> from(kWidth * kHeight, 0xFF808080), to(kWidth * kHeight);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * sizeof(uint32_t));
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(from.size() * sizeof(uint32_t)));
}
BENCHMARK(BM_Reference_CopyWindowPixels)->Unit(benchmark::kMicrosecond);

}  // namespace
