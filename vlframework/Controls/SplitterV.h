// A vertical splitter bar: it moves along X, shows the west-east sizing pointer and changes the width of
// its reference control.
#pragma once

#include "Controls/SplitterBase.h"

namespace VL {

class LSplitterV : public LSplitterBase {
 public:
  LSplitterV(const ConstRCPtr<LControl>& parent, const String& name) : LSplitterBase(parent, name, 1) {}

 protected:
  ~LSplitterV() override = default;
};

}  // namespace VL

VL_CLASS_NAME(VL::LSplitterV);
