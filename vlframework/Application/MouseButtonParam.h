// A mouse button pressed, released or double-clicked: the point (in the receiving control's
// coordinates), the mouse modifier word, the button (1 left, 2 middle, 4 right), whether the event
// belongs to a double-click, and the buttons held at the time (mask 1, 2, 4). Pooled.
#pragma once

#include "Application/PointWithModifiersParam.h"

namespace VL {

class LMouseButtonParam : public LPointWithModifiersParam {
 public:
  // Null when no block can be had.
  static ConstRCPtr<LMouseButtonParam> Create(int32_t button, const PointT<LONG>& point, int32_t modifiers,
                                              bool doubleClick, int32_t buttonsHeld);

  static ReusePool<4>& GetPool();
  static void* operator new(size_t size);
  static void operator delete(void* block);

  int32_t button;
  uint8_t doubleClick;
  int32_t buttonsHeld;

 protected:
  LMouseButtonParam(int32_t button, const PointT<LONG>& point, int32_t modifiers, bool doubleClick,
                    int32_t buttonsHeld)
      : LPointWithModifiersParam(point, modifiers), button(button), doubleClick(doubleClick ? 1 : 0),
        buttonsHeld(buttonsHeld) {}
  ~LMouseButtonParam() override = default;
};

}  // namespace VL

VL_CLASS_NAME(VL::LMouseButtonParam);
