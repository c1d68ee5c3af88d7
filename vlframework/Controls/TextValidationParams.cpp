/*
 * Makes the reference-counted validation record through Create, since its constructor is
 * protected.
 */
#include "Controls/TextValidationParams.h"

namespace VL {

RCPtr<LTextValidationParams> LTextValidationParams::Create(const String& text) {
  return RCPtr<LTextValidationParams>(new LTextValidationParams(text));
}

}  // namespace VL
