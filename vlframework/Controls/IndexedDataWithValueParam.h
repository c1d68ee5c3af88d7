// An indexed parameter with a value: a check box's value (1.0 checked, 0.0 not) at the time its item's
// check changed or was clicked.
//
// Threads: the UI thread only.
#pragma once

#include "Controls/IndexedDataParam.h"

namespace VL {

class LIndexedDataWithValueParam : public LIndexedDataParam {
 public:
  static ConstRCPtr<LIndexedDataWithValueParam> Create(const ConstRCPtr<LRefCountedObject>& data, int32_t index,
                                                       double value);

  double value;

 protected:
  LIndexedDataWithValueParam(const ConstRCPtr<LRefCountedObject>& data, int32_t index, double value)
      : LIndexedDataParam(data, index), value(value) {}
  ~LIndexedDataWithValueParam() override = default;
};

}  // namespace VL

VL_CLASS_NAME(VL::LIndexedDataWithValueParam);
