#include "Controls/IndexedDataParam.h"

namespace VL {

ConstRCPtr<LIndexedDataParam> LIndexedDataParam::Create(const ConstRCPtr<LRefCountedObject>& data, int32_t index) {
  return ConstRCPtr<LIndexedDataParam>(new LIndexedDataParam(data, index));
}

}  // namespace VL
