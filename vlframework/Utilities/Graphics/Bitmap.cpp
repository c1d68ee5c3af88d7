/*
 * Loads, cuts, copies, colours and fills images through the flat GDI+ API, and locks their pixels
 * for reading. A loaded root owns its decoded GpBitmap and a counted handle, and Load enters it in
 * the shared cache under its key. Sub-bitmaps hold no image: they keep a region offset into the
 * root and a reference to that root, and lookups of the image or handle walk to it. Filled bitmaps
 * also own the pixel memory their image is built on. LBitmapData locks a root's pixels for as long
 * as it lives.
 */
#include "Utilities/Graphics/Bitmap.h"

#include <shlwapi.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cmath>
#include <new>

#include "Utilities/Exception.h"
#include "Utilities/Graphics/BitmapCache.h"
#include "Utilities/ResourceModule.h"

namespace VL {

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace {

constexpr std::string_view kSource = "Utilities\\Graphics\\Bitmap";
constexpr ThrowSite kApplyColorizerSite{"VL::LBitmap::ApplyColorizer", kSource, 367};
constexpr ThrowSite kMaskSite{"VL::LBitmap::ApplyColorizer", kSource, 433};
constexpr ThrowSite kColorizedSizeSite{"VL::LBitmap::CreateColorizedBitmap", kSource, 291};
constexpr ThrowSite kFilledSizeSite{"VL::LBitmap::CreateFilledBitmap", kSource, 320};
constexpr ThrowSite kGradientSite{"VL::LBitmap::CreateGradientFilledBitmap", kSource, 355};
constexpr ThrowSite kExternalBufferSite{"VL::LBitmapData::LBitmapData", kSource, 478};

constexpr WCHAR kResourceType[] = u"GDIPLUS";

// a + b, held within the 32-bit range.
int32_t ClampedSum(int32_t a, int32_t b) {
  // The sum is done in 64 bits before clamping, so INT32_MAX + 10 gives INT32_MAX rather than
  // wrapping to a negative offset.
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX));
}
constexpr int64_t kMaxFilledPixels = int64_t(1) << 30;

GpBitmap* DecodeResource(const StringT<WCHAR, char>& name) {
  const BYTE* bytes = nullptr;
  DWORD size = 0;
  // A missing or empty resource gives no image instead of a failed decode.
  if (!FindResourceBytes(name, kResourceType, bytes, size) || size == 0) return nullptr;
  // The stream holds its own copy, and decoding reads it to the end: nothing outlives this call.
  IStream* stream = SHCreateMemStream(bytes, size);
  if (stream == nullptr) return nullptr;
  GpBitmap* image = nullptr;
  if (GdipCreateBitmapFromStream(stream, &image) != Ok) image = nullptr;
  stream->Release();
  return image;
}

int32_t NextImageHandle() {
  // Counted, not taken from addresses, so no two live images share one; shifted so that the renderers'
  // buckets (bits 4 to 11) differ between consecutive images.
  static std::atomic<int32_t> counter{0};
  // The first image gets 16, the next 32: the count is masked to 27 bits, so after the shift the
  // value stays within a positive int32.
  return ((counter.fetch_add(1, std::memory_order_relaxed) + 1) & 0x07FFFFFF) << 4;
}

uint8_t BlendChannel(uint32_t old, float colour, float c) {
  // Linear mix of the old channel, scaled to 0..1, with the colour by weight c, then rounded back
  // to 0..255. With old 255, colour 0 and c 0.5 this gives trunc(127.5 + 0.5) = 128.
  double value = std::trunc((old / 255.0 * (1.0 - c) + colour * c) * 255.0 + 0.5);
  return static_cast<uint8_t>(std::clamp(value, 0.0, 255.0));
}

bool IsRealGradient(const LColorizer& colorizer) {
  // A gradient whose two colours are equal is handled as a solid fill.
  return colorizer.type != LColorizer::kSolid && !(colorizer.endColor == colorizer.color);
}

}  // namespace

