// Pages switched by tab buttons. The skin makes both: a panel "buttonHolder" with one button per tab and a
// panel "pageHolder" with one control per page; a tab and its page share their control name. Selecting a
// tab turns its button on and the others off and shows only the page of that name. A click on a tab button
// also raises "NID_TAB_SELECTED" with the page now shown (null when no page has the name); selecting from
// code raises nothing. The first tab in the button holder's tab order is selected as the control starts,
// and again by name when the skin is applied anew.
//
// Threads: the UI thread only.
#pragma once

#include "Controls/Panel.h"
#include "Notification/NotificationHandler.h"

namespace VL {

class LTabControl : public LPanel {
 public:
  LTabControl(const ConstRCPtr<LControl>& parent, const String& name) : LPanel(parent, name) {}

  int OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) override;
  // The scroll view's reading; on an initialized control the stored tab is selected again.
  [[nodiscard]] int CreateFromDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor) override;
  // Finds the holders, selects the first tab and subscribes to the tab buttons' clicks; E_FAIL when the
  // panel fails, the selection's failure when a holder or the first button is missing.
  int Initialize() override;

  // E_FAIL without a button holder, for an index past its children or a child there that is no button.
  [[nodiscard]] int SelectTabByIndex(int index);
  // Exact names. E_FAIL without a button holder, or (buttons already set) without a page holder.
  [[nodiscard]] int SelectTabByName(const String& name);
  // The creation-order index of the page of the selected tab, -1 when there is none.
  int FindSelectedPageIndex() const;
  const String& GetSelectedTabName() const { return selectedTabName_; }

  // The handler of a tab button's "NID_LEFT_CLICK"; 1.
  int OnTabButtonLeftClick(const ConstRCPtr<LNotificationDistributor>& sender,
                           const ConstRCPtr<LNotification>& notification);

 protected:
  ~LTabControl() override = default;

  int DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                        const ConstRCPtr<LNotification>& notification) override;

 private:
  RCPtr<LNotificationHandler<LTabControl>> handler_;
  RCPtr<LPanel> buttonHolder_;
  RCPtr<LPanel> pageHolder_;
  String selectedTabName_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LTabControl);
