/*
 * Copies a control's conditions record field by field into a fresh item parameter and adds the
 * item index, active look and pointer flag; each call makes a new object, so a listener may keep
 * it.
 */
#include "Controls/ItemConditionsParam.h"

namespace VL {

ConstRCPtr<LItemConditionsParam> LItemConditionsParam::Create(const LConditionsParam& conditions, int32_t itemIndex,
                                                              int32_t lookIndex, bool pointerOver) {
  // The item part starts from its -1 and false defaults and is overwritten below.
  RCPtr<LItemConditionsParam> parameter(new LItemConditionsParam);
  parameter->oldConditions = conditions.oldConditions;
  parameter->newConditions = conditions.newConditions;
  parameter->x = conditions.x;
  parameter->y = conditions.y;
  parameter->itemIndex = itemIndex;
  parameter->lookIndex = lookIndex;
  parameter->pointerOver = pointerOver;
  return parameter;
}

}  // namespace VL