LBitmap::LBitmap(const StringT<WCHAR, char>& name, const StringT<WCHAR, char>& key) : name_(name), key_(key) {
  GpBitmap* image = nullptr;
  if (IsResourceName(name)) {
    image = DecodeResource(name);
  } else if (GdipCreateBitmapFromFile(name.GetText(), &image) != Ok) {
    image = nullptr;
  }
  if (image != nullptr) AdoptImage(image);
}

LBitmap::~LBitmap() {
  if (image_ != nullptr) GdipDisposeImage(image_);
}

void LBitmap::AdoptImage(GpBitmap* image) {
  image_ = image;
  handle_ = NextImageHandle();
  UINT width = 0, height = 0;
  GdipGetImageWidth(image, &width);
  GdipGetImageHeight(image, &height);
  region_ = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
}

StringT<WCHAR, char> LBitmap::GetCacheKey(const StringT<WCHAR, char>& name) {
  if (IsResourceName(name)) return name.ToUpper();
  WCHAR longPath[MAX_PATH];
  DWORD length = GetLongPathNameW(name.GetText(), longPath, MAX_PATH);
  // A failed lookup (0) or a long path that does not fit in MAX_PATH falls back to the name as
  // given, still upper-cased.
  if (length == 0 || length >= MAX_PATH) return name.ToUpper();
  return StringT<WCHAR, char>(longPath).ToUpper();
}

ConstRCPtr<LBitmap> LBitmap::Load(const StringT<WCHAR, char>& name) {
  StringT<WCHAR, char> key = GetCacheKey(name);
  const BitmapCache& cache = GetBitmapCache();
  auto found = cache.find(key);
  if (found != cache.end()) return ConstRCPtr<LBitmap>(found->second);
  // Wrapped at once, so on the null return below the holder releases the failed bitmap. Because
  // nothing was cached, a later call tries to load again.
  auto* loaded = new LBitmap(name, key);
  ConstRCPtr<LBitmap> bitmap(loaded);
  if (loaded->image_ == nullptr) return nullptr;
  AddToBitmapCache(*loaded);
  return bitmap;
}

ConstRCPtr<LBitmap> LBitmap::CreateSubBitmap(int32_t x, int32_t y, int32_t width, int32_t height) const {
  if (width <= 0 || height <= 0) {
    x = 0;
    y = 0;
    width = region_.width;
    height = region_.height;
  }
  auto* sub = new LBitmap;
  // The skin's offsets may be anything a 32-bit integer holds: a sum past the range stays at its end, where
  // no image has a pixel.
  sub->region_ = {ClampedSum(x, region_.x), ClampedSum(y, region_.y), width, height};
  // The source is always a root, because a sub of a sub points at the parent's root, so the chains
  // walked below are at most one step long. Offsets add up on the way: a sub at (5, 5) of a sub at
  // (10, 0) lies at (15, 5) of the root.
  sub->source_ = source_ ? source_ : ConstRCPtr<LBitmap>(const_cast<LBitmap*>(this));
  return ConstRCPtr<LBitmap>(sub);
}

GpBitmap* LBitmap::GetNativeImage() const {
  for (const LBitmap* bitmap = this; bitmap != nullptr; bitmap = bitmap->source_.Get())
    if (bitmap->image_ != nullptr) return bitmap->image_;
  return nullptr;
}

int32_t LBitmap::GetHandle(const ConstRCPtr<LBitmap>& bitmap) {
  for (const LBitmap* b = bitmap.Get(); b != nullptr; b = b->source_.Get())
    if (b->image_ != nullptr) return b->handle_;
  return 0;
}

ConstRCPtr<LBitmapData> LBitmap::GetBitmapData() const {
  if (source_) return source_->GetBitmapData();
  // The lock covers the root's whole region. The const_cast only lets the data object hold a
  // counted reference to this bitmap.
  return ConstRCPtr<LBitmapData>(new LBitmapData(ConstRCPtr<LBitmap>(const_cast<LBitmap*>(this)), nullptr));
}

