// Graphics objects: their target, modes, world transform and clip.
#include <algorithm>
#include <cmath>
#include <new>

#include "Objects.h"
#include "WindowSurfaceSource.h"

namespace gdip {

namespace {
// Cairo keeps coordinates in 24.8 fixed point; anything beyond this stays well inside its range.
constexpr double kDeviceLimit = 4194304.0;
}  // namespace

// Maps NaN to 0 and pins every other value to plus or minus kDeviceLimit, so later floor and ceil
// calls and int casts stay in range; for example, 5e6 becomes 4194304 and -inf becomes -4194304.
double ClampDevice(double value) {
  if (std::isnan(value)) return 0;
  return std::clamp(value, -kDeviceLimit, kDeviceLimit);
}

// cairo_matrix_multiply applies its second argument first. Append therefore runs op after the
// existing transform, and prepend runs it before. With world scale 2 and op translate (10, 0), the
// point (1, 0) maps to (12, 0) under append and to (22, 0) under prepend.
void MultiplyMatrix(cairo_matrix_t& matrix, const cairo_matrix_t& op, MatrixOrder order) {
  cairo_matrix_t result;
  if (order == MatrixOrderAppend)
    cairo_matrix_multiply(&result, &matrix, &op);
  else
    cairo_matrix_multiply(&result, &op, &matrix);
  matrix = result;
}

// All four corners are mapped because a rotation or shear can make any corner the extreme one. The
// box starts inverted at infinity so that the first corner sets every side.
Box MapBox(const cairo_matrix_t& matrix, double x1, double y1, double x2, double y2) {
  double xs[4] = {x1, x2, x1, x2};
  double ys[4] = {y1, y1, y2, y2};
  Box box{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (int i = 0; i < 4; ++i) {
    cairo_matrix_transform_point(&matrix, &xs[i], &ys[i]);
    box.left = std::min(box.left, xs[i]);
    box.right = std::max(box.right, xs[i]);
    box.top = std::min(box.top, ys[i]);
    box.bottom = std::max(box.bottom, ys[i]);
  }
  return box;
}

// True for every pixel-offset mode except Half and HighQuality. Under the shift, whole world
// coordinates land on pixel centres rather than pixel edges.
bool CentreShift(const GpGraphics& graphics) {
  return graphics.pixelOffset != PixelOffsetModeHalf && graphics.pixelOffset != PixelOffsetModeHighQuality;
}

// ARGB keeps alpha in the top byte. For example, 0x80FF0000 gives red 1.0, green 0, blue 0 and
// alpha 128/255, about 0.502.
void SetColorSource(cairo_t* cr, ARGB color) {
  cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, (color & 0xFF) / 255.0,
                        (color >> 24) / 255.0);
}

// Every brush that is not a Texture is treated as a SolidFill, so callers must pass only these two
// kinds.
void SetBrushSource(cairo_t* cr, const GpBrush* brush, bool centreShift) {
  if (auto* texture = dynamic_cast<const Texture*>(brush)) {
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(texture->surface);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    // Tiles start at world (0, 0). Under the centre shift a pixel samples the texture at a whole
    // coordinate, between two texels; half a texel more lands on the texel's centre.
    cairo_matrix_t placement;
    cairo_matrix_init_translate(&placement, centreShift ? 0.5 : 0, centreShift ? 0.5 : 0);
    cairo_pattern_set_matrix(pattern, &placement);
    cairo_set_source(cr, pattern);
    // cairo_set_source keeps its own reference to the pattern, so the local one is released here.
    cairo_pattern_destroy(pattern);
    return;
  }
  SetColorSource(cr, static_cast<const SolidFill*>(brush)->color);
}

}  // namespace gdip

