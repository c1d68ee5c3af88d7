// A bitmap of the skins. So far only what the process-wide bitmap cache needs of it: a framework object
// with a name that leaves the cache when nothing else holds it. The bitmap loader gives it its pixels.
#pragma once

#include "ObjectBase/RCPtr.h"
#include "Utilities/Storage/StringT.h"

namespace VL {

class LBitmap : public virtual LRefCountedObject {
 public:
  static RCPtr<LBitmap> Create(const StringT<WCHAR, char>& name) { return RCPtr<LBitmap>(new LBitmap(name)); }

  const StringT<WCHAR, char>& GetName() const { return name_; }

  // Only internal references are left: the bitmap gives up its cache entry, so the release under way
  // destroys it.
  HRESULT ReleaseInternalReferences() override;

 protected:
  explicit LBitmap(const StringT<WCHAR, char>& name) : name_(name) {}
  ~LBitmap() override = default;

 private:
  StringT<WCHAR, char> name_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LBitmap);
