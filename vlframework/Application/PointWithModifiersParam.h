// A mouse move: the point (in the receiving control's coordinates) and the mouse modifier word, 1
// control, 8 shift, 0x40 alt. Pooled: a steady stream of moves reuses the same few blocks.
#pragma once

#include "Application/PointParam.h"
#include "Utilities/Storage/ReuseAllocator.h"

namespace VL {

class LPointWithModifiersParam : public LPointParam {
 public:
  // Null when no block can be had.
  static ConstRCPtr<LPointWithModifiersParam> Create(const PointT<LONG>& point, int32_t modifiers);

  // The class's process-wide pool.
  static ReusePool<4>& GetPool();
  static void* operator new(size_t size);
  static void operator delete(void* block);

  int32_t modifiers;

 protected:
  LPointWithModifiersParam(const PointT<LONG>& point, int32_t modifiers) : LPointParam(point), modifiers(modifiers) {}
  ~LPointWithModifiersParam() override = default;
};

}  // namespace VL

VL_CLASS_NAME(VL::LPointWithModifiersParam);
