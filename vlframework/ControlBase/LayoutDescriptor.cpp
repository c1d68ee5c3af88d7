#include "ControlBase/LayoutDescriptor.h"

#include <winerror.h>

namespace VL {

RCPtr<LLayoutDescriptor> LLayoutDescriptor::Create() { return RCPtr<LLayoutDescriptor>(new LLayoutDescriptor); }

HRESULT LLayoutDescriptor::GetAxisRules(int axis, LLayoutPlacementRule& placement, LLayoutRule& size) const {
  if (axis != 0 && axis != 1) return E_INVALIDARG;
  placement = axis == 0 ? xPlacement : yPlacement;
  size = axis == 0 ? xSize : ySize;
  return S_OK;
}

}  // namespace VL
