// A framework object that can carry one tag object (held, released with the object). The base of every
// control, list item and menu descriptor, and of the string wrapper.
#pragma once

#include "ObjectBase/ConstRCPtr.h"

namespace VL {

class LTaggableObject : public virtual LRefCountedObject {
 public:
  const ConstRCPtr<LRefCountedObject>& GetTag() const { return tag_; }
  void SetTag(const ConstRCPtr<LRefCountedObject>& tag) { tag_ = tag; }

 protected:
  ~LTaggableObject() override = default;

 private:
  ConstRCPtr<LRefCountedObject> tag_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LTaggableObject);
