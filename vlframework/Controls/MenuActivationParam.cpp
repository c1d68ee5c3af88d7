/*
 * Builds pooled menu command parameters, catching std::bad_alloc so that a failed allocation
 * yields a null pointer instead of an exception.
 */
#include "Controls/MenuActivationParam.h"

#include <new>

#include "Utilities/Storage/PooledParameter.h"

namespace VL {

VL_POOLED_PARAMETER(LMenuActivationParam)

ConstRCPtr<LMenuActivationParam> LMenuActivationParam::Create(const ConstRCPtr<LMenuDescriptor>& menu,
                                                              int32_t itemIndex) {
  try {
    return ConstRCPtr<LMenuActivationParam>(new LMenuActivationParam(menu, itemIndex));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace VL
