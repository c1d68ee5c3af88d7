// The payload of a control's condition notifications and of OnConditionsChanged: the condition word before
// and after the change (the bits of LControl::GetConditionFlags) and the press origin of the current
// capture in the parent's content coordinates. Each control makes one when it is constructed and reuses it
// for every change, so hover, press and focus traffic makes no parameter objects. Pooled.
//
// Threads: the UI thread only.
#pragma once

#include <cstdint>

#include "ObjectBase/RCPtr.h"
#include "Utilities/Storage/ReuseAllocator.h"

namespace VL {

class LConditionsParam : public virtual LRefCountedObject {
 public:
  // Null when no block can be had.
  static RCPtr<LConditionsParam> Create();

  // Bits of the condition word.
  static constexpr uint32_t kHasFocus = 0x1;
  static constexpr uint32_t kContainsFocus = 0x2;
  static constexpr uint32_t kHover = 0x4;
  static constexpr uint32_t kCapture = 0x8;
  static constexpr uint32_t kLeftPressed = 0x10;
  static constexpr uint32_t kLeftDragging = 0x80;
  static constexpr uint32_t kEnabled = 0x400;
  static constexpr uint32_t kVisible = 0x800;
  static constexpr uint32_t kHoverOrOverride = 0x1000;

  bool CameOn(uint32_t bit) const { return (newConditions & bit) && !(oldConditions & bit); }
  bool WentOff(uint32_t bit) const { return (oldConditions & bit) && !(newConditions & bit); }

  static ReusePool<4>& GetPool();
  static void* operator new(size_t size);
  static void operator delete(void* block);

  uint32_t oldConditions = 0;
  uint32_t newConditions = 0;
  double x = 0;
  double y = 0;

 protected:
  LConditionsParam() = default;
  ~LConditionsParam() override = default;
};

}  // namespace VL

VL_CLASS_NAME(VL::LConditionsParam);
