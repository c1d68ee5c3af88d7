/*
 * Drives a menu-bar field. It finds its "popupMenu" part, subscribes to that popup's visibility
 * and item-activated notifications, and opens or hides the popup while choosing among the four
 * looks. Opening moves the popup left just enough to end inside the top-level control. Under a
 * held left press, opening also starts the popup's capture at the recorded press point, so the
 * press becomes a drag. A hover that enters a field while a sibling's menu is open moves the open
 * menu to this field. The drop-down base decides when a press opens.
 */
#include "Controls/ComboMenu.h"

#include <cmath>

#include "ControlBase/ConditionsParam.h"
#include "ControlBase/LayoutDescriptor.h"
#include "ControlBase/ResultWords.h"
#include "Notification/NotificationNames.h"

namespace VL {

namespace {

// A visible popup whose frame has a zero width or height counts as closed.
bool PopupOpen(const ConstRCPtr<LPopupMenu>& popup) {
  return popup && popup->IsVisible(0) && popup->GetFrame().width > 0 && popup->GetFrame().height > 0;
}

}  // namespace

int LComboMenu::Initialize() {
  if (LDropDownControl::Initialize() < 0) return E_FAIL;
  handler_ = LNotificationHandler<LComboMenu>::Create(this);
  ConstRCPtr<LPopupMenu> popup = GetPopupMenu();
  // Without a popup the field still initializes and simply has nothing to drop down; a failing
  // base stops earlier with E_FAIL.
  if (!popup) return 0;
  if (handler_) {
    handler_->AddHandler(&LComboMenu::OnPopupVisibilityChange, popup, NID_VISIBLITY_CONDITION_CHANGE, 0);
    handler_->AddHandler(&LComboMenu::OnPopupItemActivated, popup, NID_ITEM_ACTIVATED, 0);
  }
  // The field hides the popup itself, in OnPopupItemActivated.
  RCPtr<LPopupMenu>(popup)->closesItself = false;
  return 0;
}

int LComboMenu::PostInitialize() {
  ConstRCPtr<LPopupMenu> popup = GetPopupMenu();
  // The skin's x offset is kept as the resting place. Each opening starts from it, so a shift made
  // for one opening is undone at the next opening that fits.
  if (popup && popup->GetLayoutRules()) popupOffsetX_ = popup->GetLayoutRules()->xPlacement.absolute;
  return 0;
}

ConstRCPtr<LPopupMenu> LComboMenu::GetPopupMenu() const {
  return ConstRCPtr<LPopupMenu>(FindChildByName(u"popupMenu"));
}

bool LComboMenu::IsDropDownOpen() const { return PopupOpen(GetPopupMenu()); }

bool LComboMenu::IsHovered() const { return (GetConditionFlags() & LConditionsParam::kHover) != 0; }

void LComboMenu::SelectRestingLook() { SelectLook(IsHovered() ? kHoverLook : kNormalLook, true); }

ConstRCPtr<LComboMenu> LComboMenu::FindOpenSiblingMenu() const {
  const ConstRCPtr<LControl>& parent = GetParent();
  if (!parent) return nullptr;
  const ChildControlList& children = parent->GetChildren();
  // Scans from the last child in creation order back to the first, so the latest created open menu
  // wins. It may be this field itself, and a child that yields a null reference is skipped.
  for (int i = children.GetCount() - 1; i >= 0; --i) {
    ConstRCPtr<LComboMenu> sibling(children.GetAt(static_cast<uint32_t>(i), kCreationOrder));
    if (sibling && sibling->IsDropDownOpen()) return sibling;
  }
  return nullptr;
}

int LComboMenu::ShowDropDown(bool open) {
  ConstRCPtr<LControl> self(this);
  ConstRCPtr<LPopupMenu> found = GetPopupMenu();
  if (!found) return 0;
  RCPtr<LPopupMenu> popup(found);
  if (open && popup->GetLayoutRules()) {
    // Example: top-level width 800, popup width 200, offset 0, field's left edge at 700 in the
    // top-level control. 700 + 200 > 800, so the point becomes 600, which converted back gives x =
    // -100 in the field's coordinates.
    double x = popupOffsetX_;
    ConstRCPtr<LControl> top = GetTopLevelControl();
    if (top) {
      PointT<double> point{popupOffsetX_, 0};
      top->ConvertPointFromControl(this, point);
      const double width = popup->GetFrame().width;
      if (width + point.x > top->GetFrame().width) {
        point.x = top->GetFrame().width - width;
        if (point.x < 0) point.x = 0;
        ConvertPointFromControl(top.Get(), point);
        x = point.x;
      }
    }
    LLayoutPlacementRule placement = popup->GetLayoutRules()->xPlacement;
    const LLayoutRule size = popup->GetLayoutRules()->xSize;
    // The axis is laid out again only when the offset actually changes.
    if (placement.absolute != x) {
      placement.absolute = x;
      popup->SetAxisLayout(0, placement, size);
    }
  }
  popup->SetVisible(open);
  if (open) {
    // Refused, the menu opens without the focus: the pointer still works it.
    (void)popup->SetFocus(true);
    SelectLook(kOpenLook, true);
    // The popup's capture begins at the recorded press, so the held press goes on as a drag over
    // the menu.
    if (GetConditionFlags() & LConditionsParam::kLeftPressed) {
      popup->OnBeginCapture(1, static_cast<int>(std::lround(pressPoint_.x)), static_cast<int>(std::lround(pressPoint_.y)));
    }
  } else {
    SelectRestingLook();
  }
  return 0;
}

int LComboMenu::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) {
  if (!conditions) return 0;
  ConstRCPtr<LControl> self(this);
  if (IsEnabled(true)) {
    SelectLook(IsDropDownOpen() ? kOpenLook : IsHovered() ? kHoverLook : kNormalLook, true);
    const bool hoverChanged = ((conditions->oldConditions ^ conditions->newConditions) & LConditionsParam::kHover) != 0;
    // Only a hover that has just come on, with another field's menu open, moves the menu here.
    if (hoverChanged && IsHovered()) {
      ConstRCPtr<LComboMenu> open = FindOpenSiblingMenu();
      if (open && open.Get() != this) {
        RCPtr<LComboMenu> sibling(open);
        // The sibling's popup is hidden directly and its look reset before this field opens.
        if (ConstRCPtr<LPopupMenu> other = sibling->GetPopupMenu()) RCPtr<LPopupMenu>(other)->SetVisible(false);
        sibling->SelectRestingLook();
        ShowDropDown(true);
      }
    }
  } else {
    SelectLook(kDisabledLook, true);
  }
  if (conditions->CameOn(LConditionsParam::kLeftPressed)) {
    ConstRCPtr<LPopupMenu> popup = GetPopupMenu();
    // The press is stored relative to the popup's frame origin before the base's rule can open the
    // popup, so ShowDropDown's capture starts from this press.
    const PointT<double> origin = popup ? PointT<double>{popup->GetFrame().x, popup->GetFrame().y} : PointT<double>{0, 0};
    pressPoint_ = {conditions->x - origin.x, conditions->y - origin.y};
  }
  // A disabled field never opens on a press.
  if (!IsEnabled(true)) return 0;
  return LDropDownControl::OnConditionsChanged(conditions);
}

