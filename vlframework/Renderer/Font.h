// A font of the renderers. So far only what the process-wide font map needs of it: a framework object,
// keyed by identity. The rendering subsystem gives it its face, size and style.
#pragma once

#include "ObjectBase/RCPtr.h"

namespace VL {

class LFont : public virtual LRefCountedObject {
 public:
  static RCPtr<LFont> Create() { return RCPtr<LFont>(new LFont); }

 protected:
  LFont() = default;
  ~LFont() override = default;
};

}  // namespace VL

VL_CLASS_NAME(VL::LFont);
