// What the control core asks of the controls it shows over a control or finds as a window's content,
// without knowing their classes: the tooltip, the popup menu and the dialog of the controls library take
// these roles. The core makes the tooltip and the popup through the factory by their skin names and finds
// a role by a cross-cast of the control it holds; a control without the role is not one (a skin may name
// another class), and the core acts as it would without the control.
//
// Threads: the UI thread only.
#pragma once

#include "ObjectBase/ConstRCPtr.h"

namespace VL {

class LMenuDescriptor;

// The tooltip a control's ShowToolTip makes under it (the text set first, through the control's SetText).
class IToolTipRole {
 public:
  // Arms the tip; 0.
  virtual int Show() = 0;
  // Hides it and hands it to its owner's deferred close; 0, or the owner's refusal.
  virtual int Hide() = 0;

 protected:
  ~IToolTipRole() = default;
};

// The popup menu a control's ShowContextMenu makes under it.
class IPopupMenuRole {
 public:
  // Shows a copy of the menu's items from the next popup on: 0, or 1 when no row is there to measure them;
  // E_INVALIDARG for a null menu.
  [[nodiscard]] virtual int SetMenu(const ConstRCPtr<LMenuDescriptor>& menu) = 0;
  // Opens at the pointer; 0, or a failure when it cannot be shown.
  virtual int PopupAtPointer() = 0;

 protected:
  ~IPopupMenuRole() = default;
};

// A window's content that closes as a dialog, with a result, when the system asks the window to close.
class IDialogRole {
 public:
  // 0 when the window was asked to close; 1 when a handler cancelled; the root window's failure.
  virtual int Close(int result) = 0;

 protected:
  ~IDialogRole() = default;
};

}  // namespace VL
