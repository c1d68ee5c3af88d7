/*
 * Builds the valued indexed parameter on the heap, the base part holding data and index, and
 * returns it as a shared reference.
 */
#include "Controls/IndexedDataWithValueParam.h"

namespace VL {

ConstRCPtr<LIndexedDataWithValueParam> LIndexedDataWithValueParam::Create(const ConstRCPtr<LRefCountedObject>& data,
                                                                          int32_t index, double value) {
  return ConstRCPtr<LIndexedDataWithValueParam>(new LIndexedDataWithValueParam(data, index, value));
}

}  // namespace VL
