/*
 * Builds control descriptors. Create wraps a new descriptor in a reference-counted pointer,
 * AddSubControl appends a child, and Duplicate copies every field into a new descriptor.
 */
#include "ControlBase/ControlDescriptor.h"

namespace VL {

RCPtr<LControlDescriptor> LControlDescriptor::Create(const WideString& className, const WideString& name,
                                                     LControlDescriptor* parent) {
  return RCPtr<LControlDescriptor>(new LControlDescriptor(className, name, parent));
}

int LControlDescriptor::AddSubControl(const RCPtr<LControlDescriptor>& descriptor) { return subControls.Add(descriptor); }

RCPtr<LControlDescriptor> LControlDescriptor::Duplicate() const {
  // The copy gets the same parent pointer but is not added to that parent's subControls, so the
  // parent does not list it.
  RCPtr<LControlDescriptor> copy(new LControlDescriptor(className, name, parent));
  copy->subControls = subControls;
  copy->skin = skin;
  copy->layout = layout;
  copy->properties = properties;
  copy->createFunction = createFunction;
  return copy;
}

}  // namespace VL
