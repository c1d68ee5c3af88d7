// The framework application object's base as the framework core sees it: it owns the application's
// settings-file manager, loaded from the program's own folder while the application lives. The rest of
// the application object joins with the application host.
#pragma once

#include "ObjectBase/RCPtr.h"
#include "Utilities/ProcessObjects.h"
#include "Utilities/Tollard.h"

namespace VL {

template <class TApp>
class LApplicationBase : public virtual LRefCountedObject {
 public:
  // Not loaded when the library is missing: the settings then keep their defaults.
  ITollard& GetTollard() const { return *tollard_; }

 protected:
  // The empty folder is the program's own folder (LTollard::Load).
  LApplicationBase() : tollard_(LTollard::Create()) { tollard_->Load(GetEmptyWideString()); }
  ~LApplicationBase() override { tollard_->Unload(); }

 private:
  RCPtr<LTollard> tollard_;
};

}  // namespace VL
