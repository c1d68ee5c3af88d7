/*
 * Makes mouse button records through the class's own operator new, and turns an allocation failure
 * into a null pointer.
 */
#include "Application/MouseButtonParam.h"

#include "Utilities/Storage/PooledParameter.h"

namespace VL {

VL_POOLED_PARAMETER(LMouseButtonParam)

ConstRCPtr<LMouseButtonParam> LMouseButtonParam::Create(int32_t button, const PointT<LONG>& point, int32_t modifiers,
                                                        bool doubleClick, int32_t buttonsHeld) {
  // Only std::bad_alloc is caught; anything else the allocator or constructor throws passes on to
  // the caller.
  try {
    return ConstRCPtr<LMouseButtonParam>(new LMouseButtonParam(button, point, modifiers, doubleClick, buttonsHeld));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace VL