namespace Gdiplus {

// windowSurface holds the window-pixel reference handed over in GdipCreateFromHWND.
GpGraphics::~GpGraphics() {
  if (cr != nullptr) cairo_destroy(cr);
  if (target != nullptr) cairo_surface_destroy(target);
  cairo_surface_destroy(windowSurface);
}

// The clip box is kept in device pixels, so it is applied under the identity matrix. Antialiasing
// is turned off so its edges fall on whole pixels. Resetting first makes the stored box replace
// any earlier clip. This leaves cr at identity with antialiasing off, so drawing must call
// PrepareGeometry or PrepareImage afterwards.
void GpGraphics::ApplyClip() {
  cairo_reset_clip(cr);
  if (!clipped) return;
  cairo_identity_matrix(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_new_path(cr);
  cairo_rectangle(cr, clipLeft, clipTop, std::max(0.0, clipRight - clipLeft), std::max(0.0, clipBottom - clipTop));
  cairo_clip(cr);
}

// The half pixel is added to x0 and y0 after the world transform, so it is a device shift whatever
// the scale. With an identity world, a line at x = 3 lands at 3.5, the centre of column 3.
// new_path drops any path left by an earlier call.
void GpGraphics::PrepareGeometry() {
  cairo_matrix_t m = world;
  if (gdip::CentreShift(*this)) {
    m.x0 += 0.5;
    m.y0 += 0.5;
  }
  cairo_set_matrix(cr, &m);
  bool smooth = smoothing == SmoothingModeAntiAlias || smoothing == SmoothingModeHighQuality;
  cairo_set_antialias(cr, smooth ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  cairo_set_operator(cr, compositing == CompositingModeSourceCopy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
  cairo_new_path(cr);
}

// Images get no centre shift, so a bitmap at (0, 0) covers whole pixels starting at the surface's
// corner.
void GpGraphics::PrepareImage() {
  cairo_set_matrix(cr, &world);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_operator(cr, compositing == CompositingModeSourceCopy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
  cairo_new_path(cr);
}

// Every bilinear or bicubic mode maps to cairo's bilinear filter. Every other mode, including
// Default, maps to nearest neighbour.
cairo_filter_t GpGraphics::Filter() const {
  switch (interpolation) {
    case InterpolationModeBilinear:
    case InterpolationModeHighQualityBilinear:
    case InterpolationModeBicubic:
    case InterpolationModeHighQualityBicubic:
    case InterpolationModeHighQuality:
      return CAIRO_FILTER_BILINEAR;
    default:
      return CAIRO_FILTER_NEAREST;
  }
}

// Only bitmap targets track changes. The area grows by one pixel on each side to cover antialiased
// edges: left 3.2 gives 2, and right 7.5 gives 9.
void GpGraphics::Drawn(double left, double top, double right, double bottom) {
  if (bitmap == nullptr) return;
  gdip::PixelRect area{static_cast<int>(std::floor(gdip::ClampDevice(left))) - 1,
                       static_cast<int>(std::floor(gdip::ClampDevice(top))) - 1,
                       static_cast<int>(std::ceil(gdip::ClampDevice(right))) + 1,
                       static_cast<int>(std::ceil(gdip::ClampDevice(bottom))) + 1};
  bitmap->SurfaceDrawn(area);
}

namespace {

// The fill and stroke extents come back in user space, so they are mapped through the current
// matrix to get device pixels.
void DeviceExtents(cairo_t* cr, double x1, double y1, double x2, double y2, GpGraphics& graphics) {
  cairo_matrix_t ctm;
  cairo_get_matrix(cr, &ctm);
  gdip::Box box = gdip::MapBox(ctm, x1, y1, x2, y2);
  graphics.Drawn(box.left, box.top, box.right, box.bottom);
}

}  // namespace

// Must run while the path is still set, that is, before cairo_fill consumes it.
void GpGraphics::DrawnFill() {
  if (bitmap == nullptr) return;
  double x1, y1, x2, y2;
  cairo_fill_extents(cr, &x1, &y1, &x2, &y2);
  DeviceExtents(cr, x1, y1, x2, y2, *this);
}

// Must run before cairo_stroke, after the line width and other stroke settings are in place, since
// the extents depend on them.
void GpGraphics::DrawnStroke() {
  if (bitmap == nullptr) return;
  double x1, y1, x2, y2;
  cairo_stroke_extents(cr, &x1, &y1, &x2, &y2);
  DeviceExtents(cr, x1, y1, x2, y2, *this);
}

namespace DllExports {

namespace {

// The graphics takes its own reference to the surface, so callers may drop theirs. On a cairo
// error, delete runs the destructor, which releases both cr and target. width and height are later
// used by Clear and Drawn.
GpGraphics* MakeGraphics(cairo_surface_t* surface, int width, int height) {
  auto* graphics = new (std::nothrow) GpGraphics;
  if (graphics == nullptr) return nullptr;
  graphics->target = cairo_surface_reference(surface);
  graphics->cr = cairo_create(surface);
  graphics->width = width;
  graphics->height = height;
  cairo_matrix_init_identity(&graphics->world);
  if (cairo_status(graphics->cr) != CAIRO_STATUS_SUCCESS) {
    delete graphics;
    return nullptr;
  }
  return graphics;
}


// The device bounding box of a world rectangle, inside cairo's range.
gdip::Box WorldRectToDevice(const GpGraphics& graphics, double x, double y, double w, double h) {
  // For example, a world scale of 2 maps the rectangle (1, 1, 3, 2) to the box (2, 2, 8, 6).
  gdip::Box box = gdip::MapBox(graphics.world, x, y, x + w, y + h);
  return {gdip::ClampDevice(box.left), gdip::ClampDevice(box.top), gdip::ClampDevice(box.right),
          gdip::ClampDevice(box.bottom)};
}

}  // namespace

// The cairo surface wraps the window's pixels in place. pixels.owner is a reference that passes to
// the graphics on success and is released on every failure after pixels are obtained.
GpStatus GdipCreateFromHWND(HWND window, GpGraphics** graphics) {
  if (graphics == nullptr) return InvalidParameter;
  sim::WindowPixels pixels;
  if (window == nullptr || !sim::CurrentWindowSurfaceSource().pixels(window, pixels)) return InvalidParameter;
  if (pixels.pixels == nullptr || pixels.width <= 0 || pixels.height <= 0) {
    cairo_surface_destroy(pixels.owner);
    return InvalidParameter;
  }
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      static_cast<unsigned char*>(pixels.pixels), CAIRO_FORMAT_ARGB32, pixels.width, pixels.height, pixels.stride);
  GpGraphics* made = MakeGraphics(surface, pixels.width, pixels.height);
  // MakeGraphics holds its own reference, so the local one is released whether it succeeded or
  // not.
  cairo_surface_destroy(surface);
  if (made == nullptr) {
    cairo_surface_destroy(pixels.owner);
    return OutOfMemory;
  }
  // A size change gives the window a new surface while this graphics may still draw: the reference keeps
  // the old pixels until the graphics is deleted.
  made->windowSurface = pixels.owner;
  made->window = window;
  // A child window that moves later leaves these pixels where they are.
  made->windowPlace = pixels.place;
  *graphics = made;
  return Ok;
}

// Setting bitmap makes later drawing report its changed areas through Drawn.
GpStatus GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics) {
  if (image == nullptr || graphics == nullptr) return InvalidParameter;
  gdip::Bitmap* bitmap = gdip::AsBitmap(image);
  cairo_surface_t* surface = bitmap->DrawSurface();
  if (surface == nullptr) return OutOfMemory;
  GpGraphics* made = MakeGraphics(surface, bitmap->Width(), bitmap->Height());
  if (made == nullptr) return OutOfMemory;
  made->bitmap = bitmap;
  *graphics = made;
  return Ok;
}

// Flushing makes cairo's writes visible in the pixels. A window graphics then tells the source's
// changed callback about the window and the place recorded at creation.
GpStatus GdipFlush(GpGraphics* graphics, FlushIntention) {
  if (graphics == nullptr) return InvalidParameter;
  cairo_surface_flush(graphics->target);
  if (graphics->window != nullptr) {
    sim::WindowSurfaceSource source = sim::CurrentWindowSurfaceSource();
    if (source.changed != nullptr) source.changed(graphics->window, graphics->windowPlace);
  }
  return Ok;
}

GpStatus GdipDeleteGraphics(GpGraphics* graphics) {
  if (graphics == nullptr) return InvalidParameter;
  // Flushing first makes the window see the last drawing before the graphics goes away.
  GdipFlush(graphics, FlushIntentionFlush);
  delete graphics;
  return Ok;
}

// Every graphics reports 96 in both directions.
GpStatus GdipGetDpiX(GpGraphics* graphics, REAL* dpi) {
  if (graphics == nullptr || dpi == nullptr) return InvalidParameter;
  *dpi = 96.0f;
  return Ok;
}

GpStatus GdipGetDpiY(GpGraphics* graphics, REAL* dpi) { return GdipGetDpiX(graphics, dpi); }

GpStatus GdipSetSmoothingMode(GpGraphics* graphics, SmoothingMode mode) {
  // The range check relies on enum order: only values from Default through AntiAlias are accepted.
  if (graphics == nullptr || mode < SmoothingModeDefault || mode > SmoothingModeAntiAlias) return InvalidParameter;
  graphics->smoothing = mode;
  return Ok;
}

GpStatus GdipGetSmoothingMode(GpGraphics* graphics, SmoothingMode* mode) {
  if (graphics == nullptr || mode == nullptr) return InvalidParameter;
  *mode = graphics->smoothing;
  return Ok;
}

GpStatus GdipSetInterpolationMode(GpGraphics* graphics, InterpolationMode mode) {
  // Only values from Default through HighQualityBicubic in enum order are accepted.
  if (graphics == nullptr || mode < InterpolationModeDefault || mode > InterpolationModeHighQualityBicubic)
    return InvalidParameter;
  graphics->interpolation = mode;
  return Ok;
}

GpStatus GdipGetInterpolationMode(GpGraphics* graphics, InterpolationMode* mode) {
  if (graphics == nullptr || mode == nullptr) return InvalidParameter;
  *mode = graphics->interpolation;
  return Ok;
}

GpStatus GdipSetPixelOffsetMode(GpGraphics* graphics, PixelOffsetMode mode) {
  // Only values from Default through Half in enum order are accepted.
  if (graphics == nullptr || mode < PixelOffsetModeDefault || mode > PixelOffsetModeHalf) return InvalidParameter;
  graphics->pixelOffset = mode;
  return Ok;
}

GpStatus GdipGetPixelOffsetMode(GpGraphics* graphics, PixelOffsetMode* mode) {
  if (graphics == nullptr || mode == nullptr) return InvalidParameter;
  *mode = graphics->pixelOffset;
  return Ok;
}

GpStatus GdipSetCompositingMode(GpGraphics* graphics, CompositingMode mode) {
  if (graphics == nullptr || (mode != CompositingModeSourceOver && mode != CompositingModeSourceCopy))
    return InvalidParameter;
  graphics->compositing = mode;
  return Ok;
}

GpStatus GdipGetCompositingMode(GpGraphics* graphics, CompositingMode* mode) {
  if (graphics == nullptr || mode == nullptr) return InvalidParameter;
  *mode = graphics->compositing;
  return Ok;
}

GpStatus GdipResetWorldTransform(GpGraphics* graphics) {
  if (graphics == nullptr) return InvalidParameter;
  cairo_matrix_init_identity(&graphics->world);
  return Ok;
}

GpStatus GdipSetWorldTransform(GpGraphics* graphics, GpMatrix* matrix) {
  if (graphics == nullptr || matrix == nullptr) return InvalidParameter;
  cairo_matrix_t check = matrix->m;
  // Inverting a copy rejects singular matrices, such as scale (0, 1), without touching the input.
  if (cairo_matrix_invert(&check) != CAIRO_STATUS_SUCCESS) return InvalidParameter;
  graphics->world = matrix->m;
  return Ok;
}

GpStatus GdipGetWorldTransform(GpGraphics* graphics, GpMatrix* matrix) {
  if (graphics == nullptr || matrix == nullptr) return InvalidParameter;
  matrix->m = graphics->world;
  return Ok;
}

GpStatus GdipTranslateWorldTransform(GpGraphics* graphics, REAL dx, REAL dy, MatrixOrder order) {
  if (graphics == nullptr) return InvalidParameter;
  cairo_matrix_t op;
  cairo_matrix_init_translate(&op, dx, dy);
  gdip::MultiplyMatrix(graphics->world, op, order);
  return Ok;
}

GpStatus GdipScaleWorldTransform(GpGraphics* graphics, REAL sx, REAL sy, MatrixOrder order) {
  // A zero factor would make the world singular, so it is refused here, just as SetWorldTransform
  // refuses singular matrices.
  if (graphics == nullptr || sx == 0 || sy == 0) return InvalidParameter;
  cairo_matrix_t op;
  cairo_matrix_init_scale(&op, sx, sy);
  gdip::MultiplyMatrix(graphics->world, op, order);
  return Ok;
}

// A negative size is normalised first: x = 10 with width -4 becomes x = 6 with width 4. A rotated
// world stores the device bounding box of the rectangle. Intersect with no clip yet behaves like
// Replace.
GpStatus GdipSetClipRect(GpGraphics* graphics, REAL x, REAL y, REAL width, REAL height, CombineMode mode) {
  if (graphics == nullptr) return InvalidParameter;
  if (mode != CombineModeReplace && mode != CombineModeIntersect) return NotImplemented;
  if (width < 0) {
    x += width;
    width = -width;
  }
  if (height < 0) {
    y += height;
    height = -height;
  }
  gdip::Box box = WorldRectToDevice(*graphics, x, y, width, height);
  double left = box.left, top = box.top, right = box.right, bottom = box.bottom;
  if (mode == CombineModeIntersect && graphics->clipped) {
    left = std::max(left, graphics->clipLeft);
    top = std::max(top, graphics->clipTop);
    right = std::min(right, graphics->clipRight);
    bottom = std::min(bottom, graphics->clipBottom);
  }
  graphics->clipped = true;
  graphics->clipLeft = left;
  graphics->clipTop = top;
  // An empty intersection collapses to zero size and clips everything. For example, an old clip
  // spanning 0 to 100 and a new one spanning 150 to 200 give left 150 and right 150.
  graphics->clipRight = std::max(left, right);
  graphics->clipBottom = std::max(top, bottom);
  graphics->ApplyClip();
  return Ok;
}

GpStatus GdipSetClipRectI(GpGraphics* graphics, INT x, INT y, INT width, INT height, CombineMode mode) {
  return GdipSetClipRect(graphics, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width),
                         static_cast<REAL>(height), mode);
}

GpStatus GdipResetClip(GpGraphics* graphics) {
  if (graphics == nullptr) return InvalidParameter;
  graphics->clipped = false;
  graphics->ApplyClip();
  return Ok;
}

GpStatus GdipGetClipBounds(GpGraphics* graphics, GpRectF* bounds) {
  if (graphics == nullptr || bounds == nullptr) return InvalidParameter;
  // Without a clip, the bounds span the whole device limit.
  double left = graphics->clipped ? graphics->clipLeft : -4194304.0;
  double top = graphics->clipped ? graphics->clipTop : -4194304.0;
  double right = graphics->clipped ? graphics->clipRight : 4194304.0;
  double bottom = graphics->clipped ? graphics->clipBottom : 4194304.0;
  // Only the world translation is subtracted, so the bounds are in world units only when the world
  // is a pure translation. A clip left of 50 under x0 = 20 gives 30.
  left -= graphics->world.x0;
  right -= graphics->world.x0;
  top -= graphics->world.y0;
  bottom -= graphics->world.y0;
  *bounds = {static_cast<REAL>(left), static_cast<REAL>(top), static_cast<REAL>(right - left),
             static_cast<REAL>(bottom - top)};
  return Ok;
}

GpStatus GdipGraphicsClear(GpGraphics* graphics, ARGB color) {
  if (graphics == nullptr) return InvalidParameter;
  // Identity and SOURCE make Clear replace pixels, alpha included, regardless of the world
  // transform, while still respecting the clip. The operator stays SOURCE until the next Prepare
  // call.
  cairo_identity_matrix(graphics->cr);
  cairo_set_operator(graphics->cr, CAIRO_OPERATOR_SOURCE);
  gdip::SetColorSource(graphics->cr, color);
  cairo_paint(graphics->cr);
  // The whole surface is reported as drawn, even when a clip limits the paint.
  graphics->Drawn(0, 0, graphics->width, graphics->height);
  return Ok;
}

}  // namespace DllExports
}  // namespace Gdiplus