int LComboMenu::OnPopupItemActivated(const ConstRCPtr<LNotificationDistributor>& /*sender*/,
                                     const ConstRCPtr<LNotification>& /*notification*/) {
  ConstRCPtr<LControl> self(this);
  if (ConstRCPtr<LPopupMenu> popup = GetPopupMenu()) RCPtr<LPopupMenu>(popup)->SetVisible(false);
  SelectRestingLook();
  // kHandled stops DispatchToHandler from passing the activation on to the base's handlers.
  return kHandled;
}

int LComboMenu::OnPopupVisibilityChange(const ConstRCPtr<LNotificationDistributor>& /*sender*/,
                                        const ConstRCPtr<LNotification>& /*notification*/) {
  if (IsDropDownOpen()) {
    SelectLook(kOpenLook, true);
  } else {
    SelectRestingLook();
  }
  return 0;
}

int LComboMenu::DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                                  const ConstRCPtr<LNotification>& notification) {
  // The field's own handlers come first; only a zero result lets the base's handlers see the
  // notification.
  const int result = handler_ ? handler_->Dispatch(sender, notification) : 0;
  return result != 0 ? result : LDropDownControl::DispatchToHandler(sender, notification);
}

int LComboMenu::OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) {
  if (handler_) handler_->RemoveEntry(distributor, id);
  return LDropDownControl::OnUnregister(distributor, id);
}

}  // namespace VL
