// A byte buffer that is itself a framework object: held through smart pointers and shared copy-on-write.
#pragma once

#include "ObjectBase/ConstRCPtr.h"
#include "Utilities/Storage/IBuffer.h"

namespace VL {

class LIBuffer : public virtual IBuffer, public virtual LRefCountedObject {
 public:
  // A new buffer of the same class holding `size` bytes: the bytes from `offset` on, as many as there
  // are, then zeros. The source is not changed.
  virtual RCPtr<LIBuffer> CopyRange(uint32_t size, uint32_t offset) const = 0;
};

}  // namespace VL

VL_CLASS_NAME(VL::LIBuffer);
