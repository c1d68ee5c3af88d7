// Frames as a panel paints them: 200 visual parts (stretched, tiled and centred bitmaps and flat colours)
// each inside its state guard, and 20 labels, in an 800 x 600 window; by the OpenGL renderer (Mesa's
// llvmpipe) beside the GDI+ one (cairo), once caches are warm. Both renderers do the same work in each
// case: the whole window repainted and presented, or one part's cell (a control's change) redrawn and
// presented. Beside them runs their physical reference, a plain copy of the window's pixels (what
// presenting the whole window alone costs).
#include <windows.h>

#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "ControlBase/VisualPart.h"
#include "MeasuringRenderer.h"
#include "Renderer/Font.h"
#include "Renderer/Renderer.h"
#include "Renderer/RendererStateGuard.h"
#include "Utilities/Graphics/Bitmap.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kParts = 200;

constexpr int kLabels = 20;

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

// A renderer drawing into the benchmark's window (the one fonts measure with), with the scene's parts and font;
// torn down in the members' order, the renderer and its window last.
struct Scene {
  explicit Scene(benchmark::State& state)
      : measuring(int(state.range(0)), kWidth, kHeight), renderer(measuring.renderer()), held(renderer.Get()) {
    state.SetLabel(state.range(0) == VL::LRenderer::kOpenGL ? "OpenGL (llvmpipe)" : "GDI+ (cairo)");
    renderer->InitRenderContextInfo({0, 0, kWidth, kHeight}, measuring.window(), context);
    parts = MakeParts();
    font = VL::LFont::GetFont(u"DejaVu Sans", 9.0f, 0);
  }

  // 20 columns of 10 rows of 40 x 30 cells.
  static VL::RectT<double> Cell(int i) { return {double(i % 20) * 40, double(i / 20) * 60, 38, 28}; }

  // One frame as the root window paints one: clipped to the region's bounds, the parts and labels that
  // meet the bounds drawn, then presented.
  void Frame(const VL::RectT<double>& bounds) {
    renderer->BeginDraw(context);
    renderer->PushClipAndTranslation({0, 0, kWidth, kHeight}, bounds, nullptr, false);
    VL::RectT<double> meeting;
    for (int i = 0; i < kParts; ++i) {
      const VL::RectT<double> cell = Cell(i);
      if (!VL::RectT<double>::Intersect(meeting, cell, bounds)) continue;
      VL::LRendererStateGuard guard(held, cell, nullptr);
      parts[i]->Draw(*renderer, {38, 28});
    }
    for (int i = 0; i < kLabels; ++i) {
      const VL::PointT<LONG> at{LONG(i % 4) * 200, LONG(i / 4) * 120 + 30};
      if (VL::RectT<double>::Intersect(meeting, {double(at.x), double(at.y), 200, 20}, bounds))
        renderer->DrawText(label, font, at, {1, 1, 1, 1});
    }
    renderer->PopState();
    renderer->EndDraw(context);
  }

  benchvl::MeasuringRenderer measuring;
  VL::RCPtr<VL::LRenderer> renderer;
  VL::ConstRCPtr<VL::LRenderer> held;
  VL::RCPtr<VL::LRenderContextInfo> context;
  std::vector<VL::ConstRCPtr<VL::LVisualPart>> parts;
  VL::ConstRCPtr<VL::LFont> font;
  const VL::StringT<WCHAR, char> label{u"Input 1 Level -12.5 dB"};
};

// The whole window repainted: every part and label drawn and presented by both renderers. Argument: the
// renderer type (0 OpenGL, 1 GDI+).
void BM_FrameOf200VisualPartsAndText(benchmark::State& state) {
  Scene scene(state);
  scene.context->GetInvalidRegion().AddRect({0, 0, kWidth, kHeight - 1});  // whole but one row: the buffer is kept
  for (auto _ : state) scene.Frame({0, 0, kWidth, kHeight - 1});
  state.SetItemsProcessed(state.iterations() * (kParts + kLabels));
}
BENCHMARK(BM_FrameOf200VisualPartsAndText)
    ->Arg(VL::LRenderer::kOpenGL)
    ->Arg(VL::LRenderer::kGDIPlus)
    ->Unit(benchmark::kMicrosecond);

// A control's change: one part's cell invalid, that part redrawn and the cell presented, after a whole
// first frame. Argument: the renderer type.
void BM_FrameOfOneChangedPart(benchmark::State& state) {
  Scene scene(state);
  scene.context->GetInvalidRegion().AddRect({0, 0, kWidth, kHeight});
  scene.Frame({0, 0, kWidth, kHeight});
  const VL::RectT<double> cell = Scene::Cell(kParts / 2 + 7);
  VL::RectList& region = scene.context->GetInvalidRegion();
  region.FreeAll();
  region.AddRect({LONG(cell.x), LONG(cell.y), LONG(cell.x + cell.width), LONG(cell.y + cell.height)});
  for (auto _ : state) scene.Frame(cell);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameOfOneChangedPart)
    ->Arg(VL::LRenderer::kOpenGL)
    ->Arg(VL::LRenderer::kGDIPlus)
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
