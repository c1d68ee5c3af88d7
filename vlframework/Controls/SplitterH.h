// A horizontal splitter bar: it moves along Y, shows the north-south sizing pointer and changes the
// height of its reference control.
#pragma once

#include "Controls/SplitterBase.h"

namespace VL {

class LSplitterH : public LSplitterBase {
 public:
  LSplitterH(const ConstRCPtr<LControl>& parent, const String& name) : LSplitterBase(parent, name, 0) {}

 protected:
  ~LSplitterH() override = default;
};

}  // namespace VL

VL_CLASS_NAME(VL::LSplitterH);
