// The scroll view that groups other controls and carries the keyboard across them. A key that none of
// its controls used is offered to the panel's children that asked for sibling keys, then handed up to the
// enclosing panel, and at the top to the application's global hot keys, so it reaches them once. Tab
// stays inside a nested panel until its last child and then moves on past the panel in its parent;
// Ctrl+Tab skips the panel's children. A nested panel also relays the sibling keys its parent offers to
// its own children.
//
// Threads: the UI thread only.
#pragma once

#include "Controls/ScrollView.h"

namespace VL {

class LPanel : public LScrollView {
 public:
  LPanel(const ConstRCPtr<LControl>& parent, const String& name) : LScrollView(parent, name) {}

  int OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) override;
  // Without a parent the base's answer, which wraps around; with one, null where the order wraps.
  const ConstRCPtr<LControl>& NextSiblingInTabOrder(const ConstRCPtr<LControl>& child, bool backwards) const override;
  int OnUnhandledKey(const ConstRCPtr<LKeyParam>& key) override;
  [[nodiscard]] int MoveFocus(const ConstRCPtr<LKeyParam>& key) override;
  // Registers for the parent's sibling keys (a nested panel only). A refused registration throws the
  // failed-result exception; a runtime error during it gives E_FAIL.
  int Initialize() override;

  // The handler of the parent's "NID_SIBLING_KEY": offers the key to this panel's children; 1.
  int OnParentSiblingKey(const ConstRCPtr<LNotificationDistributor>& sender,
                         const ConstRCPtr<LNotification>& notification);

 protected:
  ~LPanel() override = default;

  int DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                        const ConstRCPtr<LNotification>& notification) override;

 private:
  RCPtr<LNotificationHandler<LPanel>> handler_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LPanel);
