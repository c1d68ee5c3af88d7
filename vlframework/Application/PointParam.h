// The point of a mouse event, the base of the input event parameters: a reference-counted record that
// the root window hands to a control and the control passes on as the payload of its mouse
// notifications. A plain point comes from the heap; the derived records the root window makes for
// every event come from reuse pools of their own. UI thread only.
#pragma once

#include "ObjectBase/ConstRCPtr.h"
#include "Utilities/PointT.h"

namespace VL {

class LPointParam : public virtual LRefCountedObject {
 public:
  static ConstRCPtr<LPointParam> Create(const PointT<LONG>& point);

  int32_t x;
  int32_t y;

  PointT<LONG> GetPoint() const { return {x, y}; }

 protected:
  explicit LPointParam(const PointT<LONG>& point) : x(point.x), y(point.y) {}
  ~LPointParam() override = default;
};

}  // namespace VL

VL_CLASS_NAME(VL::LPointParam);
