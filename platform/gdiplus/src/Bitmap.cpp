/*
 * Keeps a bitmap's pixels in one memory block and, where cairo draws on it, in a cairo image
 * surface, and keeps the two in step. For 32bppARGB the memory holds non-premultiplied words while
 * cairo needs premultiplied ones, so a separate surface is made on demand. DrawSurface and
 * RefreshSurface copy memory into that surface premultiplied, SurfaceDrawn records what cairo
 * changed, and Data copies that area back before memory is read. For the other formats the surface
 * and the memory share the same bytes, so flush and mark-dirty calls keep them in step.
 * surfaceCurrent_ tells whether the surface matches memory; drawn_ tells whether memory lags the
 * surface.
 */
#include <cstring>
#include <new>

#include "Objects.h"

namespace gdip {

// An overlap that Empty() reports is replaced by the default rectangle, so every empty result is
// the same value; e.g. {0,0,10,10} with {20,0,30,10} gives left 20 past right 10 and returns
// PixelRect{}.
PixelRect PixelRect::Intersect(const PixelRect& other) const {
  PixelRect r{std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
              std::min(bottom, other.bottom)};
  return r.Empty() ? PixelRect{} : r;
}

// Bounding box of both, not an exact union; an empty side is skipped so its coordinates never
// stretch the box.
PixelRect PixelRect::Union(const PixelRect& other) const {
  if (Empty()) return other;
  if (other.Empty()) return *this;
  return {std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
          std::max(bottom, other.bottom)};
}

// Each colour channel is scaled by alpha/255 with rounding to nearest; e.g. channel 200 at alpha
// 128 gives (25600 + 127) / 255 = 100. Opaque words pass unchanged and fully transparent ones
// become 0 in every channel.
uint32_t Premultiply(uint32_t argb) {
  uint32_t a = argb >> 24;
  if (a == 255) return argb;
  if (a == 0) return 0;
  auto channel = [a](uint32_t c) { return (c * a + 127) / 255; };
  return (a << 24) | (channel((argb >> 16) & 0xFF) << 16) | (channel((argb >> 8) & 0xFF) << 8) | channel(argb & 0xFF);
}

// The rounded inverse, clamped at 255 for a channel larger than its alpha; e.g. 100 at alpha 128
// gives (25500 + 64) / 128 = 199. A round trip of 200 thus yields 199, which is why Data only
// writes back pixels whose premultiplied form changed.
uint32_t Unpremultiply(uint32_t pargb) {
  uint32_t a = pargb >> 24;
  if (a == 255) return pargb;
  if (a == 0) return 0;
  auto channel = [a](uint32_t c) {
    uint32_t v = (c * 255 + a / 2) / a;
    return v > 255 ? 255u : v;
  };
  return (a << 24) | (channel((pargb >> 16) & 0xFF) << 16) | (channel((pargb >> 8) & 0xFF) << 8) |
         channel(pargb & 0xFF);
}

bool IsServedFormat(PixelFormat format) {
  return format == PixelFormat32bppARGB || format == PixelFormat32bppPARGB || format == PixelFormat32bppRGB;
}

// External memory is used as given; for ARGB no surface is made yet (DrawSurface makes it), other
// formats wrap the memory. Owned ARGB memory is zeroed with stride width * 4; other formats let
// cairo allocate and use its buffer. Any failure returns nullptr and the unique_ptr deletes the
// partial bitmap.
Bitmap* Bitmap::Make(int width, int height, PixelFormat format, int stride, BYTE* external) {
  std::unique_ptr<Bitmap> bitmap(new (std::nothrow) Bitmap);
  if (!bitmap) return nullptr;
  bitmap->width_ = width;
  bitmap->height_ = height;
  bitmap->format_ = format;
  if (external != nullptr) {
    bitmap->data_ = external;
    bitmap->stride_ = stride;
    bitmap->external_ = true;
    if (format != PixelFormat32bppARGB) {
      cairo_format_t kind = format == PixelFormat32bppRGB ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
      bitmap->surface_ = cairo_image_surface_create_for_data(external, kind, width, height, stride);
    }
  } else if (format == PixelFormat32bppARGB) {
    // Computed in size_t so a large width * height * 4 does not overflow int.
    size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    bitmap->owned_.reset(static_cast<BYTE*>(std::calloc(bytes, 1)));
    if (!bitmap->owned_) return nullptr;
    bitmap->data_ = bitmap->owned_.get();
    bitmap->stride_ = width * 4;
  } else {
    cairo_format_t kind = format == PixelFormat32bppRGB ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
    bitmap->surface_ = cairo_image_surface_create(kind, width, height);
    if (cairo_surface_status(bitmap->surface_) == CAIRO_STATUS_SUCCESS) {
      bitmap->data_ = cairo_image_surface_get_data(bitmap->surface_);
      bitmap->stride_ = cairo_image_surface_get_stride(bitmap->surface_);
    }
  }
  // cairo reports creation failure through the surface's status, not a null pointer, so this check
  // covers both branches that make a surface.
  if (bitmap->surface_ != nullptr && cairo_surface_status(bitmap->surface_) != CAIRO_STATUS_SUCCESS) return nullptr;
  // Shared-memory surfaces already match memory; an ARGB bitmap stays not current until
  // DrawSurface copies into its surface.
  if (bitmap->format_ != PixelFormat32bppARGB) bitmap->surfaceCurrent_ = true;
  return bitmap.release();
}

Bitmap::~Bitmap() {
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
}

// Pending cairo drawing must reach memory before it is handed out: a flush for shared formats, a
// copy-back of drawn_ for ARGB.
BYTE* Bitmap::Data() {
  if (format_ != PixelFormat32bppARGB) {
    cairo_surface_flush(surface_);
    return data_;
  }
  if (!drawn_.Empty()) {
    cairo_surface_flush(surface_);
    const BYTE* source = cairo_image_surface_get_data(surface_);
    int sourceStride = cairo_image_surface_get_stride(surface_);
    for (int y = drawn_.top; y < drawn_.bottom; ++y) {
      const uint32_t* from = reinterpret_cast<const uint32_t*>(source + y * sourceStride);
      uint32_t* to = reinterpret_cast<uint32_t*>(data_ + static_cast<ptrdiff_t>(y) * stride_);
      // A pixel whose premultiplied form drawing left as it was keeps its exact non-premultiplied value.
      for (int x = drawn_.left; x < drawn_.right; ++x)
        if (from[x] != Premultiply(to[x])) to[x] = Unpremultiply(from[x]);
    }
    // Cleared so the next call copies nothing and SourceSurface can see that no drawing is
    // pending.
    drawn_ = {};
  }
  return data_;
}

// Reports that the caller wrote memory inside area; the area is clipped to the bitmap first.
void Bitmap::DataChanged(const PixelRect& area) {
  PixelRect changed = area.Intersect(Bounds());
  if (changed.Empty()) return;
  if (format_ != PixelFormat32bppARGB) {
    cairo_surface_mark_dirty_rectangle(surface_, changed.left, changed.top, changed.right - changed.left,
                                       changed.bottom - changed.top);
    return;
  }
  // A surface that is not current is copied whole later by DrawSurface, so only a current one is
  // patched here.
  if (surfaceCurrent_) RefreshSurface(changed);
}

// The flush before and the dirty mark after are what cairo requires around direct writes to a
// surface's data.
void Bitmap::RefreshSurface(const PixelRect& area) {
  cairo_surface_flush(surface_);
  BYTE* target = cairo_image_surface_get_data(surface_);
  int targetStride = cairo_image_surface_get_stride(surface_);
  for (int y = area.top; y < area.bottom; ++y) {
    const uint32_t* from = reinterpret_cast<const uint32_t*>(data_ + static_cast<ptrdiff_t>(y) * stride_);
    uint32_t* to = reinterpret_cast<uint32_t*>(target + y * targetStride);
    for (int x = area.left; x < area.right; ++x) to[x] = Premultiply(from[x]);
  }
  cairo_surface_mark_dirty_rectangle(surface_, area.left, area.top, area.right - area.left, area.bottom - area.top);
}

ARGB Bitmap::ReadPixel(int x, int y) {
  // Going through Data makes drawing not yet copied back visible to the read.
  const BYTE* data = Data();
  uint32_t word = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride_)[x];
  if (format_ == PixelFormat32bppPARGB) return Unpremultiply(word);
  // RGB words read as opaque whatever their top byte holds.
  if (format_ == PixelFormat32bppRGB) return word | 0xFF000000u;
  return word;
}

