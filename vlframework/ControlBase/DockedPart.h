// A visual part placed in a look: docked to some edges of the look's frame at offsets, optionally with a
// fixed width or height. A look's client part is docked on all four sides.
#pragma once

#include <cstdint>

#include "ControlBase/VisualPart.h"
#include "ControlBase/VisualPartDescriptor.h"

namespace VL {

struct LDockingRecord {
  enum Edge : int32_t { kLeft = 1, kTop = 2, kRight = 4, kBottom = 8, kAllEdges = 15 };

  int32_t docking = 0;  // Edge bits
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool hasFixedWidth = false;
  int32_t width = 0;
  bool hasFixedHeight = false;
  int32_t height = 0;
};

class LDockedPart : public virtual LRefCountedObject {
 public:
  static RCPtr<LDockedPart> Create(const RCPtr<LVisualPartDescriptor>& part, const LDockingRecord& docking) { return RCPtr<LDockedPart>(new LDockedPart(part, docking)); }

  // The visual part of the part descriptor this reference names; null when it names none.
  ConstRCPtr<LVisualPart> GetVisualPart() const { return part ? part->GetVisualPart() : nullptr; }

  RCPtr<LVisualPartDescriptor> part;
  LDockingRecord docking;

 protected:
  LDockedPart(const RCPtr<LVisualPartDescriptor>& part, const LDockingRecord& docking) : part(part), docking(docking) {}
  ~LDockedPart() override = default;
};

}  // namespace VL

VL_CLASS_NAME(VL::LDockedPart);
