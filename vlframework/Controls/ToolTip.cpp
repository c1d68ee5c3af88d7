#include "Controls/ToolTip.h"

namespace VL {

int LToolTip::Hide() {
  armed_ = false;
  ConstRCPtr<LControl> self(this);
  SetVisible(false);
  const ConstRCPtr<LControl>& owner = GetParent();
  return owner ? RCPtr<LControl>(owner)->CloseChildOnIdle(self) : 0;
}

}  // namespace VL
