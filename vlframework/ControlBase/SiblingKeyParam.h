// The payload of "NID_SIBLING_KEY": a key offered to the siblings of the control it came from before
// anyone else sees it, so a sibling's local hot key wins over the focused control's own key handling. A
// receiver that uses the key sets handled to 0; it is -1 when the key is offered.
//
// Threads: the UI thread only.
#pragma once

#include "Application/KeyCode.h"
#include "ObjectBase/RCPtr.h"

namespace VL {

class LControl;

class LSiblingKeyParam : public virtual LRefCountedObject {
 public:
  // Null when the allocation fails.
  static RCPtr<LSiblingKeyParam> Create(const KeyCode& key, const ConstRCPtr<LControl>& origin);

  KeyCode key;
  ConstRCPtr<LControl> origin;
  int handled = -1;

 protected:
  LSiblingKeyParam(const KeyCode& key, const ConstRCPtr<LControl>& origin);
  ~LSiblingKeyParam() override;
};

}  // namespace VL

VL_CLASS_NAME(VL::LSiblingKeyParam);
