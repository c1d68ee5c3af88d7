// The parameter of a cancellable notification ("NID_DIALOG_CLOSING"): a handler sets cancel to stop what
// is about to happen.
#pragma once

#include <cstdint>

#include "ObjectBase/RCPtr.h"

namespace VL {

class LCancelArgs : public LRefCountedObject {
 public:
  static RCPtr<LCancelArgs> Create() { return RCPtr<LCancelArgs>(new LCancelArgs); }

  uint8_t cancel = 0;

 protected:
  LCancelArgs() = default;
  ~LCancelArgs() override = default;
};

}  // namespace VL

VL_CLASS_NAME(VL::LCancelArgs);
