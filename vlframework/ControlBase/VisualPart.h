// The drawable form of one skin part: a bitmap region drawn stretched, tiled or centred, or a flat colour
// from a colorizer. Looks draw their parts through it and ask it for the colour under a point, which
// decides hit testing and the colour of label text. Parts never change once made; a colorizer that
// applies to a bitmap colours a private copy of it.
//
// A part built for a part descriptor is cached there; the descriptor's reference counts as an internal
// reference of the part, so when the last outside holder lets the part go, ReleaseInternalReferences
// empties the descriptor's cache and the part is destroyed.
//
// Threads: the UI thread only.
#pragma once

#include <cstdint>

#include "ControlBase/Colorizer.h"
#include "ObjectBase/RCPtr.h"
#include "Utilities/PointT.h"
#include "Utilities/Storage/StringT.h"

namespace VL {

class LBitmap;
class LRenderer;
class LVisualPartDescriptor;

class LVisualPart : public virtual LRefCountedObject {
 public:
  enum ResizeType : int32_t { kStretch = 0, kTile = 1, kCenter = 2 };
  // The colour answered where a part has nothing: transparent white.
  static constexpr uint32_t kNothing = 0x00FFFFFF;

  // With a bitmap the part takes the bitmap region's size, whatever size is given. A colorizer colours a
  // private copy of the bitmap (or of the mask); with neither, a non-solid colorizer makes a filled bitmap
  // of the size. A bitmap and a mask together, and gradients of two colours, throw their domain errors.
  LVisualPart(const StringT<WCHAR, char>& name, const ConstRCPtr<LBitmap>& bitmap, int32_t resizeType,
              const ConstRCPtr<LColorizer>& colorizer, const PointT<LONG>& size, float alphaMod,
              const ConstRCPtr<LBitmap>& mask);

  // Null without bitmap.
  static ConstRCPtr<LVisualPart> CreateWithImage(const StringT<WCHAR, char>& name, const ConstRCPtr<LBitmap>& bitmap,
                                                 int32_t resizeType, const ConstRCPtr<LColorizer>& colorizer,
                                                 float alphaMod, const ConstRCPtr<LBitmap>& mask);
  // Null without colorizer.
  static ConstRCPtr<LVisualPart> CreateWithColorizer(const StringT<WCHAR, char>& name,
                                                     const ConstRCPtr<LColorizer>& colorizer, const PointT<LONG>& size,
                                                     int32_t resizeType, float alphaMod,
                                                     const ConstRCPtr<LBitmap>& mask);

  // Draws the part into (0, 0, size) at the renderer's origin; 0.
  virtual int Draw(LRenderer& renderer, const PointT<float>& size) const;
  // The 0xAARRGGBB colour of the part's own pixel (x, y); kNothing outside the part.
  uint32_t GetColorAtPoint(const PointT<LONG>& point) const;
  // The colour under a point of the part drawn at that size, as the renderers place stretched, tiled and
  // centred bitmaps.
  uint32_t GetColorAtPoint(const PointT<float>& point, const PointT<float>& size) const;

  // Remembers the descriptor that caches this part, as an internal reference.
  void SetDescriptor(const ConstRCPtr<LVisualPartDescriptor>& descriptor);
  // Empties the caching descriptor; 1 when no internal reference is held, else 0.
  HRESULT ReleaseInternalReferences() override;

  const StringT<WCHAR, char>& GetName() const { return name_; }
  const ConstRCPtr<LBitmap>& GetBitmap() const { return bitmap_; }
  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  int32_t GetResizeType() const { return resizeType_; }
  const ConstRCPtr<LColorizer>& GetColorizer() const { return colorizer_; }
  float GetAlphaMod() const { return alphaMod_; }
  const ConstRCPtr<LBitmap>& GetMask() const { return mask_; }

 protected:
  ~LVisualPart() override;

 private:
  static ConstRCPtr<LBitmap> ColorizeBitmap(const ConstRCPtr<LColorizer>& colorizer, float alphaMod,
                                            const PointT<LONG>& size, const ConstRCPtr<LBitmap>& bitmap,
                                            const ConstRCPtr<LBitmap>& mask);
  // The colorizer's colour with its alpha scaled by the alpha modifier.
  Color FlatColor() const;

  StringT<WCHAR, char> name_;
  ConstRCPtr<LBitmap> bitmap_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t resizeType_ = kStretch;
  ConstRCPtr<LColorizer> colorizer_;
  float alphaMod_ = 1.0f;
  ConstRCPtr<LBitmap> mask_;
  ConstRCPtr<LVisualPartDescriptor> descriptor_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LVisualPart);
