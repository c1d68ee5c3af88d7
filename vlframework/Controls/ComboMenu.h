// A field that drops down a menu (its "popupMenu" part) under a left press, so the press can go on as a
// drag onto an item. Side by side, combo menus make a menu bar: while one is open, the pointer entering a
// sibling closes the open one and opens the sibling's. The popup is only ever hidden, never removed: it
// stays a part of the field.
//
// Threads: the UI thread only; no locks.
#pragma once

#include "Controls/DropDownControl.h"
#include "Controls/PopupMenu.h"

namespace VL {

class LComboMenu : public LDropDownControl {
 public:
  // A menu-bar field's own four look slots, in place of the drop-down control's seven.
  enum Look : int {
    kNormalLook = 0,    // closed, the pointer elsewhere
    kHoverLook = 1,     // closed, the pointer over it
    kOpenLook = 2,      // its "popupMenu" open
    kDisabledLook = 3,  // it or an ancestor disabled
    kLookCount = 4,     // the length of the list
  };

  LComboMenu(const ConstRCPtr<LControl>& parent, const String& name) : LDropDownControl(parent, name) {}

  int OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) override;
  int OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) override;
  int Initialize() override;
  int PostInitialize() override;
  bool IsDropDownOpen() const override;
  int ShowDropDown(bool open) override;

  ConstRCPtr<LPopupMenu> GetPopupMenu() const;
  ConstRCPtr<LComboMenu> FindOpenSiblingMenu() const;

  int OnPopupVisibilityChange(const ConstRCPtr<LNotificationDistributor>& sender,
                              const ConstRCPtr<LNotification>& notification);
  int OnPopupItemActivated(const ConstRCPtr<LNotificationDistributor>& sender,
                           const ConstRCPtr<LNotification>& notification);

 protected:
  ~LComboMenu() override = default;

  int DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                        const ConstRCPtr<LNotification>& notification) override;

 private:
  bool IsHovered() const;
  void SelectRestingLook();

  RCPtr<LNotificationHandler<LComboMenu>> handler_;
  double popupOffsetX_ = 0;
  PointT<double> pressPoint_{0, 0};
};

}  // namespace VL

VL_CLASS_NAME(VL::LComboMenu);
