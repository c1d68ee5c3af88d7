// A frame of the GDI+ renderer as a panel paints it: 200 visual parts (stretched, tiled and centred
// bitmaps and flat colours) each inside its state guard, into an 800 x 600 window, presented whole. The
// figure is kept for comparison with the OpenGL renderer's; beside it runs its physical reference, a
// plain copy of the window's pixels (what presenting alone costs).
#include <sim/WindowSurface.h>

#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "ControlBase/VisualPart.h"
#include "Renderer/Gdi/GDIRenderer.h"
#include "Renderer/RendererStateGuard.h"
#include "Utilities/Graphics/Bitmap.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kParts = 200;

HWND BenchWindow() { return reinterpret_cast<HWND>(0xBE00); }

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

void BM_GdiFrameOf200VisualParts(benchmark::State& state) {
  sim::SetStandInWindowSize(BenchWindow(), kWidth, kHeight);
  VL::RCPtr<VL::LGDIRenderer> renderer = VL::LGDIRenderer::Create();
  VL::ConstRCPtr<VL::LRenderer> held(renderer.Get());
  VL::RCPtr<VL::LRenderContextInfo> context;
  renderer->InitRenderContextInfo({0, 0, kWidth, kHeight}, BenchWindow(), context);
  context->GetInvalidRegion().AddRect({0, 0, kWidth, kHeight - 1});  // whole but one row: the buffer is kept
  std::vector<VL::ConstRCPtr<VL::LVisualPart>> parts = MakeParts();
  for (auto _ : state) {
    renderer->BeginDraw(context);
    renderer->PushClipAndTranslation({0, 0, kWidth, kHeight}, {0, 0, kWidth, kHeight}, nullptr, false);
    for (int i = 0; i < kParts; ++i) {
      // 20 columns of 10 rows of 40 x 30 cells.
      VL::RectT<double> cell{double(i % 20) * 40, double(i / 20) * 60, 38, 28};
      VL::LRendererStateGuard guard(held, cell, nullptr);
      parts[i]->Draw(*renderer, {38, 28});
    }
    renderer->PopState();
    renderer->EndDraw(context);
  }
  state.SetItemsProcessed(state.iterations() * kParts);
  context = nullptr;
  sim::SetStandInWindowSize(BenchWindow(), 0, 0);
}
BENCHMARK(BM_GdiFrameOf200VisualParts)->Unit(benchmark::kMicrosecond);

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
