// The base of every control with a drop-down part (the combo box and its kin). A left press opens the
// drop-down; a press on an open control closes it and must not open it again on the same press. The press
// runs, in the control core's order, the focus (SetFocus, which closes an open drop-down and remembers
// that it did), "NID_MOUSE_DOWN" (which carries that memory over to the press) and the capture (whose
// left-pressed condition opens the drop-down unless this very press closed it). The drop-down also closes
// when the control takes or gives up the focus and when the focus leaves the control and its children; a
// focus move into the control's own children (the drop-down taking it) does not count as leaving.
//
// Derived classes say what their drop-down is: IsDropDownOpen and ShowDropDown.
//
// Threads: the UI thread only.
#pragma once

#include "ControlBase/Control.h"
#include "Notification/NotificationHandler.h"

namespace VL {

class LDropDownControl : public LControl {
 public:
  // The seven look slots every drop-down control shares (DropDownLookIndex chooses among them).
  enum Look : int {
    kNormalLook = 0,       // closed, neither focused nor hovered
    kFocusLook = 1,        // closed, it or a child has the focus
    kHoverLook = 2,        // closed, the pointer over it
    kFocusHoverLook = 3,   // closed, focused and hovered
    kOpenLook = 4,         // the drop-down open
    kOpenHoverLook = 5,    // the drop-down open, the pointer over the control
    kDisabledLook = 6,     // it or an ancestor disabled
    kLookCount = 7,        // the length of the list
  };

  LDropDownControl(const ConstRCPtr<LControl>& parent, const String& name) : LControl(parent, name) {}

  int OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) override;
  // The control core's focus move, then an open drop-down closes; the base's result.
  [[nodiscard]] int SetFocus(bool forward) override;
  // A left press that has just begun opens the drop-down, unless the press closed it.
  int OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) override;
  // Subscribes the control's own "NID_MOUSE_DOWN"; the base's result.
  int Initialize() override;
  // The focus left the control and its children: the drop-down closes first.
  int OnKillFocus() override;

  virtual bool IsDropDownOpen() const = 0;
  virtual int ShowDropDown(bool open) = 0;

  // The control's own "NID_MOUSE_DOWN": remembers that the focus step of this press closed the drop-down;
  // 0, so the chain goes on.
  int OnMouseDownNotification(const ConstRCPtr<LNotificationDistributor>& sender,
                              const ConstRCPtr<LNotification>& notification);

  // The slot of Look for the conditions and the drop-down's state.
  int DropDownLookIndex() const;

  bool ClosedOnFocus() const { return closedOnFocus_; }
  bool PressClosedDropDown() const { return pressClosedDropDown_; }

 protected:
  ~LDropDownControl() override = default;

  int DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                        const ConstRCPtr<LNotification>& notification) override;

 private:
  RCPtr<LNotificationHandler<LDropDownControl>> handler_;
  bool closedOnFocus_ = false;
  bool pressClosedDropDown_ = false;
};

}  // namespace VL

VL_CLASS_NAME(VL::LDropDownControl);
