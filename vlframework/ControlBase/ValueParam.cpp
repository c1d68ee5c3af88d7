/*
 * Gives the value-change parameter pooled storage through the macro; Create turns a bad_alloc into
 * a null result.
 */
#include "ControlBase/ValueParam.h"

#include <new>

#include "Utilities/Storage/PooledParameter.h"

namespace VL {

VL_POOLED_PARAMETER(LValueParam)

ConstRCPtr<LValueParam> LValueParam::Create(double normalizedValue, double value) {
  try {
    return ConstRCPtr<LValueParam>(new LValueParam(normalizedValue, value));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace VL
