// Renderer type 2: the Direct3D 9 back end that draws nothing. No Direct3D library is loaded or called.
// It keeps the base render state (so controls that push and pop during a paint run unchanged), answers
// the measuring queries with nothing measured (fonts stay unmeasured under it), makes an inert context
// and ignores every drawing call; windows stay blank while the rest of the panel runs.
#pragma once

#include "Renderer/Renderer.h"

namespace VL {

class LD3D9Renderer : public LRenderer {
 public:
  static RCPtr<LD3D9Renderer> Create() { return RCPtr<LD3D9Renderer>(new LD3D9Renderer); }

  // 0, writing none of the outputs.
  int GetFontMetrics(const ConstRCPtr<LFont>& font, int& height, int& ascent, int& descent) const override;
  // (0, 0, 0, 0) for any text.
  RectT<float> MeasureText(const StringT<WCHAR, char>& text, const ConstRCPtr<LFont>& font) const override;
  int InitRenderContextInfo(const RectT<LONG>& clientRect, HWND window, RCPtr<LRenderContextInfo>& out) override;
  int GetRendererType() const override { return kDirect3D9; }

  void DrawText(const StringT<WCHAR, char>& text, const ConstRCPtr<LFont>& font, const PointT<LONG>& position,
                const Color& color) override;
  void DrawRect(const RectT<LONG>& rect, const Color& color, float lineWidth) override;
  void FillRect(const RectT<LONG>& rect, const Color& color) override;
  // Nothing, not the common body.
  void DrawFilledRect(const RectT<LONG>& rect, const Color& fill, const Color& border, float borderWidth) override;
  // Walks the rectangles from the last to the first into this renderer's FillRect, at the offset (the
  // origin moved directly, without Translate); the cache flag and the dirty byte are not looked at.
  void DrawColorRectList(const ColorRectListT<float>& list, const PointT<double>& offset, bool cache) override;
  void DrawLine(const PointT<float>& from, const PointT<float>& to, const Color& color, float lineWidth) override;
  void DrawLineSegments(const PolylineT<float>& polyline, const Color& color, const PointT<float>& offset,
                        const PointT<float>& scale, bool cache) override;
  void DrawPolyline(const PolylineT<float>& polyline, const Color& color, const PointT<float>& offset,
                    const PointT<float>& scale, bool cache) override;
  void DrawPolygon(const PolylineT<float>& polyline, const Color& color, const PointT<float>& offset,
                   const PointT<float>& scale, bool cache) override;
  void FillPolygon(const PolylineT<float>& polyline, const Color& color, const PointT<float>& offset,
                   const PointT<float>& scale, bool cache) override;
  void DrawBitmap(const ConstRCPtr<LBitmap>& bitmap, const RectT<LONG>& destination, int resizeType) override;

 protected:
  LD3D9Renderer() = default;
  ~LD3D9Renderer() override = default;
};

}  // namespace VL

VL_CLASS_NAME(VL::LD3D9Renderer);