Color LBitmap::GetPixel(int32_t x, int32_t y) const {
  ARGB argb = 0;
  GpBitmap* image = GetNativeImage();
  // Coordinates are offset into the root image. A point outside it fails in GdipBitmapGetPixel and
  // gives the transparent black below.
  if (image == nullptr || GdipBitmapGetPixel(image, ClampedSum(x, region_.x), ClampedSum(y, region_.y), &argb) != Ok)
    return {0, 0, 0, 0};
  return Color().FromARGB(argb);
}

ConstRCPtr<LBitmap> LBitmap::CopyRegion() const {
  GpBitmap* image = GetNativeImage();
  if (image == nullptr) return nullptr;
  // The copy keeps the source image's pixel format when it can be read. Otherwise it stays 32-bit
  // ARGB.
  PixelFormat format = PixelFormat32bppARGB;
  GdipGetImagePixelFormat(image, &format);
  GpBitmap* copy = nullptr;
  if (GdipCloneBitmapAreaI(region_.x, region_.y, region_.width, region_.height, format, image, &copy) != Ok)
    return nullptr;
  auto* root = new LBitmap;
  root->AdoptImage(copy);
  return ConstRCPtr<LBitmap>(root);
}

void LBitmap::ApplyColorizer(const ConstRCPtr<LBitmap>& bitmap, const ConstRCPtr<LColorizer>& colorizer,
                             float alphaMod) {
  if (!bitmap || !colorizer) Throw<std::runtime_error>(kApplyColorizerSite);
  if (IsRealGradient(*colorizer)) {
    // A gradient region of non-zero size ends in the domain error of CreateGradientFilledBitmap.
    // An empty region instead raises the size error.
    CreateColorizedBitmap(colorizer, alphaMod, {bitmap->region_.width, bitmap->region_.height});
    return;
  }
  GpBitmap* image = bitmap->GetNativeImage();
  const RectT<LONG>& region = bitmap->region_;
  GpRect rect{region.x, region.y, region.width, region.height};
  BitmapData data{};
  // A region the image store cannot lock is left as it is, as every store failure here.
  if (image == nullptr ||
      GdipBitmapLockBits(image, &rect, ImageLockModeRead | ImageLockModeWrite, PixelFormat32bppARGB, &data) != Ok)
    return;
  const Color& colour = colorizer->color;
  float c = colour.a * alphaMod;
  for (UINT y = 0; y < data.Height; ++y) {
    // Stride is in bytes and may exceed Width times 4, so each row is found from Scan0 by bytes
    // and not by pixels.
    auto* row = reinterpret_cast<uint32_t*>(static_cast<BYTE*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride);
    for (UINT x = 0; x < data.Width; ++x) {
      uint32_t p = row[x];
      row[x] = (p & 0xFF000000u) | (uint32_t(BlendChannel((p >> 16) & 0xFF, colour.r, c)) << 16) |
               (uint32_t(BlendChannel((p >> 8) & 0xFF, colour.g, c)) << 8) | BlendChannel(p & 0xFF, colour.b, c);
    }
  }
  GdipBitmapUnlockBits(image, &data);
}

void LBitmap::ApplyColorizer(const ConstRCPtr<LBitmap>&, const ConstRCPtr<LColorizer>&, float,
                             const ConstRCPtr<LBitmap>&) {
  Throw<std::domain_error>(kMaskSite);
}

ConstRCPtr<LBitmap> LBitmap::CreateColorizedBitmap(const ConstRCPtr<LColorizer>& colorizer, float alphaMod,
                                                   const PointT<LONG>& size) {
  if (size.x <= 0 || size.y <= 0) Throw<std::runtime_error>(kColorizedSizeSite);
  if (IsRealGradient(*colorizer))
    CreateGradientFilledBitmap(size, colorizer->color, colorizer->endColor, {colorizer->startX, colorizer->startY},
                               {colorizer->endX, colorizer->endY}, colorizer->type == LColorizer::kRadialGradient);
  Color colour = colorizer->color;
  // The fill colour's alpha is scaled by alphaMod. For example, alpha 0.8 and alphaMod 0.5 give
  // 0.4.
  colour.a *= alphaMod;
  return CreateFilledBitmap(size, colour);
}

