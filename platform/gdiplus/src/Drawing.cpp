// Pens, brushes, paths, matrices, regions and the drawing calls.
#include <algorithm>
#include <cmath>
#include <new>

#include "Objects.h"

namespace Gdiplus::DllExports {

namespace {

// Outlines are never thinner than one device pixel, as on the platform.
void SetPen(GpGraphics& graphics, const GpPen& pen) {
  const cairo_matrix_t& w = graphics.world;
  // The square root of the determinant is the world transform's device pixels per unit; e.g. scale
  // 2 with pen width 0.25 gives 0.5 pixels, so the width becomes 0.5 units, one pixel. A
  // zero-width pen becomes one pixel too; a degenerate transform (scale 0) keeps the width.
  double scale = std::sqrt(std::fabs(w.xx * w.yy - w.xy * w.yx));
  double width = pen.width;
  if (scale > 0 && width * scale < 1) width = 1 / scale;
  cairo_set_line_width(graphics.cr, width);
  cairo_set_line_cap(graphics.cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(graphics.cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(graphics.cr, 10.0);
  gdip::SetColorSource(graphics.cr, pen.color);
}

void Stroke(GpGraphics& graphics) {
  // GpGraphics is told before cairo_stroke, which clears the current path.
  graphics.DrawnStroke();
  cairo_stroke(graphics.cr);
}

void Fill(GpGraphics& graphics) {
  // GpGraphics is told before cairo_fill, which clears the current path.
  graphics.DrawnFill();
  cairo_fill(graphics.cr);
}

// Edges beyond cairo's range are pulled in, so a huge rectangle still covers what it covers on screen.
void AddRect(cairo_t* cr, double x, double y, double width, double height) {
  double left = gdip::ClampDevice(x), top = gdip::ClampDevice(y);
  // Width and height come from the clamped edges, so a clamped left edge does not shift the right
  // one.
  cairo_rectangle(cr, left, top, gdip::ClampDevice(x + width) - left, gdip::ClampDevice(y + height) - top);
}

// Each figure becomes one cairo subpath; empty figures are skipped and a one-point figure adds
// only a move.
void AddPath(cairo_t* cr, const GpPath& path) {
  for (const GpPath::Figure& figure : path.figures) {
    if (figure.points.empty()) continue;
    cairo_move_to(cr, figure.points[0].X, figure.points[0].Y);
    for (size_t i = 1; i < figure.points.size(); ++i) cairo_line_to(cr, figure.points[i].X, figure.points[i].Y);
    if (figure.closed) cairo_close_path(cr);
  }
}

GpPath::Figure& OpenFigure(GpPath& path) {
  // A new figure starts after StartPathFigure or a close, or when the last figure is closed;
  // otherwise points extend the last figure.
  if (path.startNew || path.figures.empty() || path.figures.back().closed) {
    path.figures.emplace_back();
    path.startNew = false;
  }
  return path.figures.back();
}

void AppendPoint(GpPath::Figure& figure, PointF point) {
  // A point equal to the figure's last is dropped, so AddPathLine(0,0,5,5) then (5,5,9,0) gives
  // three points, not four.
  if (!figure.points.empty() && figure.points.back().X == point.X && figure.points.back().Y == point.Y) return;
  figure.points.push_back(point);
}


}  // namespace

GpStatus GdipCreatePen1(ARGB color, REAL width, GpUnit, GpPen** pen) {
  // The negated test rejects NaN as well as negative widths; zero is allowed and SetPen widens it
  // to one pixel. The unit is ignored.
  if (pen == nullptr || !(width >= 0)) return InvalidParameter;
  auto* made = new (std::nothrow) GpPen{color, width};
  if (made == nullptr) return OutOfMemory;
  *pen = made;
  return Ok;
}

GpStatus GdipDeletePen(GpPen* pen) {
  if (pen == nullptr) return InvalidParameter;
  delete pen;
  return Ok;
}

GpStatus GdipCreateSolidFill(ARGB color, GpSolidFill** brush) {
  if (brush == nullptr) return InvalidParameter;
  auto* made = new (std::nothrow) gdip::SolidFill(color);
  if (made == nullptr) return OutOfMemory;
  *brush = made;
  return Ok;
}

GpStatus GdipCreateTextureIA(GpImage* image, GpImageAttributes*, REAL x, REAL y, REAL width, REAL height,
                             GpTexture** texture) {
  if (image == nullptr || texture == nullptr) return InvalidParameter;
  // The texture area is truncated to whole pixels and must lie wholly inside the bitmap; e.g. x
  // 1.7 and width 2.6 give left 1 and right 4.
  gdip::Bitmap& bitmap = *gdip::AsBitmap(image);
  gdip::PixelRect area{static_cast<int>(x), static_cast<int>(y), static_cast<int>(x + width),
                       static_cast<int>(y + height)};
  gdip::PixelRect inside = area.Intersect(bitmap.Bounds());
  if (area.Empty() || inside.left != area.left || inside.top != area.top || inside.right != area.right ||
      inside.bottom != area.bottom)
    return InvalidParameter;
  // The texture gets its own copy of the area, so later drawing into the bitmap does not reach it.
  cairo_surface_t* copy = gdip::CopySurfaceArea(bitmap, area);
  if (copy == nullptr) return OutOfMemory;
  auto* made = new (std::nothrow) gdip::Texture(copy);
  if (made == nullptr) {
    // Without a texture to hold it, the copy is destroyed here.
    cairo_surface_destroy(copy);
    return OutOfMemory;
  }
  *texture = made;
  return Ok;
}

GpStatus GdipDeleteBrush(GpBrush* brush) {
  if (brush == nullptr) return InvalidParameter;
  delete brush;
  return Ok;
}

GpStatus GdipCreatePath(GpFillMode mode, GpPath** path) {
  // Only the alternate and winding modes are accepted.
  if (path == nullptr || (mode != FillModeAlternate && mode != FillModeWinding)) return InvalidParameter;
  auto* made = new (std::nothrow) GpPath;
  if (made == nullptr) return OutOfMemory;
  made->fillMode = mode;
  *path = made;
  return Ok;
}

GpStatus GdipDeletePath(GpPath* path) {
  if (path == nullptr) return InvalidParameter;
  delete path;
  return Ok;
}

GpStatus GdipClonePath(GpPath* path, GpPath** clone) {
  if (path == nullptr || clone == nullptr) return InvalidParameter;
  // The copy takes the figures and the startNew flag, so a clone continues figures as the original
  // would.
  auto* made = new (std::nothrow) GpPath(*path);
  if (made == nullptr) return OutOfMemory;
  *clone = made;
  return Ok;
}

GpStatus GdipStartPathFigure(GpPath* path) {
  if (path == nullptr) return InvalidParameter;
  // Only marks the next point to open a new figure; the current one stays open.
  path->startNew = true;
  return Ok;
}

GpStatus GdipClosePathFigure(GpPath* path) {
  if (path == nullptr) return InvalidParameter;
  // Closes the last figure if there is one and forces the next point into a new figure.
  if (!path->figures.empty()) path->figures.back().closed = true;
  path->startNew = true;
  return Ok;
}

GpStatus GdipAddPathLine(GpPath* path, REAL x1, REAL y1, REAL x2, REAL y2) {
  if (path == nullptr) return InvalidParameter;
  GpPath::Figure& figure = OpenFigure(*path);
  // The start point is merged with the figure's last point, the end point is always appended, so a
  // zero-length line still adds a point.
  AppendPoint(figure, {x1, y1});
  figure.points.push_back({x2, y2});
  return Ok;
}

GpStatus GdipAddPathLine2(GpPath* path, const GpPointF* points, INT count) {
  // One point is enough: it is added unless it repeats the figure's last point.
  if (path == nullptr || points == nullptr || count < 1) return InvalidParameter;
  GpPath::Figure& figure = OpenFigure(*path);
  AppendPoint(figure, points[0]);
  figure.points.insert(figure.points.end(), points + 1, points + count);
  return Ok;
}

GpStatus GdipAddPathPolygon(GpPath* path, const GpPointF* points, INT count) {
  // A polygon is always its own closed figure, even inside an open one, and keeps repeated points.
  if (path == nullptr || points == nullptr || count < 3) return InvalidParameter;
  GpPath::Figure figure;
  figure.points.assign(points, points + count);
  figure.closed = true;
  path->figures.push_back(std::move(figure));
  path->startNew = true;
  return Ok;
}

GpStatus GdipGetPointCount(GpPath* path, INT* count) {
  if (path == nullptr || count == nullptr) return InvalidParameter;
  size_t total = 0;
  for (const GpPath::Figure& figure : path->figures) total += figure.points.size();
  *count = static_cast<INT>(total);
  return Ok;
}

// A null matrix is taken as identity. Points pass through double and back to REAL.
GpStatus GdipTransformPath(GpPath* path, GpMatrix* matrix) {
  if (path == nullptr) return InvalidParameter;
  if (matrix == nullptr) return Ok;
  for (GpPath::Figure& figure : path->figures)
    for (PointF& point : figure.points) {
      double x = point.X, y = point.Y;
      cairo_matrix_transform_point(&matrix->m, &x, &y);
      point = {static_cast<REAL>(x), static_cast<REAL>(y)};
    }
  return Ok;
}

// Identity matrix.
GpStatus GdipCreateMatrix(GpMatrix** matrix) { return GdipCreateMatrix2(1, 0, 0, 1, 0, 0, matrix); }

GpStatus GdipCreateMatrix2(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy, GpMatrix** matrix) {
  if (matrix == nullptr) return InvalidParameter;
  auto* made = new (std::nothrow) GpMatrix;
  if (made == nullptr) return OutOfMemory;
  // The platform's row-vector form (x' = x m11 + y m21 + dx) is cairo's xx = m11, yx = m12, xy = m21.
  cairo_matrix_init(&made->m, m11, m12, m21, m22, dx, dy);
  *matrix = made;
  return Ok;
}

GpStatus GdipDeleteMatrix(GpMatrix* matrix) {
  if (matrix == nullptr) return InvalidParameter;
  delete matrix;
  return Ok;
}

GpStatus GdipScaleMatrix(GpMatrix* matrix, REAL sx, REAL sy, MatrixOrder order) {
  if (matrix == nullptr) return InvalidParameter;
  cairo_matrix_t op;
  cairo_matrix_init_scale(&op, sx, sy);
  // MultiplyMatrix applies op before or after the existing transform according to order.
  gdip::MultiplyMatrix(matrix->m, op, order);
  return Ok;
}

GpStatus GdipTranslateMatrix(GpMatrix* matrix, REAL dx, REAL dy, MatrixOrder order) {
  if (matrix == nullptr) return InvalidParameter;
  cairo_matrix_t op;
  cairo_matrix_init_translate(&op, dx, dy);
  gdip::MultiplyMatrix(matrix->m, op, order);
  return Ok;
}

GpStatus GdipGetMatrixElements(const GpMatrix* matrix, REAL* elements) {
  if (matrix == nullptr || elements == nullptr) return InvalidParameter;
  const cairo_matrix_t& m = matrix->m;
  // Elements come out in CreateMatrix2's argument order (m11, m12, m21, m22, dx, dy), so they
  // round-trip.
  const double values[6] = {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
  for (int i = 0; i < 6; ++i) elements[i] = static_cast<REAL>(values[i]);
  return Ok;
}

GpStatus GdipCreateRegion(GpRegion** region) {
  if (region == nullptr) return InvalidParameter;
  auto* made = new (std::nothrow) GpRegion;
  if (made == nullptr) return OutOfMemory;
  // A default region is infinite and holds no rectangles.
  made->infinite = true;
  *region = made;
  return Ok;
}

GpStatus GdipCreateRegionRect(const GpRectF* rect, GpRegion** region) {
  if (rect == nullptr || region == nullptr) return InvalidParameter;
  auto* made = new (std::nothrow) GpRegion;
  if (made == nullptr) return OutOfMemory;
  // A zero, negative or NaN size leaves the region empty.
  if (rect->Width > 0 && rect->Height > 0) made->rects.push_back(*rect);
  *region = made;
  return Ok;
}

GpStatus GdipDeleteRegion(GpRegion* region) {
  if (region == nullptr) return InvalidParameter;
  delete region;
  return Ok;
}

GpStatus GdipGetRegionBounds(GpRegion* region, GpGraphics* graphics, GpRectF* bounds) {
  if (region == nullptr || graphics == nullptr || bounds == nullptr) return InvalidParameter;
  // An infinite region reports a fixed square of side 8388608 centred on the origin; the graphics
  // argument is only null-checked.
  if (region->infinite) {
    *bounds = {-4194304.0f, -4194304.0f, 8388608.0f, 8388608.0f};
    return Ok;
  }
  if (region->rects.empty()) {
    *bounds = {0, 0, 0, 0};
    return Ok;
  }
  // Otherwise the bounds are the box around every rectangle.
  float left = HUGE_VALF, top = HUGE_VALF, right = -HUGE_VALF, bottom = -HUGE_VALF;
  for (const RectF& r : region->rects) {
    left = std::min(left, r.X);
    top = std::min(top, r.Y);
    right = std::max(right, r.X + r.Width);
    bottom = std::max(bottom, r.Y + r.Height);
  }
  *bounds = {left, top, right - left, bottom - top};
  return Ok;
}

GpStatus GdipIsEmptyRegion(GpRegion* region, GpGraphics* graphics, BOOL* empty) {
  if (region == nullptr || graphics == nullptr || empty == nullptr) return InvalidParameter;
  *empty = !region->infinite && region->rects.empty();
  return Ok;
}

GpStatus GdipDrawLine(GpGraphics* graphics, GpPen* pen, REAL x1, REAL y1, REAL x2, REAL y2) {
  if (graphics == nullptr || pen == nullptr) return InvalidParameter;
  // Each drawing call follows one order: prepare the graphics, build the path, set the source,
  // then stroke or fill.
  graphics->PrepareGeometry();
  cairo_move_to(graphics->cr, x1, y1);
  cairo_line_to(graphics->cr, x2, y2);
  SetPen(*graphics, *pen);
  Stroke(*graphics);
  return Ok;
}

GpStatus GdipDrawLineI(GpGraphics* graphics, GpPen* pen, INT x1, INT y1, INT x2, INT y2) {
  return GdipDrawLine(graphics, pen, static_cast<REAL>(x1), static_cast<REAL>(y1), static_cast<REAL>(x2),
                      static_cast<REAL>(y2));
}

GpStatus GdipDrawRectangle(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height) {
  // Negative sizes are rejected; a zero size is still stroked as a degenerate rectangle.
  if (graphics == nullptr || pen == nullptr || width < 0 || height < 0) return InvalidParameter;
  graphics->PrepareGeometry();
  AddRect(graphics->cr, x, y, width, height);
  SetPen(*graphics, *pen);
  Stroke(*graphics);
  return Ok;
}

GpStatus GdipDrawRectangleI(GpGraphics* graphics, GpPen* pen, INT x, INT y, INT width, INT height) {
  return GdipDrawRectangle(graphics, pen, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width),
                           static_cast<REAL>(height));
}

GpStatus GdipFillRectangle(GpGraphics* graphics, GpBrush* brush, REAL x, REAL y, REAL width, REAL height) {
  if (graphics == nullptr || brush == nullptr) return InvalidParameter;
  // Unlike DrawRectangle, a zero, negative or NaN size draws nothing yet returns Ok.
  if (!(width > 0) || !(height > 0)) return Ok;
  graphics->PrepareGeometry();
  AddRect(graphics->cr, x, y, width, height);
  gdip::SetBrushSource(graphics->cr, brush, gdip::CentreShift(*graphics));
  Fill(*graphics);
  return Ok;
}

GpStatus GdipFillRectangleI(GpGraphics* graphics, GpBrush* brush, INT x, INT y, INT width, INT height) {
  return GdipFillRectangle(graphics, brush, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width),
                           static_cast<REAL>(height));
}

GpStatus GdipDrawPath(GpGraphics* graphics, GpPen* pen, GpPath* path) {
  if (graphics == nullptr || pen == nullptr || path == nullptr) return InvalidParameter;
  graphics->PrepareGeometry();
  AddPath(graphics->cr, *path);
  SetPen(*graphics, *pen);
  Stroke(*graphics);
  return Ok;
}

GpStatus GdipFillPath(GpGraphics* graphics, GpBrush* brush, GpPath* path) {
  if (graphics == nullptr || brush == nullptr || path == nullptr) return InvalidParameter;
  graphics->PrepareGeometry();
  AddPath(graphics->cr, *path);
  cairo_set_fill_rule(graphics->cr,
                      path->fillMode == FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  gdip::SetBrushSource(graphics->cr, brush, gdip::CentreShift(*graphics));
  Fill(*graphics);
  // The rule is set for this fill only and put back to winding, the rule the other fills draw
  // with.
  cairo_set_fill_rule(graphics->cr, CAIRO_FILL_RULE_WINDING);
  return Ok;
}

GpStatus GdipDrawImageRectRect(GpGraphics* graphics, GpImage* image, REAL dstx, REAL dsty, REAL dstwidth,
                               REAL dstheight, REAL srcx, REAL srcy, REAL srcwidth, REAL srcheight, GpUnit srcUnit,
                               const GpImageAttributes*, DrawImageAbort, VOID*) {
  if (graphics == nullptr || image == nullptr || srcUnit != UnitPixel) return InvalidParameter;
  // Zero sizes draw nothing; negative sizes pass into the mapping below.
  if (dstwidth == 0 || dstheight == 0 || srcwidth == 0 || srcheight == 0) return Ok;
  cairo_surface_t* source = gdip::AsBitmap(image)->SourceSurface();
  if (source == nullptr) return OutOfMemory;
  cairo_t* cr = graphics->cr;
  graphics->PrepareImage();
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source);
  // Each destination point maps linearly onto the source rectangle; outside the image is transparent.
  // Nearest filtering takes for a destination pixel the source pixel under its top-left corner (a hair
  // inside it), so pixel d of the destination shows source pixel floor(d * source / destination).
  cairo_filter_t filter = graphics->Filter();
  double corner = filter == CAIRO_FILTER_NEAREST ? 0.5 : 0.0;
  double inside = filter == CAIRO_FILTER_NEAREST ? 1.0 / 256 : 0.0;
  cairo_matrix_t map;
  // The pattern point for user point u is srcx + inside + (u - dstx - corner) * srcwidth /
  // dstwidth; e.g. source width 10 into 4 maps destination pixel 1 to 2.5 plus a hair, source
  // pixel 2, and pixel 3 to 7.5 plus a hair, source pixel 7.
  cairo_matrix_init_translate(&map, srcx + inside, srcy + inside);
  cairo_matrix_scale(&map, srcwidth / dstwidth, srcheight / dstheight);
  cairo_matrix_translate(&map, -dstx - corner, -dsty - corner);
  cairo_pattern_set_matrix(pattern, &map);
  cairo_pattern_set_filter(pattern, filter);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE);
  cairo_set_source(cr, pattern);
  // cairo_set_source keeps its own reference, so the pattern can be released here.
  cairo_pattern_destroy(pattern);
  AddRect(cr, dstx, dsty, dstwidth, dstheight);
  Fill(*graphics);
  return Ok;
}

GpStatus GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width, INT height) {
  if (image == nullptr) return InvalidParameter;
  gdip::Bitmap& bitmap = *gdip::AsBitmap(image);
  // The whole bitmap is scaled into the destination rectangle.
  return GdipDrawImageRectRect(graphics, image, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width),
                               static_cast<REAL>(height), 0, 0, static_cast<REAL>(bitmap.Width()),
                               static_cast<REAL>(bitmap.Height()), UnitPixel, nullptr, nullptr, nullptr);
}

