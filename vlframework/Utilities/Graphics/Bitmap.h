// A bitmap of the skins. So far only what the process-wide bitmap cache needs of it: a framework object
// with a name. The bitmap loader gives it its pixels.
#pragma once

#include "ObjectBase/RCPtr.h"
#include "Utilities/Storage/StringT.h"

namespace VL {

class LBitmap : public virtual LRefCountedObject {
 public:
  const StringT<WCHAR, char>& GetName() const { return name_; }

 protected:
  explicit LBitmap(const StringT<WCHAR, char>& name) : name_(name) {}
  ~LBitmap() override = default;

 private:
  StringT<WCHAR, char> name_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LBitmap);
