#include "ControlBase/VisualPart.h"

#include <algorithm>
#include <cmath>

#include "ControlBase/VisualPartDescriptor.h"
#include "Renderer/Renderer.h"
#include "Utilities/Exception.h"
#include "Utilities/Graphics/Bitmap.h"
#include "Utilities/Rounding.h"

namespace VL {

namespace {

constexpr std::string_view kSource = "ControlBase\\VisualPart";
constexpr ThrowSite kDrawSite{"VL::LVisualPart::Draw", kSource, 220};
constexpr ThrowSite kNoColourSite{"VL::LVisualPart::GetColorAtPoint", kSource, 93};
constexpr ThrowSite kResizeTypeSite{"VL::LVisualPart::GetColorAtPoint", kSource, 167};

constexpr float kDrawLimit = 8388608.0f;
constexpr float kSameSize = 1.1920929e-6f;

// Floor, except that a value a relative 2^-23 or less below a whole number counts as that number, so a
// product that misses a pixel edge by a rounding error lands on it.
float FloorNear(float value) {
  float whole = std::round(value);
  if (whole > value && whole - value <= std::fabs(whole) * 0x1p-23f) return whole;
  return std::floor(value);
}

LONG RoundToLong(float value) { return RoundToInt32Saturated(value); }

// The source pixels of one side of a shrunk part's block [first, end) that a hit test reads: each of
// them, or kMaxBlockSide spread evenly from the first.
constexpr int64_t kMaxBlockSide = 16;
struct BlockSteps {
  BlockSteps(float first, float end)
      : first(static_cast<int64_t>(first)), span(end > first ? static_cast<int64_t>(end) - this->first : 0),
        count(std::min(span, kMaxBlockSide)) {}
  LONG At(int64_t i) const { return static_cast<LONG>(first + i * span / count); }
  int64_t first, span, count;
};

}  // namespace

LVisualPart::LVisualPart(const StringT<WCHAR, char>& name, const ConstRCPtr<LBitmap>& bitmap, int32_t resizeType,
                         const ConstRCPtr<LColorizer>& colorizer, const PointT<LONG>& size, float alphaMod,
                         const ConstRCPtr<LBitmap>& mask)
    : name_(name),
      bitmap_(bitmap),
      width_(size.x),
      height_(size.y),
      resizeType_(resizeType),
      colorizer_(colorizer),
      alphaMod_(alphaMod),
      mask_(mask) {
  if (bitmap_) {
    width_ = bitmap_->GetRegion().width;
    height_ = bitmap_->GetRegion().height;
  }
  if (colorizer_ && (bitmap_ || mask_ || colorizer_->type != LColorizer::kSolid))
    bitmap_ = ColorizeBitmap(colorizer_, alphaMod_, {width_, height_}, bitmap_, mask_);
}

LVisualPart::~LVisualPart() = default;

ConstRCPtr<LVisualPart> LVisualPart::CreateWithImage(const StringT<WCHAR, char>& name,
                                                     const ConstRCPtr<LBitmap>& bitmap, int32_t resizeType,
                                                     const ConstRCPtr<LColorizer>& colorizer, float alphaMod,
                                                     const ConstRCPtr<LBitmap>& mask) {
  if (!bitmap) return nullptr;
  return ConstRCPtr<LVisualPart>(new LVisualPart(
      name, bitmap, resizeType, colorizer, {bitmap->GetRegion().width, bitmap->GetRegion().height}, alphaMod, mask));
}

ConstRCPtr<LVisualPart> LVisualPart::CreateWithColorizer(const StringT<WCHAR, char>& name,
                                                         const ConstRCPtr<LColorizer>& colorizer,
                                                         const PointT<LONG>& size, int32_t resizeType, float alphaMod,
                                                         const ConstRCPtr<LBitmap>& mask) {
  if (!colorizer) return nullptr;
  return ConstRCPtr<LVisualPart>(new LVisualPart(name, nullptr, resizeType, colorizer, size, alphaMod, mask));
}

ConstRCPtr<LBitmap> LVisualPart::ColorizeBitmap(const ConstRCPtr<LColorizer>& colorizer, float alphaMod,
                                                const PointT<LONG>& size, const ConstRCPtr<LBitmap>& bitmap,
                                                const ConstRCPtr<LBitmap>& mask) {
  if (bitmap && mask) LBitmap::ApplyColorizer(bitmap, colorizer, alphaMod, mask);
  if (!bitmap && !mask) return LBitmap::CreateColorizedBitmap(colorizer, alphaMod, size);
  // The cached image the region comes from is never coloured: the part colours its own copy.
  ConstRCPtr<LBitmap> copy = (bitmap ? bitmap : mask)->CopyRegion();
  LBitmap::ApplyColorizer(copy, colorizer, alphaMod);
  return copy;
}

Color LVisualPart::FlatColor() const {
  Color colour = colorizer_->color;
  colour.a *= alphaMod_;
  return colour;
}

int LVisualPart::Draw(LRenderer& renderer, const PointT<float>& size) const {
  LONG width = RoundToLong(size.x);
  LONG height = RoundToLong(size.y);
  if (bitmap_) {
    renderer.DrawBitmap(bitmap_, {0, 0, width, height}, resizeType_);
    return 0;
  }
  if (!colorizer_) Throw<std::runtime_error>(kDrawSite);
  Color colour = FlatColor();
  if (!(colour.a > 0)) return 0;
  if (resizeType_ == kCenter)
    renderer.FillRect({(width - width_) / 2, (height - height_) / 2, width_, height_}, colour);
  else
    renderer.FillRect({0, 0, width, height}, colour);
  return 0;
}

uint32_t LVisualPart::GetColorAtPoint(const PointT<LONG>& point) const {
  if (point.x < 0 || point.y < 0 || point.x >= width_ || point.y >= height_) return kNothing;
  if (bitmap_) return bitmap_->GetPixel(point.x, point.y).ToARGB();
  if (!colorizer_) Throw<std::runtime_error>(kNoColourSite);
  return FlatColor().ToARGB();
}

uint32_t LVisualPart::GetColorAtPoint(const PointT<float>& point, const PointT<float>& size) const {
  const float w = std::clamp(static_cast<float>(width_), -kDrawLimit, kDrawLimit);
  const float h = std::clamp(static_cast<float>(height_), -kDrawLimit, kDrawLimit);
  if (std::fabs(size.x - w) <= kSameSize && std::fabs(size.y - h) <= kSameSize)
    return GetColorAtPoint(PointT<LONG>{RoundToLong(point.x), RoundToLong(point.y)});
  if (!(point.x >= 0 && point.y >= 0 && point.x < size.x && point.y < size.y)) return kNothing;
  switch (resizeType_) {
    case kTile: {
      // Tiles start at the destination's top-left corner.
      LONG tileWidth = static_cast<LONG>(std::trunc(w + 0.5f));
      LONG tileHeight = static_cast<LONG>(std::trunc(h + 0.5f));
      if (tileWidth <= 0 || tileHeight <= 0) return kNothing;
      return GetColorAtPoint(PointT<LONG>{static_cast<LONG>(std::trunc(point.x + 0.5f)) % tileWidth,
                                          static_cast<LONG>(std::trunc(point.y + 0.5f)) % tileHeight});
    }
    case kCenter:
      return GetColorAtPoint(
          PointT<LONG>{RoundToLong(point.x - (size.x - w) * 0.5f), RoundToLong(point.y - (size.y - h) * 0.5f)});
    case kStretch: {
      const float sx = w / size.x;
      const float sy = h / size.y;
      if (size.x >= w && size.y >= h)
        return GetColorAtPoint(
            PointT<LONG>{static_cast<LONG>(std::trunc(sx * point.x)), static_cast<LONG>(std::trunc(sy * point.y))});
      // A shrunk part: the destination pixel covers a block of source pixels, and counts as opaque when
      // any of them is not fully transparent. A block of up to kMaxBlockSide pixels a side is read whole;
      // a larger one (a part shrunk by more than that) is read on a grid of that many columns and rows
      // spread evenly over it, so a pointer move costs the same whatever the part's size.
      const float left = FloorNear(sx * point.x);
      const float top = FloorNear(sy * point.y);
      const float right = FloorNear(left + (sx >= 1 ? sx : 1));
      const float bottom = FloorNear(top + (sy >= 1 ? sy : 1));
      uint32_t colour = kNothing;
      const BlockSteps columns(left, right), rows(top, bottom);
      for (int64_t i = 0; i < columns.count; ++i)
        for (int64_t j = 0; j < rows.count; ++j) {
          colour = GetColorAtPoint(PointT<LONG>{columns.At(i), rows.At(j)});
          if ((colour >> 24) != 0) return colour;
        }
      return colour;
    }
    default:
      Throw<std::runtime_error>(kResizeTypeSite);
  }
}

void LVisualPart::SetDescriptor(const ConstRCPtr<LVisualPartDescriptor>& descriptor) {
  descriptor_ = descriptor;
  AdjustInternalRefCount(1);
}

HRESULT LVisualPart::ReleaseInternalReferences() {
  if (GetInternalRefCount() <= 0) return S_FALSE;
  if (!descriptor_) return 0;
  AdjustInternalRefCount(-1);
  descriptor_->ForgetVisualPart(this);
  return 0;
}

}  // namespace VL
