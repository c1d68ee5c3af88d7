// The payload of a key event: the key code and a flag byte, 1 for events made by the native window
// and by sibling-key dispatch, 0 for events made by focus navigation. UI thread only.
#pragma once

#include "Application/KeyCode.h"
#include "ObjectBase/ConstRCPtr.h"

namespace VL {

class LKeyParam : public virtual LRefCountedObject {
 public:
  // Null when the allocation fails.
  static ConstRCPtr<LKeyParam> Create(const KeyCode& key, uint8_t flag);

  KeyCode key;
  uint8_t flag;

 protected:
  LKeyParam(const KeyCode& key, uint8_t flag) : key(key), flag(flag) {}
  ~LKeyParam() override = default;
};

}  // namespace VL

VL_CLASS_NAME(VL::LKeyParam);
