// The parameter of a menu command: the menu whose items were shown (for a submenu, its parent entry) and
// the position of the chosen item in it. Pooled like the other event parameters.
#pragma once

#include "Controls/MenuDescriptor.h"
#include "Utilities/Storage/ReuseAllocator.h"

namespace VL {

class LMenuActivationParam : public virtual LRefCountedObject {
 public:
  // Null when no block can be had.
  static ConstRCPtr<LMenuActivationParam> Create(const ConstRCPtr<LMenuDescriptor>& menu, int32_t itemIndex);

  static ReusePool<4>& GetPool();
  static void* operator new(size_t size);
  static void operator delete(void* block);

  ConstRCPtr<LMenuDescriptor> menu;
  int32_t itemIndex;

 protected:
  LMenuActivationParam(const ConstRCPtr<LMenuDescriptor>& menu, int32_t itemIndex) : menu(menu), itemIndex(itemIndex) {}
  ~LMenuActivationParam() override = default;
};

}  // namespace VL

VL_CLASS_NAME(VL::LMenuActivationParam);
