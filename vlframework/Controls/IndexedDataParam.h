// A notification parameter naming an item of a list by index, with an object that goes with it (none for
// the check-box notifications of the checked list box).
//
// Threads: the UI thread only.
#pragma once

#include <cstdint>

#include "ObjectBase/RCPtr.h"

namespace VL {

class LIndexedDataParam : public virtual LRefCountedObject {
 public:
  static ConstRCPtr<LIndexedDataParam> Create(const ConstRCPtr<LRefCountedObject>& data, int32_t index);

  ConstRCPtr<LRefCountedObject> data;
  int32_t index;

 protected:
  LIndexedDataParam(const ConstRCPtr<LRefCountedObject>& data, int32_t index) : data(data), index(index) {}
  ~LIndexedDataParam() override = default;
};

}  // namespace VL

VL_CLASS_NAME(VL::LIndexedDataParam);
