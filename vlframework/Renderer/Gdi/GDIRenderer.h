// Renderer type 1, the default back end: every frame is drawn through GDI+ into the window context's back
// buffer, and EndDraw copies only the invalid rectangles to the window. Resized and tiled bitmaps are
// rendered once per (bitmap, destination size, resize type) into GDI+ cached bitmaps and blitted after
// that; polylines become GDI+ paths kept per polyline object. Text is measured with GDI+ on a private
// 1 x 1 bitmap, so fonts can be measured outside frames.
//
// Outside a frame the drawing operations do nothing (DrawBitmap throws); SetClipRect and Translate then
// keep only the stored state.
//
// Threads: the UI thread only; nothing here is locked.
#pragma once

#include <gdiplus.h>

#include "Renderer/Gdi/GDIRenderContextInfo.h"
#include "Renderer/PolylineT.h"
#include "Renderer/PurgableObjectCache.h"
#include "Renderer/Renderer.h"
#include "Utilities/Graphics/Bitmap.h"
#include "Utilities/Storage/GetBits.h"

namespace VL {

// A resized copy of a bitmap for one window's graphics (LGDIRenderer::LCachedBitmap).
class LGDICachedBitmap : public virtual LRefCountedObject {
 public:
  explicit LGDICachedBitmap(Gdiplus::GpCachedBitmap* cached) : cached_(cached) {}
  Gdiplus::GpCachedBitmap* Get() const { return cached_; }

 protected:
  ~LGDICachedBitmap() override;

 private:
  Gdiplus::GpCachedBitmap* cached_;
};

// The path built from one polyline, alternate fill mode (LGDIRenderer::LGraphicsPath).
class LGDIGraphicsPath : public virtual LRefCountedObject {
 public:
  LGDIGraphicsPath();
  Gdiplus::GpPath* Get() const { return path_; }

 protected:
  ~LGDIGraphicsPath() override;

 private:
  Gdiplus::GpPath* path_ = nullptr;
};

}  // namespace VL

VL_CLASS_NAME(VL::LGDICachedBitmap);
VL_CLASS_NAME(VL::LGDIGraphicsPath);

namespace VL {

class LGDIRenderer : public LRenderer {
 public:
  static RCPtr<LGDIRenderer> Create() { return RCPtr<LGDIRenderer>(new LGDIRenderer); }

  // A resized copy of a bitmap for one window's graphics; the path built from one polyline.
  using LCachedBitmap = LGDICachedBitmap;
  using LGraphicsPath = LGDIGraphicsPath;

  // The bitmap cache's key. The resize type is part of it: one bitmap drawn at one size both stretched
  // and tiled is two different pictures.
  struct CashableBitmapDescriptor {
    ConstRCPtr<LBitmap> bitmap;
    int width = 0;
    int height = 0;
    int resizeType = 0;

    bool operator==(const CashableBitmapDescriptor& other) const {
      return bitmap.Get() == other.bitmap.Get() && width == other.width && height == other.height &&
             resizeType == other.resizeType;
    }
    static CashableBitmapDescriptor GetSelf(const CashableBitmapDescriptor& key) { return key; }
    // Bits 4 to 11 of the bitmap's image handle.
    static unsigned GetHashBits(const CashableBitmapDescriptor& key);
  };

  using BitmapCache =
      PurgableObjectCache<LCachedBitmap, CashableBitmapDescriptor, CashableBitmapDescriptor,
                          &CashableBitmapDescriptor::GetSelf, 8, &CashableBitmapDescriptor::GetHashBits>;
  using PathCache =
      PurgableObjectCache<LGraphicsPath, PolylineT<float>, int, &PolylineT<float>::GetHandle, 8, &GetBits<8, 4, int>>;

  // From the font family's design metrics; a family that cannot be found measures as the default face.
  int GetFontMetrics(const ConstRCPtr<LFont>& font, int& height, int& ascent, int& descent) const override;
  // (0, ascent, width, height); trailing blanks count. Off 96 dots per inch the width is scaled to the
  // screen's resolution plus 3 and rounded.
  RectT<float> MeasureText(const StringT<WCHAR, char>& text, const ConstRCPtr<LFont>& font) const override;
  int InitRenderContextInfo(const RectT<LONG>& clientRect, HWND window, RCPtr<LRenderContextInfo>& out) override;
  int GetRendererType() const override { return kGDIPlus; }
  int BeginDraw(const ConstRCPtr<LRenderContextInfo>& context) override;
  int EndDraw(const ConstRCPtr<LRenderContextInfo>& context) override;

  void DrawText(const StringT<WCHAR, char>& text, const ConstRCPtr<LFont>& font, const PointT<LONG>& position,
                const Color& color) override;
  void DrawRect(const RectT<LONG>& rect, const Color& color, float lineWidth) override;
  void FillRect(const RectT<LONG>& rect, const Color& color) override;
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
  void SetClipRect(const RectT<double>& clip) override;
  void Translate(const PointT<double>& delta) override;

  // For tests and diagnostics.
  const BitmapCache& GetBitmapCache() const { return bitmapCache_; }
  const PathCache& GetPathCache() const { return pathCache_; }
  int GetScreenResolution() const { return screenResolution_; }

  // Milliseconds without a purge after which EndDraw releases the bitmaps not drawn since the last one.
  static constexpr int32_t kPurgeInterval = 300000;

 protected:
  LGDIRenderer();
  ~LGDIRenderer() override;

 private:
  enum class PathKind { kSegments, kPolyline, kPolygon, kFilledPolygon };
  void DrawPath(PathKind kind, const PolylineT<float>& polyline, const Color& color, const PointT<float>& offset,
                const PointT<float>& scale, bool cache);
  void PrepareBackBuffer(LGDIRenderContextInfo& context);
  Gdiplus::GpFont* MakeFont(const ConstRCPtr<LFont>& font, float emSize) const;
  // The resized copy of the bitmap at the destination's size, made for the frame's graphics.
  ConstRCPtr<LCachedBitmap> RenderResized(const LBitmap& bitmap, const RectT<LONG>& destination, int resizeType);

  float scale_ = 1.0f;
  ConstRCPtr<LGDIRenderContextInfo> context_;
  Gdiplus::GpBitmap* measuringBitmap_ = nullptr;
  int screenResolution_ = 96;
  BitmapCache bitmapCache_{256};
  PathCache pathCache_{256};
  uint32_t lastPurge_ = 0;
};

}  // namespace VL

VL_CLASS_NAME(VL::LGDIRenderer);
