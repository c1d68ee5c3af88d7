// One skin `SubControl`, or the root of a top-level skin: the class and name of the control to create, its
// skin, layout and creation parameters, and its nested descriptors. Roots are held by the control factory
// and hold their tree downwards; the parent reference does not own. Children, skin, layout and parameters
// are shared with every duplicate.
#pragma once

#include "ControlBase/LayoutDescriptor.h"
#include "ControlBase/SkinDescriptor.h"
#include "ControlBase/StringTable.h"
#include "Utilities/Storage/RCPtrArray.h"

namespace VL {

class LControl;
class LControlDescriptor;

// Builds the control of a descriptor under a parent (possibly empty); the factory caches it in the
// descriptor on first use.
using ControlCreateFunction = ConstRCPtr<LControl> (*)(const ConstRCPtr<LControl>& parent,
                                                       const ConstRCPtr<LControlDescriptor>& descriptor);

class LControlDescriptor : public virtual LRefCountedObject {
 public:
  static RCPtr<LControlDescriptor> Create(const StringT<WCHAR, char>& className, const StringT<WCHAR, char>& name,
                                          LControlDescriptor* parent);

  // Appends; the array's result (the new index, or a negative code).
  int AddSubControl(const RCPtr<LControlDescriptor>& descriptor);
  // A new descriptor with this one's fields; its sub-control array is new, the children in it are the same.
  RCPtr<LControlDescriptor> Duplicate() const;

  StringT<WCHAR, char> className;  // the factory class; "Application" for a skin root
  StringT<WCHAR, char> name;
  LControlDescriptor* parent = nullptr;
  RCPtrArray<LControlDescriptor> subControls;
  RCPtr<LSkinDescriptor> skin;
  RCPtr<LLayoutDescriptor> layout;  // none for a skin root
  RCPtr<LStringTable> properties;
  ControlCreateFunction createFunction = nullptr;

 protected:
  LControlDescriptor(const StringT<WCHAR, char>& className, const StringT<WCHAR, char>& name, LControlDescriptor* parent)
      : className(className), name(name), parent(parent) {}
  ~LControlDescriptor() override = default;
};

}  // namespace VL

VL_CLASS_NAME(VL::LControlDescriptor);