GpStatus GdipDrawImageI(GpGraphics* graphics, GpImage* image, INT x, INT y) {
  if (image == nullptr) return InvalidParameter;
  gdip::Bitmap& bitmap = *gdip::AsBitmap(image);
  // The whole bitmap at its own size.
  return GdipDrawImageRectI(graphics, image, x, y, bitmap.Width(), bitmap.Height());
}

GpStatus GdipDrawImagePointRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT srcx, INT srcy, INT srcwidth,
                                 INT srcheight, GpUnit srcUnit) {
  // The source area is drawn unscaled at (x, y).
  return GdipDrawImageRectRect(graphics, image, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(srcwidth),
                               static_cast<REAL>(srcheight), static_cast<REAL>(srcx), static_cast<REAL>(srcy),
                               static_cast<REAL>(srcwidth), static_cast<REAL>(srcheight), srcUnit, nullptr, nullptr,
                               nullptr);
}

GpStatus GdipDrawCachedBitmap(GpGraphics* graphics, GpCachedBitmap* cached, INT x, INT y) {
  if (graphics == nullptr || cached == nullptr) return InvalidParameter;
  cairo_t* cr = graphics->cr;
  // Only the world translation applies, rounded to whole pixels; e.g. x0 2.6 with x 10 puts the
  // image at column 13. Identity matrix, no antialiasing and nearest filtering give a
  // pixel-for-pixel copy.
  double left = x + std::round(graphics->world.x0);
  double top = y + std::round(graphics->world.y0);
  cairo_identity_matrix(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_operator(cr,
                     graphics->compositing == CompositingModeSourceCopy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
  cairo_new_path(cr);
  cairo_set_source_surface(cr, cached->surface, left, top);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_rectangle(cr, gdip::ClampDevice(left), gdip::ClampDevice(top), cairo_image_surface_get_width(cached->surface),
                  cairo_image_surface_get_height(cached->surface));
  Fill(*graphics);
  return Ok;
}

}  // namespace Gdiplus::DllExports
