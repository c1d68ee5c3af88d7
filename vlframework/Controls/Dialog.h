// A control that stands for a dialog window. Closing it with a result asks its handlers first
// ("NID_DIALOG_CLOSING" with a LCancelArgs they may set), then asks the root window to end its modal run
// with the result, and only once the window took the request raises "NID_DIALOG_CLOSED" and runs the
// closed hook. The result is stored before anyone is asked, so handlers can read it, and it survives a
// cancelled close.
//
// Threads: the UI thread only.
#pragma once

#include "ControlBase/ControlRoles.h"
#include "Controls/Panel.h"

namespace VL {

class LDialog : public LPanel, public IDialogRole {
 public:
  LDialog(const ConstRCPtr<LControl>& parent, const String& name) : LPanel(parent, name) {}

  using LControl::Close;
  // 0 when the window was asked to close; 1 when a handler cancelled; the root window's failure (E_FAIL
  // without a root window or a system window), in which case the dialog did not close.
  int Close(int result) override;
  int GetResult() const { return result_; }

 protected:
  ~LDialog() override = default;

  // Runs after "NID_DIALOG_CLOSED".
  virtual int OnClosed() { return 0; }

 private:
  int result_ = 0;
};

}  // namespace VL

VL_CLASS_NAME(VL::LDialog);
