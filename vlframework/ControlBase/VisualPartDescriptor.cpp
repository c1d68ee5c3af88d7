#include "ControlBase/VisualPartDescriptor.h"

namespace VL {

RCPtr<LVisualPartDescriptor> LVisualPartDescriptor::Create(const WideString& name, const LImageReference& image,
                                                           int32_t width, int32_t height, int32_t resizeType,
                                                           const RCPtr<LColorizer>& colorizer,
                                                           float colorizerAlphaMod, const LImageReference& mask) {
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

}  // namespace VL