ConstRCPtr<LBitmap> LBitmap::CreateFilledBitmap(const PointT<LONG>& size, const Color& color) {
  if (size.x <= 0 || size.y <= 0) Throw<std::runtime_error>(kFilledSizeSite);
  int64_t count = int64_t(size.x) * int64_t(size.y);
  // Pixel counts of 2^30 or more are refused as out of memory before allocating. 1000 by 1000
  // gives 1,000,000, which passes.
  if (count >= kMaxFilledPixels) ThrowOutOfMemory();
  auto* made = new LBitmap;
  // The holder owns the object before anything can throw, so a failed allocation or image creation
  // releases it.
  ConstRCPtr<LBitmap> bitmap(made);
  LBitmap& root = *made;
  root.pixels_.reset(new (std::nothrow) uint32_t[static_cast<size_t>(count)]);
  if (!root.pixels_) ThrowOutOfMemory();
  std::fill_n(root.pixels_.get(), count, color.ToARGB());
  GpBitmap* image = nullptr;
  // The image is built on pixels_ with a stride of width times 4. pixels_ is kept by the root for
  // as long as the image exists.
  if (GdipCreateBitmapFromScan0(size.x, size.y, size.x * 4, PixelFormat32bppARGB,
                                reinterpret_cast<BYTE*>(root.pixels_.get()), &image) != Ok)
    ThrowOutOfMemory();
  root.AdoptImage(image);
  return bitmap;
}

ConstRCPtr<LBitmap> LBitmap::CreateGradientFilledBitmap(const PointT<LONG>&, const Color&, const Color&,
                                                        const PointT<float>&, const PointT<float>&, bool) {
  Throw<std::domain_error>(kGradientSite);
}

HRESULT LBitmap::ReleaseInternalReferences() {
  // The name is emptied once the entry is gone, so a later release does not search the cache
  // again. The result is S_OK only when no internal references remain and a single reference is
  // held.
  if (!name_.IsEmpty() && RemoveFromBitmapCache(*this)) name_.Empty();
  return GetInternalRefCount() == 0 && GetRefCount() == 1 ? S_OK : E_FAIL;
}

LBitmapData::LBitmapData(const ConstRCPtr<LBitmap>& bitmap, const ConstRCPtr<LRefCountedObject>& externalPixelBuffer)
    : bitmap_(bitmap) {
  if (externalPixelBuffer) Throw<std::domain_error>(kExternalBufferSite);
  GpBitmap* image = bitmap_ ? bitmap_->GetNativeImage() : nullptr;
  if (image == nullptr) return;
  const RectT<LONG>& region = bitmap_->GetRegion();
  GpRect rect{region.x, region.y, region.width, region.height};
  // When the lock fails the object stays unlocked, with zero size, and GetPixelAddress gives null.
  if (GdipBitmapLockBits(image, &rect, ImageLockModeRead, PixelFormat32bppARGB, &data_) != Ok) return;
  locked_ = true;
  width_ = static_cast<int32_t>(data_.Width);
  height_ = static_cast<int32_t>(data_.Height);
  rowBytes_ = data_.Stride;
}

LBitmapData::~LBitmapData() {
  // The image is found again through the held bitmap, which keeps the root alive until this
  // unlock.
  if (locked_) GdipBitmapUnlockBits(bitmap_->GetNativeImage(), &data_);
}

uint32_t* LBitmapData::GetPixelAddress(int32_t x, int32_t y) {
  if (!locked_) return nullptr;
  // The byte offset is y times rowBytes plus 4 times x. With rowBytes 400, pixel (3, 2) is 812
  // bytes from Scan0.
  return reinterpret_cast<uint32_t*>(static_cast<BYTE*>(data_.Scan0) + static_cast<ptrdiff_t>(y) * rowBytes_ +
                                     static_cast<ptrdiff_t>(4) * x);
}

}  // namespace VL
