/*
 * Makes plain point records on the heap with non-throwing new.
 */
#include "Application/PointParam.h"

#include <new>

namespace VL {

ConstRCPtr<LPointParam> LPointParam::Create(const PointT<LONG>& point) {
  // A failed allocation leaves param null, and that null is what the pointer is built from.
  LPointParam* param = new (std::nothrow) LPointParam(point);
  return ConstRCPtr<LPointParam>(param);
}

}  // namespace VL
