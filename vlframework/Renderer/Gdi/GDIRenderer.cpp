/*
 * Implements the GDI+ renderer. BeginDraw prepares the context's back buffer and a fresh graphics
 * on it, drawing calls go through that graphics with the renderer's origin as its world
 * translation, and EndDraw deletes the graphics, copies each invalid rectangle to the window and
 * clears the context. Bitmaps are drawn from GDI+ cached bitmaps built once per bitmap, size and
 * resize type by RenderResized; polylines become paths kept in pathCache_ until the polyline is
 * marked dirty. Fonts are made per call by MakeFont, and MeasureText works on the private 1 x 1
 * bitmap, so it needs no frame. EndDraw purges the bitmap cache once kPurgeInterval milliseconds
 * have passed since the last purge.
 */
#include "Renderer/Gdi/GDIRenderer.h"

#include <timeapi.h>
#include <windows.h>

#include <algorithm>
#include <cmath>

#include "Renderer/ColorRectListT.h"
#include "Renderer/Font.h"
#include "Utilities/Exception.h"
#include "Utilities/Graphics/Bitmap.h"
#include "Utilities/Rounding.h"
#include "Utilities/Storage/Array.h"

namespace VL {

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace {

constexpr std::string_view kSource = "Renderer\\Gdi\\GDIRenderer";
constexpr ThrowSite kNoContextSite{"VL::LGDIRenderer::DrawBitmap", kSource, 604};
// These are the sites reported by DrawBitmap's throws: one for a call with no frame open, one for
// a resize type that RenderResized does not handle.
constexpr ThrowSite kResizeTypeSite{"VL::LGDIRenderer::DrawBitmap", kSource, 595};

// Tiling with fewer repeats than this in both directions draws each tile; more use one texture fill.
constexpr float kTileDrawLimit = 3.0f;

// The application clock (the application object's tick count is the machine's millisecond clock).
uint32_t ApplicationClock() { return timeGetTime(); }

// Pens, brushes and the like live for one call.
struct PenHold {
  GpPen* pen = nullptr;
  PenHold(const Color& color, float width) { GdipCreatePen1(color.ToARGB(), width, UnitWorld, &pen); }
  ~PenHold() { GdipDeletePen(pen); }
};
struct BrushHold {
  GpSolidFill* brush = nullptr;
  explicit BrushHold(const Color& color) { GdipCreateSolidFill(color.ToARGB(), &brush); }
  ~BrushHold() { GdipDeleteBrush(brush); }
};
// GraphicsHold and BitmapHold start empty and are filled through their address by a Gdip call.
// They free only what was created, so a failed creation leaves nothing to free on any return.
struct GraphicsHold {
  GpGraphics* graphics = nullptr;
  ~GraphicsHold() {
    if (graphics != nullptr) GdipDeleteGraphics(graphics);
  }
};
struct BitmapHold {
  GpBitmap* bitmap = nullptr;
  ~BitmapHold() {
    if (bitmap != nullptr) GdipDisposeImage(bitmap);
  }
};

float RoundHalf(float value) { return RoundHalfAwayFromZero(value); }

}  // namespace

LGDICachedBitmap::~LGDICachedBitmap() { GdipDeleteCachedBitmap(cached_); }

LGDIGraphicsPath::LGDIGraphicsPath() { GdipCreatePath(FillModeAlternate, &path_); }
LGDIGraphicsPath::~LGDIGraphicsPath() { GdipDeletePath(path_); }

// The hash uses the image handle alone, so every size and resize type of one bitmap gets the same
// hash bits and is told apart only by operator==.
unsigned LGDIRenderer::CashableBitmapDescriptor::GetHashBits(const CashableBitmapDescriptor& key) {
  return GetBits<8, 4, int32_t>(LBitmap::GetHandle(key.bitmap));
}

// The 1 x 1 ARGB bitmap gives MeasureText a graphics without a window. screenResolution_ stays 96
// when the screen DC cannot be obtained.
LGDIRenderer::LGDIRenderer() {
  GdipCreateBitmapFromScan0(1, 1, 0, PixelFormat32bppARGB, nullptr, &measuringBitmap_);
  if (HDC screen = GetDC(nullptr)) {
    screenResolution_ = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
  }
  // The purge clock starts at construction, so the first purge comes kPurgeInterval milliseconds
  // after creation at the earliest.
  lastPurge_ = ApplicationClock();
}

LGDIRenderer::~LGDIRenderer() {
  if (measuringBitmap_ != nullptr) GdipDisposeImage(measuringBitmap_);
}

// A new context is created on every call. The result is 0 on success, or E_FAIL when Create
// returned null.
int LGDIRenderer::InitRenderContextInfo(const RectT<LONG>& clientRect, HWND window, RCPtr<LRenderContextInfo>& out) {
  out = LGDIRenderContextInfo::Create(clientRect, window);
  return out ? 0 : E_FAIL;
}

// The back buffer is recreated when there is none, when its size differs from the window's, or
// when the invalid region is exactly the whole window. Otherwise the last frame's pixels are kept.
// A new graphics is made on the buffer every time.
void LGDIRenderer::PrepareBackBuffer(LGDIRenderContextInfo& context) {
  const RectT<LONG>& window = context.GetWindowRect();
  bool fresh = context.backBuffer_ == nullptr;
  if (!fresh) {
    RectF bounds{};
    Unit unit{};
    GdipGetImageBounds(context.backBuffer_, &bounds, &unit);
    // The bounds are floats; a window of 800 x 600 against a buffer of 800 x 599 makes fresh true.
    fresh = bounds.Width != static_cast<REAL>(window.width) || bounds.Height != static_cast<REAL>(window.height);
  }
  // A frame that repaints the whole window starts from a clean, transparent buffer.
  const RectList& invalid = context.GetInvalidRegion();
  if (invalid.Count() == 1 && invalid.EqualsRect(window.x, window.y, window.width, window.height)) fresh = true;
  if (fresh) {
    // The graphics is deleted before the bitmap it draws on.
    context.DeleteGraphics();
    context.DeleteBackBuffer();
    GraphicsHold windowGraphics;
    // The new bitmap is made compatible with the window's graphics. If either call fails,
    // backBuffer_ stays null, no graphics is made, and the GetGraphics call in BeginDraw throws.
    if (GdipCreateFromHWND(context.GetWindow(), &windowGraphics.graphics) == Ok)
      GdipCreateBitmapFromGraphics(window.width, window.height, windowGraphics.graphics, &context.backBuffer_);
  }
  // The graphics is deleted again for a kept buffer, so each frame starts with a new GDI+ graphics
  // in its default state rather than the last frame's transform and clip.
  context.DeleteGraphics();
  if (context.backBuffer_ != nullptr) GdipGetImageGraphicsContext(context.backBuffer_, &context.graphics_);
}

int LGDIRenderer::BeginDraw(const ConstRCPtr<LRenderContextInfo>& context) {
  context_ = context;  // null for a context of another renderer
  if (!context_) return 0;
  // context_ holds a const pointer; the cast lets this friend rebuild the context's buffer and
  // graphics.
  auto& gdiContext = const_cast<LGDIRenderContextInfo&>(*context_);
  PrepareBackBuffer(gdiContext);
  GpGraphics* graphics = gdiContext.GetGraphics();
  REAL dpi = 96.0f;
  GdipGetDpiX(graphics, &dpi);
  // scale_ converts point sizes to this graphics' resolution. At 144 dpi it is 0.667, and DrawText
  // multiplies the em size by it.
  scale_ = 96.0f / dpi;
  // These settings favour speed: no antialiasing, nearest-neighbour resampling, high-speed pixel
  // offset and source-over blending.
  GdipSetSmoothingMode(graphics, SmoothingModeHighSpeed);
  GdipSetInterpolationMode(graphics, InterpolationModeNearestNeighbor);
  GdipSetPixelOffsetMode(graphics, PixelOffsetModeHighSpeed);
  GdipSetCompositingMode(graphics, CompositingModeSourceOver);
  // The clip is left to the frame's first push.
  if (GetOrigin().x != 0 || GetOrigin().y != 0)
    GdipTranslateWorldTransform(graphics, static_cast<REAL>(GetOrigin().x), static_cast<REAL>(GetOrigin().y),
                                MatrixOrderAppend);
  return 0;
}

int LGDIRenderer::EndDraw(const ConstRCPtr<LRenderContextInfo>&) {
  // The graphics is deleted before the back buffer is read for the copy to the window.
  if (context_) {
    auto& context = const_cast<LGDIRenderContextInfo&>(*context_);
    context.DeleteGraphics();
    GraphicsHold window;
    if (context.backBuffer_ != nullptr && GdipCreateFromHWND(context.GetWindow(), &window.graphics) == Ok) {
      Array<RectT<LONG>> rects;
      context.GetInvalidRegion().Enumerate(rects);
      // Each invalid rectangle is copied from the same position in the back buffer to the window,
      // last rectangle first.
      for (int i = rects.GetCount() - 1; i >= 0; --i) {
        const RectT<LONG>& r = rects[i];
        GdipDrawImagePointRectI(window.graphics, context.backBuffer_, r.x, r.y, r.x, r.y, r.width, r.height, UnitPixel);
      }
    }
  }
  // context_ is cleared even when no frame was open, so later drawing calls do nothing until the
  // next BeginDraw.
  context_ = nullptr;
  uint32_t now = ApplicationClock();
  // The unsigned clock difference is read as signed, so the test survives timeGetTime wrapping.
  // With lastPurge_ 4294967000 and now 300 the difference is 596.
  if (static_cast<int32_t>(now - lastPurge_) > kPurgeInterval) {
    // Entries older than the mark set at the previous purge are released, then the cache's current
    // clock becomes the mark for the next purge.
    bitmapCache_.PurgeOlderThan(bitmapCache_.GetMark());
    bitmapCache_.SetMark(bitmapCache_.GetClock());
    lastPurge_ = now;
  }
  return 0;
}

void LGDIRenderer::SetClipRect(const RectT<double>& clip) {
  // The base class stores the clip even outside a frame. GDI+ gets the clip only while a frame is
  // open, and it replaces any earlier clip.
  LRenderer::SetClipRect(clip);
  if (!context_) return;
  GdipSetClipRect(context_->GetGraphics(), static_cast<REAL>(clip.x), static_cast<REAL>(clip.y),
                  static_cast<REAL>(clip.width), static_cast<REAL>(clip.height), CombineModeReplace);
}

void LGDIRenderer::Translate(const PointT<double>& delta) {
  LRenderer::Translate(delta);
  if (!context_) return;
  GpGraphics* graphics = context_->GetGraphics();
  // The transform is reset and set from GetOrigin after the base class's update. The GDI+
  // transform therefore equals the stored origin rather than a running sum of deltas.
  GdipResetWorldTransform(graphics);
  GdipTranslateWorldTransform(graphics, static_cast<REAL>(GetOrigin().x), static_cast<REAL>(GetOrigin().y),
                              MatrixOrderPrepend);
}

// MakeFont tries the font's own family first, then the generic sans-serif family. It returns null
// when both fail. emSize is in points, and the caller deletes the returned font.
GpFont* LGDIRenderer::MakeFont(const ConstRCPtr<LFont>& font, float emSize) const {
  GpFontFamily* family = nullptr;
  GpFont* made = nullptr;
  if (GdipCreateFontFamilyFromName(font->GetName().GetText(), nullptr, &family) == Ok) {
    if (GdipCreateFont(family, emSize, font->GetStyle(), UnitPoint, &made) != Ok) made = nullptr;
    GdipDeleteFontFamily(family);
  }
  if (made == nullptr && GdipGetGenericFontFamilySansSerif(&family) == Ok) {
    if (GdipCreateFont(family, emSize, font->GetStyle(), UnitPoint, &made) != Ok) made = nullptr;
    GdipDeleteFontFamily(family);
  }
  return made;
}

void LGDIRenderer::DrawText(const StringT<WCHAR, char>& text, const ConstRCPtr<LFont>& font,
                            const PointT<LONG>& position, const Color& color) {
  if (!context_ || !font) return;
  GpGraphics* graphics = context_->GetGraphics();
  // The em size is scaled by scale_; a 12-point font at 144 dpi is made at 8 points.
  GpFont* gdiFont = MakeFont(font, scale_ * font->GetSize());
  if (gdiFont == nullptr) return;
  BrushHold brush(color);
  // The line box starts one pixel above the position; a layout of size 0 neither wraps nor clips.
  RectF layout{static_cast<REAL>(position.x), static_cast<REAL>(position.y - 1), 0, 0};
  // A length of -1 makes GDI+ read the string up to its terminating null.
  GdipDrawString(graphics, text.GetText(), -1, gdiFont, &layout, nullptr, brush.brush);
  GdipDeleteFont(gdiFont);
}

// The result is 0 on every path. On failure the three outputs keep whatever values the caller put
// in them.
int LGDIRenderer::GetFontMetrics(const ConstRCPtr<LFont>& font, int& height, int& ascent, int& descent) const {
  if (!font) return 0;
  GpFontFamily* family = nullptr;
  // An unknown family measures as the default face, so a font never stays unmeasured.
  if (GdipCreateFontFamilyFromName(font->GetName().GetText(), nullptr, &family) != Ok &&
      GdipGetGenericFontFamilySansSerif(&family) != Ok)
    return 0;
  GpFont* gdiFont = nullptr;
  // The font is made in pixel units here, while MakeFont uses points. The height is read at 72 dpi
  // and scaled by 96/72 below.
  if (GdipCreateFont(family, font->GetSize(), font->GetStyle(), UnitPixel, &gdiFont) != Ok) {
    GdipDeleteFontFamily(family);
    return 0;
  }
  REAL h = 0, size = 0;
  UINT16 cellAscent = 0, cellDescent = 0, emHeight = 1;
  GdipGetFontHeightGivenDPI(gdiFont, 72.0f, &h);
  GdipGetFontSize(gdiFont, &size);
  GdipGetCellAscent(family, font->GetStyle(), &cellAscent);
  GdipGetCellDescent(family, font->GetStyle(), &cellDescent);
  GdipGetEmHeight(family, font->GetStyle(), &emHeight);
  // Single precision throughout: each magnitude (times 96/72) is rounded up to a whole pixel, but for a
  // fraction below 0.001.
  height = static_cast<int>(RoundHalf(h * 96.0f / 72.0f + 0.499f));
  // The ascent comes out negative. With cellAscent 1854, emHeight 2048 and size 16, the value is
  // -19.31 - 0.499, rounding to -20. A cellDescent of 434 gives a descent of 4.52 + 0.499,
  // rounding to 5.
  ascent = static_cast<int>(RoundHalf(float(cellAscent) * size * -96.0f / (float(emHeight) * 72.0f) - 0.499f));
  descent = static_cast<int>(RoundHalf(float(cellDescent) * size * 96.0f / (float(emHeight) * 72.0f) + 0.499f));
  GdipDeleteFont(gdiFont);
  GdipDeleteFontFamily(family);
  return 0;
}

RectT<float> LGDIRenderer::MeasureText(const StringT<WCHAR, char>& text, const ConstRCPtr<LFont>& font) const {
  // Only the first character is checked. An empty string or a null font measures as an empty
  // rectangle without calling GDI+.
  if (text.GetText()[0] == 0 || !font) return {0, 0, 0, 0};
  GpFont* gdiFont = MakeFont(font, font->GetSize());
  if (gdiFont == nullptr) return {0, 0, 0, 0};
  int height = 0, ascent = 0, descent = 0;
  // The return value is ignored; if measuring fails, height, ascent and descent stay 0.
  GetFontMetrics(font, height, ascent, descent);
  GraphicsHold graphics;
  GdipGetImageGraphicsContext(measuringBitmap_, &graphics.graphics);
  // The layout box is large, so the single range is measured on one line and is not clipped.
  const RectF layout{0, 0, 9999, 9999};
  GpStringFormat* format = nullptr;
  GdipCreateStringFormat(0, 0, &format);
  // One range covers the whole text, so the region's bounds span every character.
  const CharacterRange range{0, text.GetLength()};
  GdipSetStringFormatMeasurableCharacterRanges(format, 1, &range);
  GdipSetStringFormatTrimming(format, StringTrimmingNone);
  GdipSetStringFormatFlags(format, StringFormatFlagsMeasureTrailingSpaces);
  GpRegion* region = nullptr;
  GdipCreateRegion(&region);
  RectF bounds{};
  // If the measurement fails, bounds stay all zero.
  if (GdipMeasureCharacterRanges(graphics.graphics, text.GetText(), text.GetLength(), gdiFont, layout, format, 1,
                                 &region) == Ok)
    GdipGetRegionBounds(region, graphics.graphics, &bounds);
  GdipDeleteRegion(region);
  GdipDeleteStringFormat(format);
  GdipDeleteFont(gdiFont);
  // The width runs from the layout's left edge to the region's right edge, so any leading offset
  // is included.
  float width = bounds.X + bounds.Width;
  // Example: at 120 dpi a measured width of 50 becomes 80 × 50 / 100 + 3 = 43.
  if (screenResolution_ != 96) width = RoundHalf(9600.0f / float(screenResolution_) * width / 100.0f + 3.0f);
  // y is the ascent from GetFontMetrics, which that method negates.
  return {0, static_cast<float>(ascent), width, static_cast<float>(height)};
}

void LGDIRenderer::DrawRect(const RectT<LONG>& rect, const Color& color, float lineWidth) {
  if (!context_) return;
  GpGraphics* graphics = context_->GetGraphics();
  PenHold pen(color, lineWidth);
  GdipDrawRectangleI(graphics, pen.pen, rect.x, rect.y, rect.width, rect.height);
}

void LGDIRenderer::FillRect(const RectT<LONG>& rect, const Color& color) {
  if (!context_) return;
  GpGraphics* graphics = context_->GetGraphics();
  BrushHold brush(color);
  GdipFillRectangleI(graphics, brush.brush, rect.x, rect.y, rect.width, rect.height);
}

void LGDIRenderer::DrawLine(const PointT<float>& from, const PointT<float>& to, const Color& color, float lineWidth) {
  if (!context_) return;
  GpGraphics* graphics = context_->GetGraphics();
  PenHold pen(color, lineWidth);
  GdipDrawLine(graphics, pen.pen, from.x, from.y, to.x, to.y);
}

// The rectangles are scaled per axis and drawn last first, shifted by offset through Translate and
// shifted back afterwards. A rectangle with no color entry gets ARGB 0.
void LGDIRenderer::DrawColorRectList(const ColorRectListT<float>& list, const PointT<double>& offset, bool) {
  if (!context_) return;
  Translate(offset);
  const Array<unsigned int>& colors = list.GetColors();
  for (int i = list.GetCount() - 1; i >= 0; --i) {
    const RectT<float>& r = list[i];
    RectT<double> scaled{double(r.x) * list.GetXScale(), double(r.y) * list.GetYScale(),
                         double(r.width) * list.GetXScale(), double(r.height) * list.GetYScale()};
    FillRect(scaled.ToIntRect(), Color().FromARGB(i < colors.GetCount() ? colors[i] : 0));
  }
  Translate({-offset.x, -offset.y});
}

void LGDIRenderer::DrawPath(PathKind kind, const PolylineT<float>& polyline, const Color& color,
                            const PointT<float>& offset, const PointT<float>& scale, bool cache) {
  if (!context_) return;
  GpGraphics* graphics = context_->GetGraphics();
  // Get returns the cache slot by reference, so assigning to slot stores the path in the cache.
  ConstRCPtr<LGraphicsPath>& slot = pathCache_.Get(polyline, false);
  // A dirty polyline has its mark cleared and its stored path dropped, so the path is rebuilt from
  // the current points.
  if (polyline.GetDirty() != 0) {
    polyline.ClearDirty();
    slot = nullptr;
  }
  if (!slot) {
    ConstRCPtr<LGraphicsPath> path(new LGraphicsPath);
    GpPath* gp = path->Get();
    int count = polyline.GetCount();
    std::vector<PointF> points(count);
    for (int i = 0; i < count; ++i) points[i] = {polyline[i].x, polyline[i].y};
    switch (kind) {
      case PathKind::kSegments:
        // Points pair up as separate segments, each in its own figure so they are not joined. An
        // odd last point is ignored: 5 points give segments 0-1 and 2-3.
        for (int i = 0; i + 1 < count; i += 2) {
          GdipStartPathFigure(gp);
          GdipAddPathLine(gp, points[i].X, points[i].Y, points[i + 1].X, points[i + 1].Y);
        }
        break;
      case PathKind::kPolyline:
        if (count > 0) GdipAddPathLine2(gp, points.data(), count);
        break;
      case PathKind::kPolygon:
      case PathKind::kFilledPolygon:
        // The polygon figure is closed, so its outline returns to the first point.
        GdipAddPathPolygon(gp, points.data(), count);
        break;
    }
    slot = path;
  }
  ConstRCPtr<LGraphicsPath> path = slot;
  // The offset is clamped by ClampToTwoTo52 before it moves the origin, and the same shift is
  // undone after drawing.
  const PointT<double> shift{ClampToTwoTo52(offset.x), ClampToTwoTo52(offset.y)};
  Translate(shift);
  GpPath* drawn = path->Get();
  GpPath* scaled = nullptr;
  // When the scale is within a small tolerance of 1 on both axes, the cached path is drawn
  // directly. Otherwise a scaled clone is drawn and then deleted, leaving the cached path
  // unscaled.
  if (std::fabs(scale.x - 1.0f) >= 1.1920929e-6f || std::fabs(scale.y - 1.0f) >= 1.1920929e-6f) {
    // The points scale, the pen width does not.
    GpMatrix* matrix = nullptr;
    GdipCreateMatrix(&matrix);
    GdipScaleMatrix(matrix, scale.x, scale.y, MatrixOrderPrepend);
    GdipClonePath(drawn, &scaled);
    GdipTransformPath(scaled, matrix);
    GdipDeleteMatrix(matrix);
    drawn = scaled;
  }
  if (kind == PathKind::kFilledPolygon) {
    BrushHold brush(color);
    GdipFillPath(graphics, brush.brush, drawn);
  } else {
    // Outlines take their width from the polyline and only their color from the call.
    PenHold pen(color, polyline.GetLineWidth());
    GdipDrawPath(graphics, pen.pen, drawn);
  }
  if (scaled != nullptr) GdipDeletePath(scaled);
  Translate({-shift.x, -shift.y});
  // The entry stays, empty, and is the first reused.
  if (!cache) pathCache_.Remove(PolylineT<float>::GetHandle(polyline));
}

void LGDIRenderer::DrawLineSegments(const PolylineT<float>& polyline, const Color& color, const PointT<float>& offset,
                                    const PointT<float>& scale, bool cache) {
  DrawPath(PathKind::kSegments, polyline, color, offset, scale, cache);
}

void LGDIRenderer::DrawPolyline(const PolylineT<float>& polyline, const Color& color, const PointT<float>& offset,
                                const PointT<float>& scale, bool cache) {
  DrawPath(PathKind::kPolyline, polyline, color, offset, scale, cache);
}

void LGDIRenderer::DrawPolygon(const PolylineT<float>& polyline, const Color& color, const PointT<float>& offset,
                               const PointT<float>& scale, bool cache) {
  DrawPath(PathKind::kPolygon, polyline, color, offset, scale, cache);
}

void LGDIRenderer::FillPolygon(const PolylineT<float>& polyline, const Color& color, const PointT<float>& offset,
                               const PointT<float>& scale, bool cache) {
  DrawPath(PathKind::kFilledPolygon, polyline, color, offset, scale, cache);
}

// RenderResized returns null when the bitmap has no native image or any GDI+ step fails. Nothing
// is cached in that case, so DrawBitmap tries again on its next call.
ConstRCPtr<LGDIRenderer::LCachedBitmap> LGDIRenderer::RenderResized(const LBitmap& bitmap,
                                                                    const RectT<LONG>& destination, int resizeType) {
  GpGraphics* graphics = context_->GetGraphics();
  const LONG width = destination.width;
  const LONG height = destination.height;
  BitmapHold offscreen;
  GraphicsHold drawing;
  GpBitmap* image = bitmap.GetNativeImage();
  if (image == nullptr || GdipCreateBitmapFromGraphics(width, height, graphics, &offscreen.bitmap) != Ok ||
      GdipGetImageGraphicsContext(offscreen.bitmap, &drawing.graphics) != Ok)
    return nullptr;
  const RectT<LONG>& region = bitmap.GetRegion();
  const RectF source{float(region.x), float(region.y), float(region.width), float(region.height)};
  // A source region already at the destination's size is always stretched, which is a plain copy.
  // For example, a 32 x 32 region into 32 x 32 never tiles or throws, whatever resizeType says.
  int mode = source.Width == float(width) && source.Height == float(height) ? kStretch : resizeType;
  switch (mode) {
    case kStretch:
      GdipDrawImageRectRect(drawing.graphics, image, 0, 0, float(width), float(height), source.X, source.Y,
                            source.Width, source.Height, UnitPixel, nullptr, nullptr, nullptr);
      break;
    case kTile:
      // Example: a 40 x 40 tile into 100 x 100 is 2.5 repeats per axis and is drawn as 9 tiles.
      // Into 130 x 100 it is 3.25 repeats across, so it uses the texture fill.
      if (float(width) / source.Width < kTileDrawLimit && float(height) / source.Height < kTileDrawLimit) {
        for (float x = 0; x < float(width); x += source.Width)
          for (float y = 0; y < float(height); y += source.Height)
            GdipDrawImageRectRect(drawing.graphics, image, x, y, source.Width, source.Height, source.X, source.Y,
                                  source.Width, source.Height, UnitPixel, nullptr, nullptr, nullptr);
      } else {
        // The texture is filled into an intermediate bitmap anchored at 0,0, which is then drawn
        // onto the offscreen image. If any creation fails, nothing is drawn for the tiles.
        BitmapHold tiled;
        GraphicsHold filling;
        GpTexture* texture = nullptr;
        if (GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppARGB, nullptr, &tiled.bitmap) == Ok &&
            GdipGetImageGraphicsContext(tiled.bitmap, &filling.graphics) == Ok &&
            GdipCreateTextureIA(image, nullptr, source.X, source.Y, source.Width, source.Height, &texture) == Ok) {
          GdipFillRectangle(filling.graphics, texture, 0, 0, float(width), float(height));
          GdipDeleteBrush(texture);
          GdipDrawImageRectRect(drawing.graphics, tiled.bitmap, 0, 0, float(width), float(height), 0, 0, float(width),
                                float(height), UnitPixel, nullptr, nullptr, nullptr);
        }
      }
      break;
    case kCenter:
      // The image is centred without scaling; a source larger than the destination gets negative
      // offsets and is cut at the edges.
      GdipDrawImageRectRect(drawing.graphics, image, (float(width) - source.Width) * 0.5f,
                            (float(height) - source.Height) * 0.5f, source.Width, source.Height, source.X, source.Y,
                            source.Width, source.Height, UnitPixel, nullptr, nullptr, nullptr);
      break;
    default:
      // An unknown resize type throws; the holds release the offscreen bitmap and its graphics on
      // the way out.
      Throw<std::invalid_argument>("Invalid ResizeType passed to DrawBitmap.", kResizeTypeSite);
  }
  GpCachedBitmap* cached = nullptr;
  // The cached bitmap is made for the frame's graphics. The offscreen bitmap is freed by its hold
  // when this method returns.
  if (GdipCreateCachedBitmap(offscreen.bitmap, graphics, &cached) != Ok) return nullptr;
  return ConstRCPtr<LCachedBitmap>(new LCachedBitmap(cached));
}

// Unlike the other drawing calls, this one throws outside a frame. A null bitmap is ignored.
void LGDIRenderer::DrawBitmap(const ConstRCPtr<LBitmap>& bitmap, const RectT<LONG>& destination, int resizeType) {
  if (!context_) Throw<std::runtime_error>(kNoContextSite);
  if (!bitmap) return;
  GpGraphics* graphics = context_->GetGraphics();
  // The key is the bitmap's identity, the destination size and the resize type. Moving a bitmap
  // reuses its cached copy, while resizing it renders a new one.
  ConstRCPtr<LCachedBitmap>& slot =
      bitmapCache_.Get(CashableBitmapDescriptor{bitmap, destination.width, destination.height, resizeType}, false);
  if (!slot) slot = RenderResized(*bitmap, destination, resizeType);
  // The copy is drawn at the destination's top-left at its own size, with no further scaling.
  if (slot) GdipDrawCachedBitmap(graphics, slot->Get(), destination.x, destination.y);
}

}  // namespace VL
