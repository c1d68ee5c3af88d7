/*
 * Makes mouse-move records through the class's own operator new; std::bad_alloc becomes a null
 * pointer, and other exceptions pass on to the caller.
 */
#include "Application/PointWithModifiersParam.h"

#include "Utilities/Storage/PooledParameter.h"

namespace VL {

VL_POOLED_PARAMETER(LPointWithModifiersParam)

ConstRCPtr<LPointWithModifiersParam> LPointWithModifiersParam::Create(const PointT<LONG>& point, int32_t modifiers) {
  try {
    return ConstRCPtr<LPointWithModifiersParam>(new LPointWithModifiersParam(point, modifiers));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace VL
