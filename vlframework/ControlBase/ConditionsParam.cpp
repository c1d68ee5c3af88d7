/*
 * Makes the reusable condition records through the class's own operator new; std::bad_alloc gives
 * null.
 */
#include "ControlBase/ConditionsParam.h"

#include <new>

#include "ObjectBase/RCPtr.h"
#include "Utilities/Storage/PooledParameter.h"

namespace VL {

VL_POOLED_PARAMETER(LConditionsParam)

RCPtr<LConditionsParam> LConditionsParam::Create() {
  try {
    // The pointer is mutable, since the owning control rewrites the record for each change.
    return RCPtr<LConditionsParam>(new LConditionsParam());
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace VL
