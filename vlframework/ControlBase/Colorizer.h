// How a visual part is filled: one solid colour, or a gradient between two colours along two points. A
// skin's `Colorizer` element; shared by every part that names it.
#pragma once

#include <cstdint>

#include "ObjectBase/RCPtr.h"
#include "Utilities/Color.h"
#include "Utilities/Storage/StringT.h"

namespace VL {

class LColorizer : public virtual LRefCountedObject {
 public:
  enum Type : int32_t { kSolid = 0, kLinearGradient = 1, kRadialGradient = 2 };

  // endColor and the points mean something only for the gradient types; a solid colorizer is given an
  // all-zero end colour.
  static RCPtr<LColorizer> Create(const StringT<WCHAR, char>& name, int32_t type, const Color& color,
                                  const Color& endColor, float startX, float startY, float endX, float endY);

  StringT<WCHAR, char> name;
  int32_t type = kSolid;
  Color color;
  Color endColor{0, 0, 0, 0};
  float startX = 0;
  float startY = 0;
  float endX = 0;
  float endY = 0;

 protected:
  LColorizer() = default;
  ~LColorizer() override = default;
};

}  // namespace VL

VL_CLASS_NAME(VL::LColorizer);
