/*
 * Builds a shared fill description from a skin's colorizer values. The constructor is protected,
 * so Create is the way to make one, and the fields are filled in afterwards.
 */
#include "ControlBase/Colorizer.h"

namespace VL {

RCPtr<LColorizer> LColorizer::Create(const WideString& name, int32_t type, const Color& color, const Color& endColor,
                                     float startX, float startY, float endX, float endY) {
  // No value is checked: the type and the points are stored as given.
  RCPtr<LColorizer> colorizer(new LColorizer);
  colorizer->name = name;
  colorizer->type = type;
  colorizer->color = color;
  colorizer->endColor = endColor;
  colorizer->startX = startX;
  colorizer->startY = startY;
  colorizer->endX = endX;
  colorizer->endY = endY;
  return colorizer;
}

}  // namespace VL
