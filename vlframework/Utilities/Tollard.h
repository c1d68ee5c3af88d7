// The application's settings-file manager: a framework object that forwards every operation to its own
// ini-file library proxy (CTollardProxy), which it creates not loaded and destroys with itself (unloading
// the library when it is still loaded).
#pragma once

#include <memory>

#include "ObjectBase/RCPtr.h"
#include "Utilities/ITollard.h"

class CTollardProxy;

namespace VL {

class LTollard : public ITollard, public virtual LRefCountedObject {
 public:
  static RCPtr<LTollard> Create();

  // Every operation, forwarded to the proxy.
  VL_TOLLARD_OVERRIDES;

 private:
  LTollard();
  ~LTollard() override;

  std::unique_ptr<CTollardProxy> proxy_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LTollard);
