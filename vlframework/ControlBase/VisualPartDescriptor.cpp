/*
 * Builds skin part descriptors and, on demand, the drawable LVisualPart each one describes. Create
 * only copies the fields in. GetVisualPart loads the image and mask regions through
 * LoadBitmapRegion, builds the part once, caches it and hands the part a reference back to this
 * descriptor. ForgetVisualPart is how that part clears the cache again.
 */
#include "ControlBase/VisualPartDescriptor.h"

#include "ControlBase/VisualPart.h"
#include "Utilities/Graphics/Bitmap.h"

namespace VL {

LVisualPartDescriptor::LVisualPartDescriptor() = default;
LVisualPartDescriptor::~LVisualPartDescriptor() = default;

RCPtr<LVisualPartDescriptor> LVisualPartDescriptor::Create(const WideString& name, const LImageReference& image,
                                                           int32_t width, int32_t height, int32_t resizeType,
                                                           const RCPtr<LColorizer>& colorizer,
                                                           float colorizerAlphaMod, const LImageReference& mask) {
  // A colorizer alone is enough, since CreateWithColorizer builds the part from it; a mask without
  // either is refused.
  if (image.file.IsEmpty() && !colorizer) return nullptr;
  RCPtr<LVisualPartDescriptor> part(new LVisualPartDescriptor);
  part->name = name;
  part->image = image;
  part->width = width;
  part->height = height;
  part->resizeType = resizeType;
  part->colorizer = colorizer;
  part->colorizerAlphaMod = colorizerAlphaMod;
  part->mask = mask;
  return part;
}

ConstRCPtr<LBitmap> LVisualPartDescriptor::LoadBitmapRegion(const LImageReference& image) {
  ConstRCPtr<LBitmap> bitmap = LBitmap::Load(image.file);
  if (!bitmap) return nullptr;
  // GetVisualPart passes the descriptor's width and height here, not the reference's own, so each
  // region has the part's size.
  return bitmap->CreateSubBitmap(image.x, image.y, image.width, image.height);
}

ConstRCPtr<LVisualPart> LVisualPartDescriptor::GetVisualPart() const {
  if (visualPart_) return visualPart_;
  ConstRCPtr<LBitmap> maskRegion;
  // The mask's origin comes from mask, its size from the descriptor; for example, a 20x10 part
  // reads a 20x10 mask region at (mask.x, mask.y).
  if (!mask.file.IsEmpty()) maskRegion = LoadBitmapRegion({mask.file, mask.x, mask.y, width, height});
  ConstRCPtr<LVisualPart> part;
  if (!image.file.IsEmpty())
    part = LVisualPart::CreateWithImage(name, LoadBitmapRegion({image.file, image.x, image.y, width, height}),
                                        resizeType, colorizer, colorizerAlphaMod, maskRegion);
  else
    part = LVisualPart::CreateWithColorizer(name, colorizer, {width, height}, resizeType, colorizerAlphaMod,
                                            maskRegion);
  // A failure is not cached, so the next call loads the bitmaps again.
  if (!part) return nullptr;
  // Cached before SetDescriptor, so the cache holds the part when it takes its back reference.
  visualPart_ = part;
  // Made just now and held by no one else: the part may still take its descriptor.
  const_cast<LVisualPart*>(part.Get())->SetDescriptor(ConstRCPtr<LVisualPartDescriptor>(const_cast<LVisualPartDescriptor*>(this)));
  return visualPart_;
}

void LVisualPartDescriptor::ForgetVisualPart(const LVisualPart* part) const {
  // Only the part currently cached is dropped; a call from any other part leaves the cache alone.
  if (visualPart_.Get() == part) visualPart_ = nullptr;
}

}  // namespace VL