void Bitmap::WritePixel(int x, int y, ARGB color) {
  // Data runs first so a later copy-back of drawn_ cannot overwrite the pixel written here with
  // the surface's older value.
  BYTE* data = Data();
  uint32_t& word = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride_)[x];
  if (format_ == PixelFormat32bppPARGB)
    word = Premultiply(color);
  else if (format_ == PixelFormat32bppRGB)
    word = color | 0xFF000000u;
  else
    word = color;
  DataChanged({x, y, x + 1, y + 1});
}

// Returns nullptr only if the ARGB surface cannot be created; the new surface is filled from
// memory before use.
cairo_surface_t* Bitmap::DrawSurface() {
  if (format_ != PixelFormat32bppARGB) return surface_;
  if (surface_ == nullptr) {
    cairo_surface_t* made = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
    if (cairo_surface_status(made) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(made);
      return nullptr;
    }
    surface_ = made;
    surfaceCurrent_ = false;
  }
  if (!surfaceCurrent_) {
    RefreshSurface(Bounds());
    surfaceCurrent_ = true;
  }
  return surface_;
}

// Drawn areas accumulate as a bounding box until Data copies them back; shared formats need no
// record.
void Bitmap::SurfaceDrawn(const PixelRect& area) {
  if (format_ == PixelFormat32bppARGB) drawn_ = drawn_.Union(area.Intersect(Bounds()));
}

cairo_surface_t* Bitmap::SourceSurface() {
  // The caller may have written its own memory since the copy was made; nothing tells the layer, so the
  // copy is renewed unless drawing is pending on it.
  if (external_ && format_ == PixelFormat32bppARGB && drawn_.Empty()) surfaceCurrent_ = false;
  cairo_surface_t* surface = DrawSurface();
  // Flushing finishes pending drawing before the surface is read as a source.
  if (surface != nullptr) cairo_surface_flush(surface);
  return surface;
}

// Returns a new surface owned by the caller, sized to area, whose origin shows the area's top-left
// pixel; e.g. area {2,3,6,7} gives a 4 by 4 copy whose (0,0) is pixel (2,3).
cairo_surface_t* CopySurfaceArea(Bitmap& bitmap, const PixelRect& area) {
  cairo_surface_t* source = bitmap.SourceSurface();
  if (source == nullptr) return nullptr;
  cairo_surface_t* copy =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, area.right - area.left, area.bottom - area.top);
  cairo_t* cr = cairo_create(copy);  // in error when the copy is
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr);
    cairo_surface_destroy(copy);
    return nullptr;
  }
  // SOURCE replaces rather than blends, so transparent and partly transparent pixels are copied
  // exactly.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, source, -area.left, -area.top);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(copy);
  return copy;
}

}  // namespace gdip
