// The payload of a list box's item condition notifications ("NID_ITEM_HOVER_CONDITION_CHANGE",
// "NID_ITEM_LEFT_DRAG_CONDITION_CHANGE"): the item control's conditions record, and which item it shows,
// its active look and whether the pointer itself (not a hover override) is over it. Made per change:
// unlike the control's own record it is not reused, since listeners may keep it.
//
// Threads: the UI thread only.
#pragma once

#include "ControlBase/ConditionsParam.h"

namespace VL {

class LItemConditionsParam : public LConditionsParam {
 public:
  static ConstRCPtr<LItemConditionsParam> Create(const LConditionsParam& conditions, int32_t itemIndex,
                                                  int32_t lookIndex, bool pointerOver);

  // The conditions record's pool holds blocks of its own size only.
  static void* operator new(size_t size) { return ::operator new(size); }
  static void operator delete(void* block) { ::operator delete(block); }

  int32_t itemIndex = -1;
  int32_t lookIndex = -1;
  bool pointerOver = false;

 protected:
  LItemConditionsParam() = default;
  ~LItemConditionsParam() override = default;
};

}  // namespace VL

VL_CLASS_NAME(VL::LItemConditionsParam);
