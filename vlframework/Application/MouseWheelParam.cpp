/*
 * Makes wheel-step records through the class's own operator new; an allocation that throws
 * std::bad_alloc gives a null pointer instead.
 */
#include "Application/MouseWheelParam.h"

#include "Utilities/Storage/PooledParameter.h"

namespace VL {

VL_POOLED_PARAMETER(LMouseWheelParam)

ConstRCPtr<LMouseWheelParam> LMouseWheelParam::Create(const PointT<LONG>& point, int32_t modifiers,
                                                      int32_t direction) {
  try {
    // The direction is stored as given, without a range check.
    return ConstRCPtr<LMouseWheelParam>(new LMouseWheelParam(point, modifiers, direction));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace VL
