// One plain value boxed as a framework object, so that it can travel as a notification payload or item
// data. Create gives a holder of the value zero; the caller writes the value through the holder, and
// every holder of the same object sees it.
#pragma once

#include "ObjectBase/ConstRCPtr.h"

namespace VL {

template <class T>
class LHolder : public virtual LRefCountedObject {
 public:
  static ConstRCPtr<LHolder> Create() { return ConstRCPtr<LHolder>(new LHolder); }

  // The value, writable through any holder (payloads are handed out as ConstRCPtr).
  T& Value() const { return value_; }

 private:
  LHolder() = default;
  ~LHolder() override = default;

  mutable T value_{};
};

}  // namespace VL

// LONG and int are one type here (the system's long is 32-bit), so one holder serves both.
VL_TYPE_NAME(VL::LHolder<LONG>, "class VL::LHolder<long>");
VL_TYPE_NAME(VL::LHolder<double>, "class VL::LHolder<double>");
VL_TYPE_NAME(VL::LHolder<bool>, "class VL::LHolder<bool>");
