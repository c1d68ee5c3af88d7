// The factory's registry of control classes: it builds controls, so it lives with the control core.
#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"
#include "System/RootWindow.h"
#include "Utilities/Exception.h"

namespace VL {

namespace {
constexpr ThrowSite kUnknownClassSite{"VL::LControlFactory::GetControlCreateFunction", "ControlBase\\ControlFactory", 50};
}  // namespace

int LControlFactory::RegisterControlClass(const StringT<WCHAR, char>& className, ControlCreateFunction function) {
  classes_.emplace(className, function);
  return 0;
}

int LControlFactory::GetControlCreateFunction(const StringT<WCHAR, char>& className,
                                              ControlCreateFunction& function) const {
  auto found = classes_.find(className);
  if (found == classes_.end()) Throw<std::runtime_error>(kUnknownClassSite);
  function = found->second;
  return 0;
}

ConstRCPtr<LControl> LControlFactory::CreateControl(const ConstRCPtr<LControlDescriptor>& descriptor,
                                                    const ConstRCPtr<LControl>& parent) {
  if (!descriptor) return nullptr;
  RCPtr<LControlDescriptor> cache(descriptor);
  if (!cache->createFunction) GetControlCreateFunction(cache->className, cache->createFunction);
  if (!cache->createFunction) return nullptr;
  return cache->createFunction(parent, descriptor);
}

ConstRCPtr<LControl> LControlFactory::CreateControl(const WideString& controlName,
                                                    const ConstRCPtr<LRootWindow>& rootWindow) {
  const RCPtr<LControlDescriptor>& descriptor = FindControlDescriptor(controlName);
  if (!descriptor) return nullptr;
  // A top-level control is shown by its window; the document's visibility is for nested controls.
  if (descriptor->layout) descriptor->layout->visible = true;
  ConstRCPtr<LControl> control = CreateControl(descriptor, nullptr);
  // Made without a parent, which is all SetRootWindow asks.
  if (control) (void)RCPtr<LControl>(control)->SetRootWindow(rootWindow);
  return control;
}

HRESULT LControlFactory::ReapplyDescriptor(const ConstRCPtr<LControl>& control) {
  if (!control) return E_FAIL;
  const RCPtr<LControlDescriptor>& descriptor = FindControlDescriptor(control->GetName());
  if (!descriptor) return E_FAIL;
  return RCPtr<LControl>(control)->CreateFromDescriptor(descriptor);
}

}  // namespace VL
