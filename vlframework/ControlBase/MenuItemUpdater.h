// How a menu asks a control for its items' states while it is shown: the control's UpdateMenuItemState
// through this small object, which a menu (or a menu bar for its menus) can hold without holding the menu's
// owner itself past its life. The reference back to the control counts as an internal reference of the
// control; the control's final release detaches it, after which every question is answered "not handled".
//
// Threads: the UI thread only.
#pragma once

#include "ObjectBase/RCPtr.h"
#include "Utilities/Storage/StringT.h"

namespace VL {

class LControl;
class LMenuDescriptor;
struct MenuItemState;

class LMenuItemUpdater : public virtual LRefCountedObject {
 public:
  static ConstRCPtr<LMenuItemUpdater> Create(LControl* control);

  // The control's answer (0 handled, 1 not), or 1 once the control has gone.
  int UpdateMenuItemState(const ConstRCPtr<LMenuDescriptor>& menu, int index, const StringT<WCHAR, char>& commandId,
                          MenuItemState& state) const;
  ConstRCPtr<LControl> GetControl() const;
  // Drops the reference back to the control; the control's final release calls it.
  void Detach();

 protected:
  explicit LMenuItemUpdater(LControl* control);
  ~LMenuItemUpdater() override;

 private:
  LControl* control_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LMenuItemUpdater);
