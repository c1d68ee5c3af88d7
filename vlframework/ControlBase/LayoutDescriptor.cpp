/*
 * Creates and copies layout descriptors and reads or writes one axis's rules or limits at a time,
 * picking the X member for axis 0 and the Y member for axis 1. Any other axis is rejected with
 * E_INVALIDARG before a field is read or written.
 */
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

HRESULT LLayoutDescriptor::SetAxisRules(int axis, const LLayoutPlacementRule& placement, const LLayoutRule& size) {
  // Checking the axis first means a bad axis leaves both fields as they were, while a valid one
  // assigns through the chosen member in place.
  if (axis != 0 && axis != 1) return E_INVALIDARG;
  (axis == 0 ? xPlacement : yPlacement) = placement;
  (axis == 0 ? xSize : ySize) = size;
  return S_OK;
}

HRESULT LLayoutDescriptor::GetAxisLimits(int axis, LLayoutLimit& minimum, LLayoutLimit& maximum) const {
  if (axis != 0 && axis != 1) return E_INVALIDARG;
  minimum = axis == 0 ? xMinimum : yMinimum;
  maximum = axis == 0 ? xMaximum : yMaximum;
  return S_OK;
}

HRESULT LLayoutDescriptor::SetAxisLimits(int axis, const LLayoutLimit& minimum, const LLayoutLimit& maximum) {
  if (axis != 0 && axis != 1) return E_INVALIDARG;
  (axis == 0 ? xMinimum : yMinimum) = minimum;
  (axis == 0 ? xMaximum : yMaximum) = maximum;
  return S_OK;
}

// Copy-constructs, so later plain assignments to one descriptor's fields do not reach the other.
RCPtr<LLayoutDescriptor> LLayoutDescriptor::Clone() const { return RCPtr<LLayoutDescriptor>(new LLayoutDescriptor(*this)); }

}  // namespace VL
