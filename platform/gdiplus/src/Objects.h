// The layer's GDI+ objects behind the flat API's handles, and the helpers the call files share.
#pragma once

#include <cairo.h>
#include <gdiplus.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace gdip {

using namespace Gdiplus;

// A device-pixel rectangle, right and bottom exclusive.
struct PixelRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  bool Empty() const { return right <= left || bottom <= top; }
  PixelRect Intersect(const PixelRect& other) const;
  PixelRect Union(const PixelRect& other) const;
};

uint32_t Premultiply(uint32_t argb);
uint32_t Unpremultiply(uint32_t pargb);
bool IsServedFormat(PixelFormat format);

// Pixels in the bitmap's own format, with a premultiplied cairo surface to draw into and from. For
// 32bppPARGB and 32bppRGB the surface is the pixel memory itself; for 32bppARGB it is a second copy that
// follows the pixels: drawing marks what it touched, and only that is converted back when the pixels are
// read, so untouched non-premultiplied pixels stay exact.
class Bitmap final : public GpBitmap {
 public:
  // Null when memory runs out. `external` (may be null) is the caller's memory with that stride.
  static Bitmap* Make(int width, int height, PixelFormat format, int stride, BYTE* external);
  ~Bitmap();
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  PixelFormat Format() const { return format_; }
  int Stride() const { return stride_; }
  PixelRect Bounds() const { return {0, 0, width_, height_}; }

  // The pixel memory, brought up to date with drawing; call DataChanged after writing it.
  BYTE* Data();
  void DataChanged(const PixelRect& area);
  // Reads one pixel as non-premultiplied ARGB; writes one from it.
  ARGB ReadPixel(int x, int y);
  void WritePixel(int x, int y, ARGB color);

  // The surface to draw into (kept for the bitmap's life) and what a drawing changed on it. A bitmap made in
  // memory may have a side beyond the largest surface (32767) or a surface memory cannot hold: then it has
  // none (both calls answer null), and whoever needed one reports OutOfMemory, as the platform does.
  cairo_surface_t* DrawSurface();
  void SurfaceDrawn(const PixelRect& area);
  // The surface to read from when the bitmap is drawn somewhere.
  cairo_surface_t* SourceSurface();

  // One lock at a time, as on the platform.
  bool locked = false;
  PixelRect lockArea;
  UINT lockFlags = 0;
  PixelFormat lockFormat = 0;
  std::vector<uint32_t> lockCopy;  // the locked pixels when the asked format differs

 private:
  Bitmap() = default;
  void RefreshSurface(const PixelRect& area);

  int width_ = 0;
  int height_ = 0;
  PixelFormat format_ = 0;
  int stride_ = 0;
  BYTE* data_ = nullptr;
  bool external_ = false;
  // Zeroed by the allocator: the pages of a large image are taken as its rows are written, not up front.
  struct FreeBytes {
    void operator()(BYTE* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<BYTE[], FreeBytes> owned_;
  cairo_surface_t* surface_ = nullptr;
  bool surfaceCurrent_ = false;
  PixelRect drawn_;
};

inline Bitmap* AsBitmap(GpImage* image) { return static_cast<Bitmap*>(image); }
inline Bitmap* AsBitmap(GpBitmap* bitmap) { return static_cast<Bitmap*>(bitmap); }

// The whole `area` of a bitmap's premultiplied surface copied into a new image surface (null when the bitmap
// has no surface or the copy cannot be made).
cairo_surface_t* CopySurfaceArea(Bitmap& bitmap, const PixelRect& area);

class Matrix {
 public:
  cairo_matrix_t m;
};

}  // namespace gdip

namespace Gdiplus {

class GpMatrix : public gdip::Matrix {};

class GpGraphics {
 public:
  ~GpGraphics();

  cairo_t* cr = nullptr;
  cairo_surface_t* target = nullptr;
  cairo_surface_t* windowSurface = nullptr;  // a reference to the window surface whose pixels target wraps
  gdip::Bitmap* bitmap = nullptr;  // the bitmap drawn into, when not a window
  HWND window = nullptr;
  RECT windowPlace{};  // where the window's pixels lie on the window layer's surface, as it gave them
  int width = 0;
  int height = 0;
  cairo_matrix_t world;
  bool clipped = false;
  double clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;  // device pixels
  SmoothingMode smoothing = SmoothingModeNone;
  InterpolationMode interpolation = InterpolationModeDefault;  // nearest-neighbour here
  PixelOffsetMode pixelOffset = PixelOffsetModeNone;
  CompositingMode compositing = CompositingModeSourceOver;

  void ApplyClip();
  // Sets the matrix, anti-aliasing and operator for outlines and fills, or for images and text.
  void PrepareGeometry();
  void PrepareImage();
  cairo_filter_t Filter() const;
  // After a drawing: the device area it may have touched, so a bitmap target keeps its pixels in step.
  void Drawn(double left, double top, double right, double bottom);
  // The user-space extents of cr's current fill or stroke, reported through Drawn.
  void DrawnFill();
  void DrawnStroke();
};

class GpPen {
 public:
  ARGB color;
  REAL width;
};

class GpPath {
 public:
  struct Figure {
    std::vector<PointF> points;
    bool closed = false;
  };
  FillMode fillMode = FillModeAlternate;
  std::vector<Figure> figures;
  bool startNew = true;
};

class GpRegion {
 public:
  bool infinite = false;
  std::vector<RectF> rects;
};

class GpCachedBitmap {
 public:
  ~GpCachedBitmap() { cairo_surface_destroy(surface); }
  cairo_surface_t* surface = nullptr;
};

class GpImageAttributes {};

}  // namespace Gdiplus

namespace gdip {

class SolidFill final : public GpSolidFill {
 public:
  explicit SolidFill(ARGB c) : color(c) {}
  ARGB color;
};

class Texture final : public GpTexture {
 public:
  explicit Texture(cairo_surface_t* s) : surface(s) {}
  ~Texture() { cairo_surface_destroy(surface); }
  cairo_surface_t* surface;
};

// Sets the brush as cr's source for geometry prepared by PrepareGeometry (`centreShift`) or for text.
void SetBrushSource(cairo_t* cr, const GpBrush* brush, bool centreShift);
void SetColorSource(cairo_t* cr, ARGB color);
bool CentreShift(const GpGraphics& graphics);

// Clamps device coordinates into cairo's fixed-point range.
double ClampDevice(double value);

// matrix = op then matrix (Prepend) or matrix then op (Append), in the platform's row-vector order.
void MultiplyMatrix(cairo_matrix_t& matrix, const cairo_matrix_t& op, MatrixOrder order);

struct Box {
  double left, top, right, bottom;
};
// The bounding box of the rectangle (x1, y1)-(x2, y2) mapped by the matrix.
Box MapBox(const cairo_matrix_t& matrix, double x1, double y1, double x2, double y2);

}  // namespace gdip
