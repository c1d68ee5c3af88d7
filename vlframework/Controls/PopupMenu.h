// A menu shown as a popup list: each menu item one row (separators, check marks, hot-key texts), items
// that are disabled or separators never highlighted, the owner asked for each item's state every time
// the menu shows, submenus opened beside their item after the pointer rests on it, and the chosen leaf's
// command handed to the owner synchronously with the menu and the item's index. A popup that closes
// itself (a context menu, a submenu of one) hides at once and leaves its parent at the next idle pass.
// The hovered item's help text shows in the application's status bar until the pointer leaves the item.
// A press-drag goes on across the open menus: into a submenu, back to a parent, or onto another field of
// a menu bar, whichever takes the mouse capture from the popup the pointer left.
//
// Threads: the UI thread only; no locks. The hover delay runs on the window's idle passes.
#pragma once

#include "Controls/CheckedListBox.h"
#include "Controls/MenuDescriptor.h"
#include "Controls/MenuItemDescriptor.h"
#include "Controls/MenuListBoxItem.h"
#include "ControlBase/ControlRoles.h"
#include "ControlBase/MenuItemUpdater.h"
#include "Notification/NotificationHandler.h"
#include "Notification/NotificationReceiver.h"

namespace VL {

class LLabel;
class LMenuItemUpdater;
class LNotificationQueue;
class LNotificationReceiver;

class LPopupMenu : public LCheckedListBox, public IPopupMenuRole {
 public:
  // Resting longer than this on an item opens its submenu (or closes another one).
  static constexpr DWORD kSubmenuDelayMs = 250;

  LPopupMenu(const ConstRCPtr<LControl>& parent, const String& name) : LCheckedListBox(parent, name) {}

  int OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) override;
  [[nodiscard]] int SetFocus(bool forward) override;
  int OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) override;
  [[nodiscard]] int CreateFromDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor) override;
  int FocusFromMouse(const ConstRCPtr<LControl>& /*child*/) override { return 0; }
  // The list's drag first; then a left drag that left this popup hands the capture to the menu it
  // reached: a combo menu, or a popup of this popup's chain.
  int OnMouseMoveHook(const ConstRCPtr<LPointWithModifiersParam>& point) override;
  int OnKey(const ConstRCPtr<LKeyParam>& key) override;
  int OnIdleHook() override;
  int Initialize() override;
  int PostInitialize() override;
  void OnSelectionChangedHook() override;
  bool OnItemActivatedHook() override;
  int CreateItemControl() override;
  int RefreshRow(int index) override;
  int GetContentHeight() const override;
  bool IsItemSelectable(int index) const override;
  int SwapItems(uint32_t /*i*/, uint32_t /*j*/) override { return E_NOTIMPL; }

  [[nodiscard]] int SetMenu(const ConstRCPtr<LMenuDescriptor>& menu) override;
  const ConstRCPtr<LMenuDescriptor>& GetMenu() const { return menu_; }
  // The menu the string table's pairs define (LMenuDescriptor::CreateFromStrings), shown; 1 without pairs.
  // A definition the menu model refuses leaves the popup without a menu and is the result.
  [[nodiscard]] int LoadMenuFromStringTable();
  int PopupAtPointer() override;
  [[nodiscard]] int SetOwnerQueue(const ConstRCPtr<LNotificationQueue>& queue);
  ConstRCPtr<LNotificationReceiver> GetMenuOwner() const;
  ConstRCPtr<LPopupMenu> GetParentMenu() const;
  const ConstRCPtr<LMenuItemUpdater>& GetItemUpdater();
  [[nodiscard]] int OpenSubmenu(int index);
  int CloseSubmenu();
  // Closes the whole chain from the top menu: the top's request of a deferred close to its owner (E_FAIL
  // without one); a submenu answers with its top's answer.
  [[nodiscard]] int CloseMenu();
  [[nodiscard]] int SetMenuFromParentItem(int index);
  bool IsInMenuChain(const ConstRCPtr<LPopupMenu>& popup) const;
  int RebuildItems();
  // Fills every empty hot-key text of the menu (and of its submenus) with the shortcut of the first key
  // bound to the item's command in the owner's tables; texts the menu gives stay. 0, or E_FAIL without a
  // menu or an owner, or with an owner queue while the popup has no window (texts then untouched).
  [[nodiscard]] int UpdateHotKeyTexts(const ConstRCPtr<LMenuDescriptor>& menu);
  // The item's label and hot-key text measured with the rows' margins; 0 out of range, without a row or
  // without a measurement renderer.
  virtual int MeasureMenuItemWidth(int index) const;
  // Skin limits of 0 become the skin's width (the popup grows but never shrinks below it) and one row's
  // height; the text margins are measured again by the next RebuildItems.
  void ApplySizeLimits();
  int UpdateItemStates();
  [[nodiscard]] int ApplyItemState(int index, const MenuItemState& state);
  int ActivateMenuItem(const ConstRCPtr<LMenuItemDescriptor>& item);
  ConstRCPtr<LMenuListBoxItem> GetRowItemControl(int row) const;
  static ConstRCPtr<LLabel> GetHotKeyLabel(const ConstRCPtr<LControl>& itemControl);

  // A row's "NID_HOVER_CONDITION_CHANGE": the item's help text posted to the status bar when the pointer
  // comes, the bar's own text when it goes; 0, so the list's hover highlight runs as well.
  int OnMenuItemHoverChange(const ConstRCPtr<LNotificationDistributor>& sender,
                            const ConstRCPtr<LNotification>& notification);

  void SetItemUpdater(const ConstRCPtr<LMenuItemUpdater>& updater) { itemUpdater_ = updater; }
  const ConstRCPtr<LPopupMenu>& GetOpenSubmenu() const { return openSubmenu_; }
  int GetSeparatorHeight() const { return separatorHeight_; }
  bool closesItself = true;

 protected:
  ~LPopupMenu() override = default;

  int DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                        const ConstRCPtr<LNotification>& notification) override;

 private:
  ConstRCPtr<LMenuItemDescriptor> GetMenuItem(int index) const;
  int StartHoverDelay();
  void CancelHoverDelay();
  [[nodiscard]] int OpenSubmenuWithFirstItem(int index);
  void SubscribeItemControl(const ConstRCPtr<LControl>& itemControl);

  RCPtr<LNotificationHandler<LPopupMenu>> handler_;
  ConstRCPtr<LMenuDescriptor> menu_;
  ConstRCPtr<LPopupMenu> openSubmenu_;
  ConstRCPtr<LMenuItemDescriptor> openSubmenuItem_;
  ConstRCPtr<LNotificationReceiver> ownerReceiver_;
  ConstRCPtr<LMenuItemUpdater> itemUpdater_;
  bool hoverDelayPending_ = false;
  DWORD hoverDelayStart_ = 0;
  bool keepOpenOnFocus_ = false;
  bool closing_ = false;
  int separatorHeight_ = 0;
  int separatorCount_ = 0;
};

}  // namespace VL

VL_CLASS_NAME(VL::LPopupMenu);
