/*
 * Implements the Direct3D 9 overrides as empty bodies or fixed zero answers; only the context
 * factory builds anything, and DrawColorRectList feeds its rectangles into the empty FillRect.
 */
#include "Renderer/D3D9Renderer.h"

#include "Renderer/ColorRectListT.h"
#include "Renderer/D3D9RenderContextInfo.h"
#include "Utilities/Rounding.h"

namespace VL {

// Because no output is written, LFont::GetHeight still returns -1 under this renderer and measures
// again on the next query.
int LD3D9Renderer::GetFontMetrics(const ConstRCPtr<LFont>&, int&, int&, int&) const { return 0; }

RectT<float> LD3D9Renderer::MeasureText(const StringT<WCHAR, char>&, const ConstRCPtr<LFont>&) const {
  return RectT<float>{0, 0, 0, 0};
}

// The inert context is built from the client rectangle, and the call reports 0 every time.
int LD3D9Renderer::InitRenderContextInfo(const RectT<LONG>& clientRect, HWND window, RCPtr<LRenderContextInfo>& out) {
  out = LD3D9RenderContextInfo::Create(clientRect, window);
  return 0;
}

void LD3D9Renderer::DrawText(const StringT<WCHAR, char>&, const ConstRCPtr<LFont>&, const PointT<LONG>&, const Color&) {}

void LD3D9Renderer::DrawRect(const RectT<LONG>&, const Color&, float) {}

void LD3D9Renderer::FillRect(const RectT<LONG>&, const Color&) {}

void LD3D9Renderer::DrawFilledRect(const RectT<LONG>&, const Color&, const Color&, float) {}

void LD3D9Renderer::DrawColorRectList(const ColorRectListT<float>& list, const PointT<double>& offset, bool) {
  // Undone by the negated shift at the end; no path returns in between, so the origin is restored.
  ShiftOrigin(offset);
  const Array<unsigned int>& colors = list.GetColors();
  for (int i = list.GetCount() - 1; i >= 0; --i) {
    const RectT<float>& rect = list[i];
    // Rounded and saturated: a scaled rectangle can leave the 32-bit range.
    RectT<LONG> scaled{RoundToInt32Saturated(double(rect.x) * list.GetXScale()),
                       RoundToInt32Saturated(double(rect.y) * list.GetYScale()),
                       RoundToInt32Saturated(double(rect.width) * list.GetXScale()),
                       RoundToInt32Saturated(double(rect.height) * list.GetYScale())};
    // With 5 rectangles and 3 colours, rectangles 3 and 4 get the default-constructed Color.
    Color color;
    if (i < colors.GetCount()) color.FromARGB(colors[i]);
    FillRect(scaled, color);
  }
  ShiftOrigin(PointT<double>{-offset.x, -offset.y});
}

void LD3D9Renderer::DrawLine(const PointT<float>&, const PointT<float>&, const Color&, float) {}

void LD3D9Renderer::DrawLineSegments(const PolylineT<float>&, const Color&, const PointT<float>&, const PointT<float>&, bool) {}

void LD3D9Renderer::DrawPolyline(const PolylineT<float>&, const Color&, const PointT<float>&, const PointT<float>&, bool) {}

void LD3D9Renderer::DrawPolygon(const PolylineT<float>&, const Color&, const PointT<float>&, const PointT<float>&, bool) {}

void LD3D9Renderer::FillPolygon(const PolylineT<float>&, const Color&, const PointT<float>&, const PointT<float>&, bool) {}

void LD3D9Renderer::DrawBitmap(const ConstRCPtr<LBitmap>&, const RectT<LONG>&, int) {}

}  // namespace VL
