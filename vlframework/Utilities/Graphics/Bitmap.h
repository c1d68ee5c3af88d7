// The framework's image handle: a rectangle of a decoded image. Bitmaps are loaded by name ("::" names
// from the program's "GDIPLUS" resources, other names from files) into one process-wide cache
// (BitmapCache.h), which holds each as an internal reference, so a bitmap leaves the cache when the last
// outside holder lets it go. Sub-bitmaps are views of a region of their root's image and keep the root
// alive; copies and filled bitmaps are roots of their own, never cached.
//
// UI thread only (the cache has no lock); references may be dropped on any thread.
#pragma once

#include <gdiplus.h>

#include <cstdint>
#include <memory>

#include "ControlBase/Colorizer.h"
#include "ObjectBase/RCPtr.h"
#include "Utilities/Graphics/PixelBuffer.h"
#include "Utilities/PointT.h"
#include "Utilities/RectT.h"
#include "Utilities/Storage/StringT.h"

namespace VL {

class LBitmapData;

class LBitmap : public virtual LRefCountedObject {
 public:
  // The cached bitmap for the name, decoded and cached on a miss; null when it cannot be loaded (nothing
  // is cached then, so a later call tries again).
  static ConstRCPtr<LBitmap> Load(const StringT<WCHAR, char>& name);
  // The key the cache files a name under: "::" names upper-cased, file names by their long path
  // upper-cased, so one image reached by names that differ in case is one entry.
  static StringT<WCHAR, char> GetCacheKey(const StringT<WCHAR, char>& name);

  // A root bitmap decoded from the resource ("::" names) or file; without image when that fails.
  LBitmap(const StringT<WCHAR, char>& name, const StringT<WCHAR, char>& key);
  LBitmap() = default;

  // The rectangle (relative to this bitmap's region; width or height 0 or less: all of it) as a bitmap of
  // its own on the same root image. Not clipped to the image.
  ConstRCPtr<LBitmap> CreateSubBitmap(int32_t x, int32_t y, int32_t width, int32_t height) const;
  // This bitmap's image, else its source's.
  Gdiplus::GpBitmap* GetNativeImage() const;
  // The identity of the native image: the same for a root and every sub-bitmap cut from it, different for
  // images that exist at the same time. 0 for a bitmap without image.
  static int32_t GetHandle(const ConstRCPtr<LBitmap>& bitmap);
  // The root image's pixels locked for reading (the whole root region, also for a sub-bitmap).
  ConstRCPtr<LBitmapData> GetBitmapData() const;
  // The pixel at (x, y) of this bitmap's region; transparent black where the image has none.
  Color GetPixel(int32_t x, int32_t y) const;
  // A new root bitmap holding a private copy of this bitmap's region; null when the region cannot be
  // copied (it lies outside the image).
  ConstRCPtr<LBitmap> CopyRegion() const;

  // Moves every pixel of the bitmap's region towards the colorizer's colour by colour alpha x alphaMod,
  // keeping each pixel's alpha. Throws without bitmap or colorizer; gradients of two colours throw their
  // domain error.
  static void ApplyColorizer(const ConstRCPtr<LBitmap>& bitmap, const ConstRCPtr<LColorizer>& colorizer,
                             float alphaMod);
  // Colouring through a mask is not supported: always throws.
  [[noreturn]] static void ApplyColorizer(const ConstRCPtr<LBitmap>& bitmap, const ConstRCPtr<LColorizer>& colorizer,
                                          float alphaMod, const ConstRCPtr<LBitmap>& mask);
  static ConstRCPtr<LBitmap> CreateColorizedBitmap(const ConstRCPtr<LColorizer>& colorizer, float alphaMod,
                                                   const PointT<LONG>& size);
  static ConstRCPtr<LBitmap> CreateFilledBitmap(const PointT<LONG>& size, const Color& color);
  // Gradient fills are not supported: always throws.
  [[noreturn]] static ConstRCPtr<LBitmap> CreateGradientFilledBitmap(const PointT<LONG>& size, const Color& start,
                                                                     const Color& end, const PointT<float>& from,
                                                                     const PointT<float>& to, bool radial);

  const RectT<LONG>& GetRegion() const { return region_; }
  const ConstRCPtr<LBitmap>& GetSource() const { return source_; }
  const StringT<WCHAR, char>& GetName() const { return name_; }
  const StringT<WCHAR, char>& GetKey() const { return key_; }

  // Only the cache holds the bitmap: it gives up its entry, so the release under way destroys it.
  HRESULT ReleaseInternalReferences() override;

 protected:
  ~LBitmap() override;

 private:
  RectT<LONG> region_;
  ConstRCPtr<LBitmap> source_;
  StringT<WCHAR, char> name_;
  StringT<WCHAR, char> key_;
  Gdiplus::GpBitmap* image_ = nullptr;
  int32_t handle_ = 0;
  std::unique_ptr<uint32_t[]> pixels_;  // the memory of a filled bitmap's image, outliving the image

  void AdoptImage(Gdiplus::GpBitmap* image);
};

// The locked 32-bit ARGB pixels (B, G, R, A bytes in memory) of one root bitmap; unlocked when destroyed.
class LBitmapData : public IPixelBuffer, public virtual LRefCountedObject {
 public:
  // Locks the root's region for reading. A non-null external pixel buffer is refused (domain error).
  LBitmapData(const ConstRCPtr<LBitmap>& bitmap, const ConstRCPtr<LRefCountedObject>& externalPixelBuffer);

  int32_t GetWidth() const override { return width_; }
  int32_t GetHeight() const override { return height_; }
  int32_t GetRowBytes() const override { return rowBytes_; }
  const uint32_t* GetPixelAddress(int32_t x, int32_t y) const override {
    return const_cast<LBitmapData*>(this)->GetPixelAddress(x, y);
  }
  uint32_t* GetPixelAddress(int32_t x, int32_t y) override;
  int32_t GetPixelFormat() const { return PixelFormat32bppARGB; }

 protected:
  ~LBitmapData() override;

 private:
  ConstRCPtr<LBitmap> bitmap_;
  Gdiplus::BitmapData data_{};
  bool locked_ = false;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t rowBytes_ = 0;
};

}  // namespace VL

VL_CLASS_NAME(VL::LBitmap);
VL_CLASS_NAME(VL::LBitmapData);
