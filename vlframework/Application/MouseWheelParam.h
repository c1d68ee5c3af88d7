// A wheel step: the point (in the window's client coordinates), the mouse modifier word and the
// direction (0 vertical towards the user, 1 vertical away, 2 left, 3 right). Pooled.
#pragma once

#include "Application/PointWithModifiersParam.h"

namespace VL {

class LMouseWheelParam : public LPointWithModifiersParam {
 public:
  // Null when no block can be had.
  static ConstRCPtr<LMouseWheelParam> Create(const PointT<LONG>& point, int32_t modifiers, int32_t direction);

  static ReusePool<4>& GetPool();
  static void* operator new(size_t size);
  static void operator delete(void* block);

  int32_t direction;

 protected:
  LMouseWheelParam(const PointT<LONG>& point, int32_t modifiers, int32_t direction)
      : LPointWithModifiersParam(point, modifiers), direction(direction) {}
  ~LMouseWheelParam() override = default;
};

}  // namespace VL

VL_CLASS_NAME(VL::LMouseWheelParam);
