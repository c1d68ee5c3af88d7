// The parameter of "NID_VALUE_CHANGE": the control's normalized value (0 .. 1) and that value mapped into
// the control's range. Pooled: values change on every drag step.
#pragma once

#include "ObjectBase/RCPtr.h"
#include "Utilities/Storage/ReuseAllocator.h"

namespace VL {

class LValueParam : public virtual LRefCountedObject {
 public:
  // Null when no block can be had.
  static ConstRCPtr<LValueParam> Create(double normalizedValue, double value);

  static ReusePool<4>& GetPool();
  static void* operator new(size_t size);
  static void operator delete(void* block);

  double normalizedValue;
  double value;

 protected:
  LValueParam(double normalizedValue, double value) : normalizedValue(normalizedValue), value(value) {}
  ~LValueParam() override = default;
};

}  // namespace VL

VL_CLASS_NAME(VL::LValueParam);
