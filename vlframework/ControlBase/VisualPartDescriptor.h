// One skin `Part`: a region of an image file, a colorizer, or both, with its size and how it fills a
// larger frame. Looks place parts through LDockedPart; the drawing object made from a part is built and
// kept by the visual-part classes.
#pragma once

#include <cstdint>

#include "ControlBase/Colorizer.h"

namespace VL {

class LBitmap;
class LVisualPart;

// A region of an image file; an empty file name means "no image".
struct LImageReference {
  StringT<WCHAR, char> file;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

class LVisualPartDescriptor : public virtual LRefCountedObject {
 public:
  enum ResizeType : int32_t { kStretch = 0, kTile = 1, kCenter = 2 };

  // Null when the part has neither an image (a non-empty file name) nor a colorizer: such a part draws
  // nothing.
  static RCPtr<LVisualPartDescriptor> Create(const StringT<WCHAR, char>& name, const LImageReference& image,
                                             int32_t width, int32_t height, int32_t resizeType,
                                             const RCPtr<LColorizer>& colorizer, float colorizerAlphaMod,
                                             const LImageReference& mask);

  StringT<WCHAR, char> name;
  LImageReference image;
  int32_t width = 0;
  int32_t height = 0;
  int32_t resizeType = kStretch;
  RCPtr<LColorizer> colorizer;
  float colorizerAlphaMod = 1.0f;
  LImageReference mask;

  // The drawable part, built on first use and cached while anyone holds it (the cache's reference is an
  // internal one of the part); null when it cannot be made (the image does not load, no colorizer), and
  // the next call tries again. Errors of colorizing (a mask with an image, gradients) propagate.
  ConstRCPtr<LVisualPart> GetVisualPart() const;
  // The region of an image file: LBitmap::Load, then the sub-bitmap; null when the image does not load.
  static ConstRCPtr<LBitmap> LoadBitmapRegion(const LImageReference& image);
  // The cached part's last outside holder let it go: the cache drops it.
  void ForgetVisualPart(const LVisualPart* part) const;

 protected:
  LVisualPartDescriptor();
  ~LVisualPartDescriptor() override;

 private:
  mutable ConstRCPtr<LVisualPart> visualPart_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LVisualPartDescriptor);
