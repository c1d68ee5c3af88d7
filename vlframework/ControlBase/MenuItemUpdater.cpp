/*
 * Lets a menu reach a control through an object it may hold. The updater keeps a raw pointer to
 * the control together with a normal and an internal reference to it. Detach drops both references
 * and clears the pointer; after that, UpdateMenuItemState answers kNotHandled without touching the
 * control.
 */
#include "ControlBase/MenuItemUpdater.h"

#include "ControlBase/Control.h"
#include "ControlBase/ResultWords.h"

namespace VL {

ConstRCPtr<LMenuItemUpdater> LMenuItemUpdater::Create(LControl* control) {
  return ConstRCPtr<LMenuItemUpdater>(new LMenuItemUpdater(control));
}

LMenuItemUpdater::LMenuItemUpdater(LControl* control) : control_(control) {
  control_->AddRef();
  // This internal count is undone by the -1 in Detach.
  control_->AdjustInternalRefCount(1);
}

LMenuItemUpdater::~LMenuItemUpdater() { Detach(); }

void LMenuItemUpdater::Detach() {
  LControl* control = control_;
  if (!control) return;
  // The pointer is cleared before Release, which may reach the control's final release and call
  // Detach again; the second call then returns at once.
  control_ = nullptr;
  control->AdjustInternalRefCount(-1);
  control->Release();
}

ConstRCPtr<LControl> LMenuItemUpdater::GetControl() const { return ConstRCPtr<LControl>(control_); }

int LMenuItemUpdater::UpdateMenuItemState(const ConstRCPtr<LMenuDescriptor>& menu, int index,
                                          const StringT<WCHAR, char>& commandId, MenuItemState& state) const {
  if (!control_) return kNotHandled;
  // The control may drop its last outside holder while it answers.
  ConstRCPtr<LControl> control(control_);
  return RCPtr<LControl>(control)->UpdateMenuItemState(menu, index, commandId, state);
}

}  // namespace VL
