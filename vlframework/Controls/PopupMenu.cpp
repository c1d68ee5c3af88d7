#include "Controls/PopupMenu.h"

#include <algorithm>
#include <cmath>

#include <winuser.h>

#include "Application/FrameworkApp.h"
#include "Application/GlobalHotKeyManager.h"
#include "Application/HotKeyTable.h"
#include "Application/KeyNames.h"
#include "ControlBase/ConditionsParam.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/LayoutDescriptor.h"
#include "ControlBase/Look.h"
#include "ControlBase/MenuItemUpdater.h"
#include "ControlBase/ResultWords.h"
#include "ControlBase/StringTable.h"
#include "Utilities/Storage/Array.h"
#include "Controls/Button.h"
#include "Controls/ComboMenu.h"
#include "Controls/Label.h"
#include "Controls/MainMenu.h"
#include "Controls/MenuActivationParam.h"
#include "Notification/Notification.h"
#include "Notification/NotificationNames.h"
#include "Notification/NotificationQueue.h"
#include "Application/KeyParam.h"
#include "Application/PointWithModifiersParam.h"
#include "Renderer/MeasurementRendererSource.h"
#include "System/RootWindow.h"

namespace VL {

namespace {

constexpr int32_t kKeyLeft = KeyCode::KeyDownWord(VK_LEFT);
constexpr int32_t kKeyRight = KeyCode::KeyDownWord(VK_RIGHT);
constexpr int32_t kKeyEscape = KeyCode::KeyDownWord(VK_ESCAPE);

DWORD TickCount() {
  const LFrameworkApp* application = LFrameworkApp::GetInstance();
  return application ? application->GetTickCount() : 0;
}

bool HasSubItems(const ConstRCPtr<LMenuItemDescriptor>& item) { return item && item->HasItems(); }

// The hot-key tables a menu's shortcut texts come from, the first that knows a command winning.
class HotKeyTables {
 public:
  void Add(const HotKeyTable* table) {
    if (table && count_ < kMax) tables_[count_++] = table;
  }
  void Add(const ConstRCPtr<LGlobalHotKeyManager>& manager) {
    if (manager) Add(&manager->GetTable());
  }
  // Empty when no table has the command.
  StringT<WCHAR, char> ShortcutOf(const StringT<WCHAR, char>& command) const {
    for (int i = 0; i < count_; ++i) {
      if (tables_[i]->HasCommand(command)) return KeyCodeToShortcutString(tables_[i]->GetFirstKeyCode(command).code);
    }
    return {};
  }
  // Items (and their submenus' items) without a hot-key text of their own take their command's shortcut.
  void Fill(const LMenuDescriptor& menu) const {
    for (int i = 0; i < menu.GetItemCount(); ++i) {
      const RCPtr<LMenuItemDescriptor> item = menu.GetItem(static_cast<uint32_t>(i));
      if (!item) continue;
      if (item->HasItems()) Fill(*item);
      if (item->shortcutLabel.IsEmpty()) item->shortcutLabel = ShortcutOf(item->commandId);
    }
  }

 private:
  static constexpr int kMax = 3;
  const HotKeyTable* tables_[kMax] = {};
  int count_ = 0;
};

}  // namespace

// ---- creation ----

int LPopupMenu::Initialize() {
  if (LCheckedListBox::Initialize() < 0) return E_FAIL;
  handler_ = LNotificationHandler<LPopupMenu>::Create(this);
  // Rows the list made while it initialized came before the handler.
  for (int row = 0; row < GetItemControlCount(); ++row) SubscribeItemControl(GetItemControl(row));
  ApplySizeLimits();
  // A menu takes the focus even under a bar that does not.
  SetFocusBoundary(true);
  SetPopupMode(true);
  SetCheckBoxesPassive(true);
  // A definition the menu model refuses leaves the popup without a menu; it is made all the same.
  const int loaded = LoadMenuFromStringTable();
  return loaded < 0 && !menu_ ? kUnchanged : loaded;
}

int LPopupMenu::PostInitialize() {
  SetClipToBounds(false);
  SetVisible(false);
  ApplySizeLimits();
  return 0;
}

void LPopupMenu::ApplySizeLimits() {
  const ConstRCPtr<LControlDescriptor>& descriptor = GetDescriptor();
  const RCPtr<LLayoutDescriptor>& rules = GetLayoutRules();
  if (descriptor && descriptor->layout && rules) {
    for (int axis = 0; axis < 2; ++axis) {
      LLayoutLimit skinMinimum;
      LLayoutLimit skinMaximum;
      descriptor->layout->GetAxisLimits(axis, skinMinimum, skinMaximum);
      if (skinMinimum.absolute != 0.0 && skinMaximum.absolute != 0.0) continue;
      LLayoutLimit minimum;
      LLayoutLimit maximum;
      rules->GetAxisLimits(axis, minimum, maximum);
      if (skinMinimum.absolute == 0.0) {
        if (axis == 0) {
          // The skin's width is the narrowest a menu gets; its items may widen it.
          minimum.absolute = std::trunc(GetFrame().width);
        } else {
          minimum.relative = 0;
          minimum.absolute = GetItemHeight();
        }
      }
      SetAxisLimits(axis, minimum, maximum);
    }
  }
  SetTextInset(-1);
}

int LPopupMenu::CreateFromDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor) {
  const int result = LCheckedListBox::CreateFromDescriptor(descriptor);
  if (result >= 0 && menu_) {
    ClearSelection();
    RebuildItems();
  }
  return result;
}

int LPopupMenu::LoadMenuFromStringTable() {
  const RCPtr<LStringTable>& table = GetStringTable();
  if (!table) return kUnchanged;
  Array<LStringTable::StringPair> all;
  table->GetAllStrings(all);
  if (all.GetCount() == 0) return kUnchanged;
  LMenuDescriptor::PairList pairs;
  for (int i = 0; i < all.GetCount(); ++i) pairs.push_back(all[static_cast<uint32_t>(i)]);
  HRESULT refused = S_OK;
  const RCPtr<LMenuDescriptor> menu = LMenuDescriptor::CreateFromStrings(pairs, &refused);
  // A refused definition leaves the popup without a menu.
  return menu ? SetMenu(menu) : refused;
}

int LPopupMenu::CreateItemControl() {
  const int before = GetItemControlCount();
  const int result = LCheckedListBox::CreateItemControl();
  if (GetItemControlCount() > before) SubscribeItemControl(GetItemControl(GetItemControlCount() - 1));
  return result;
}

void LPopupMenu::SubscribeItemControl(const ConstRCPtr<LControl>& itemControl) {
  if (handler_ && itemControl) {
    handler_->AddHandler(&LPopupMenu::OnMenuItemHoverChange, itemControl, NID_HOVER_CONDITION_CHANGE, 0);
  }
}

int LPopupMenu::DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                                  const ConstRCPtr<LNotification>& notification) {
  const int result = handler_ ? handler_->Dispatch(sender, notification) : 0;
  return result != 0 ? result : LCheckedListBox::DispatchToHandler(sender, notification);
}

int LPopupMenu::OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) {
  if (handler_) handler_->RemoveEntry(distributor, id);
  return LCheckedListBox::OnUnregister(distributor, id);
}

// ---- the menu ----

int LPopupMenu::SetMenu(const ConstRCPtr<LMenuDescriptor>& menu) {
  if (!menu) return E_INVALIDARG;
  CloseSubmenu();
  // A copy of our own: the owner's answers change item states here only.
  menu_ = menu->Clone();
  // A menu with no owner yet shows no hot keys; they are read again when it gets one.
  (void)UpdateHotKeyTexts(menu_);
  return RebuildItems();
}

int LPopupMenu::SetMenuFromParentItem(int index) {
  ConstRCPtr<LPopupMenu> parent = GetParentMenu();
  if (!parent) return E_INVALIDARG;
  ConstRCPtr<LMenuItemDescriptor> item = parent->GetMenuItem(index);
  if (!HasSubItems(item)) return E_INVALIDARG;
  CloseSubmenu();
  menu_ = item;
  // As in SetMenu: without an owner the items show no hot keys.
  (void)UpdateHotKeyTexts(menu_);
  return RebuildItems();
}

ConstRCPtr<LMenuItemDescriptor> LPopupMenu::GetMenuItem(int index) const {
  if (!menu_ || index < 0 || index >= menu_->GetItemCount()) return nullptr;
  return menu_->GetItem(static_cast<uint32_t>(index));
}

ConstRCPtr<LMenuListBoxItem> LPopupMenu::GetRowItemControl(int row) const {
  return ConstRCPtr<LMenuListBoxItem>(GetItemControl(row));
}

ConstRCPtr<LLabel> LPopupMenu::GetHotKeyLabel(const ConstRCPtr<LControl>& itemControl) {
  if (!itemControl) return nullptr;
  return ConstRCPtr<LLabel>(itemControl->FindChildByName(u"hotKeyLabel"));
}

int LPopupMenu::RebuildItems() {
  if (!menu_) return 0;
  const int count = menu_->GetItemCount();
  SetItemCount(static_cast<uint32_t>(count));
  ConstRCPtr<LMenuListBoxItem> last = GetRowItemControl(GetItemControlCount() - 1);
  if (!last) return kUnchanged;
  RCPtr<LMenuListBoxItem> row(last);
  if (GetTextInset() < 0) {
    ConstRCPtr<LControl> box = row->GetCheckBox();
    ConstRCPtr<LLabel> hotKey = GetHotKeyLabel(last);
    const double boxRight = box ? box->GetFrame().x + box->GetFrame().width : 0;
    const double hotKeyRight = hotKey ? hotKey->GetFrame().x + hotKey->GetFrame().width : row->GetFrame().width;
    SetTextInset(static_cast<int>(std::trunc(boxRight)) + 20 +
                 static_cast<int>(std::trunc(row->GetFrame().width - hotKeyRight)));
  }
  // A separator row's height is what the row's skin makes of a blank row.
  const String text = row->GetText();
  row->SetBlank(true);
  row->SetText(String());
  // A row is a child made from the skin, so it has rules and a parent: the relayout only says whether
  // the frame moved, which the height read below shows.
  (void)row->RelayoutFromRules();
  separatorHeight_ = static_cast<int>(std::trunc(row->GetFrame().height));
  row->SetBlank(false);
  row->SetText(text);
  (void)row->RelayoutFromRules();  // as above
  separatorCount_ = 0;
  int widest = 0;
  for (int i = 0; i < count; ++i) {
    ConstRCPtr<LMenuItemDescriptor> item = GetMenuItem(i);
    if (!item) continue;
    SetItemData(i, ConstRCPtr<LTaggableObject>(item), 0.0, item->HasItems(), item->separator);
    SetItemChecked(i, item->checked);
    SetItemBlank(i, item->separator);
    if (item->separator) ++separatorCount_;
    // A shown row, as above: whether its frame moved is all the relayout can say.
    if (ConstRCPtr<LMenuListBoxItem> shown = GetRowItemControl(i)) (void)RCPtr<LMenuListBoxItem>(shown)->RelayoutFromRules();
    widest = std::max(widest, MeasureMenuItemWidth(i));
  }
  SetMaxItemWidth(widest);
  SetClientWidth(std::trunc(GetBarExtent().x) + GetMaxItemWidth());
  RefreshRowsFrom(0);
  return 0;
}

int LPopupMenu::MeasureMenuItemWidth(int index) const {
  ConstRCPtr<LMenuItemDescriptor> item = GetMenuItem(index);
  ConstRCPtr<LMenuListBoxItem> row = GetRowItemControl(GetItemControlCount() - 1);
  ConstRCPtr<LMeasurementRenderer> renderer = GetMeasurementRenderer();
  if (!item || !row || !renderer) return 0;
  const float label = renderer->MeasureText(GetItemText(index), row->GetFont()).width;
  // A row without a hot-key label shows no hot-key text: it takes no room.
  ConstRCPtr<LLabel> hotKey = GetHotKeyLabel(row);
  const float shortcut = hotKey ? renderer->MeasureText(item->shortcutLabel, hotKey->GetFont()).width : 0.0f;
  return static_cast<int>(std::round(label + shortcut)) + GetTextInset();
}

int LPopupMenu::GetContentHeight() const {
  const int count = static_cast<int>(GetItemCount());
  return separatorCount_ * separatorHeight_ + (count - separatorCount_) * GetItemHeight();
}

bool LPopupMenu::IsItemSelectable(int index) const {
  ConstRCPtr<LMenuItemDescriptor> item = GetMenuItem(index);
  return item && item->enabled && !item->separator;
}

int LPopupMenu::RefreshRow(int index) {
  const int row = index - GetTopRow();
  ConstRCPtr<LMenuListBoxItem> control = GetRowItemControl(row);
  if (row < 0 || !control) return kUnchanged;
  RCPtr<LMenuListBoxItem> c(control);
  ConstRCPtr<LLabel> hotKey = GetHotKeyLabel(control);
  ConstRCPtr<LMenuItemDescriptor> item = GetMenuItem(index);
  if (item) {
    if (hotKey) RCPtr<LLabel>(hotKey)->SetText(item->shortcutLabel);
    c->SetBlank(item->separator);
  } else {
    if (hotKey) RCPtr<LLabel>(hotKey)->SetText(String());
    c->SetEnabled(false);
    c->SelectItemLook(LListBoxItem::kNormalLook, true);
  }
  const int result = LCheckedListBox::RefreshRow(index);
  if (item) {
    c->SetEnabled(item->enabled);
    const bool hovered = (c->GetConditionsParam() &&
                          (c->GetConditionsParam()->newConditions & LConditionsParam::kHover) != 0);
    // A checked item's box shows as a button switched on.
    const int look = hovered ? LButton::kHoverLook : LButton::kNormalLook;
    c->SelectCheckBoxLook(item->checked ? LButton::kOnLooks + look : LButton::kNormalLook, true);
  } else {
    c->SelectCheckBoxLook(LButton::kNormalLook, true);
  }
  // The hot-key text takes the colour of the row's text, highlighted or not.
  const RCPtr<LLook>& look = c->GetLook(-1);
  // A hot-key label without a look keeps its own colour.
  if (hotKey && look && look->GetTextForegroundPart())
    (void)RCPtr<LLabel>(hotKey)->SetLookTextPart(look->GetTextForegroundPart(), -1);
  return result;
}

// ---- item states ----

const ConstRCPtr<LMenuItemUpdater>& LPopupMenu::GetItemUpdater() {
  if (!itemUpdater_) {
    ConstRCPtr<LControl> owner(GetMenuOwner());
    if (owner) itemUpdater_ = RCPtr<LControl>(owner)->GetMenuItemUpdater();
  }
  return itemUpdater_;
}

int LPopupMenu::UpdateItemStates() {
  ConstRCPtr<LMenuItemUpdater> updater = GetItemUpdater();
  if (!updater || !menu_) return 0;
  ClearSelection();
  for (int i = menu_->GetItemCount() - 1; i >= 0; --i) {
    ConstRCPtr<LMenuItemDescriptor> item = GetMenuItem(i);
    if (!item || item->separator || item->HasItems()) continue;
    MenuItemState state;
    // i counts down from the item count: the index is there, and the state is the item's.
    (void)menu_->GetItemState(static_cast<uint32_t>(i), state);
    RCPtr<LMenuItemUpdater>(updater)->UpdateMenuItemState(menu_, i, item->commandId, state);
    // An item without its row yet takes no state; the others are still updated.
    (void)ApplyItemState(i, state);
  }
  return 0;
}

int LPopupMenu::ApplyItemState(int index, const MenuItemState& state) {
  ConstRCPtr<LMenuItemDescriptor> found = GetMenuItem(index);
  if (!found || static_cast<uint32_t>(index) >= GetItemCount()) return E_INVALIDARG;
  MenuItemState current;
  // The item was found at index above, so the state is read.
  (void)menu_->GetItemState(static_cast<uint32_t>(index), current);
  if (current == state) return kUnchanged;
  RCPtr<LMenuItemDescriptor> item(found);
  if (!item->separator) item->enabled = state.enabled;
  if (!item->separator && !item->HasItems()) {
    item->checked = state.checked;
    SetItemChecked(index, state.checked);
  }
  if (!(item->text == state.label)) {
    item->text = state.label;
    RebuildItems();
  }
  RefreshRow(index);
  return 0;
}

// ---- owner ----

int LPopupMenu::SetOwnerQueue(const ConstRCPtr<LNotificationQueue>& queue) {
  if (!queue) return E_INVALIDARG;
  if (ownerReceiver_) return E_FAIL;
  ownerReceiver_ = queue->GetPostingReceiver();
  if (menu_) {
    // An owner queue without a window yet shows no hot keys; they are read again with the next menu.
    (void)UpdateHotKeyTexts(menu_);
    RebuildItems();
  }
  return 0;
}

ConstRCPtr<LPopupMenu> LPopupMenu::GetParentMenu() const { return ConstRCPtr<LPopupMenu>(GetParent()); }

ConstRCPtr<LNotificationReceiver> LPopupMenu::GetMenuOwner() const {
  if (ownerReceiver_) return ownerReceiver_;
  for (ConstRCPtr<LControl> up = GetParent(); up; up = up->GetParent()) {
    if (!ConstRCPtr<LPopupMenu>(up)) return ConstRCPtr<LNotificationReceiver>(up);
  }
  return nullptr;
}

int LPopupMenu::UpdateHotKeyTexts(const ConstRCPtr<LMenuDescriptor>& menu) {
  ConstRCPtr<LNotificationReceiver> owner = GetMenuOwner();
  const ConstRCPtr<LRootWindow>& window = GetRootWindowSlot();
  if (!menu || !owner || (ownerReceiver_ && !window)) return E_FAIL;
  const LFrameworkApp* application = LFrameworkApp::GetInstance();
  HotKeyTables tables;
  const RCPtr<LNotificationQueue>& queue = window ? window->GetNotificationQueue() : RCPtr<LNotificationQueue>();
  if (ownerReceiver_ && queue && ownerReceiver_ == queue->GetPostingReceiver()) {
    tables.Add(window->GetHotKeyManager());
  } else if (!ownerReceiver_) {
    ConstRCPtr<LControl> control(owner);
    if (control) {
      tables.Add(&control->GetLocalHotKeys());
      if (const ConstRCPtr<LRootWindow>& ownerWindow = control->GetRootWindowSlot()) tables.Add(ownerWindow->GetHotKeyManager());
    }
  }
  if (application) tables.Add(application->GetGlobalHotKeyManager());
  tables.Fill(*menu);
  return 0;
}

// ---- showing ----

int LPopupMenu::PopupAtPointer() {
  const ConstRCPtr<LRootWindow>& window = GetRootWindowSlot();
  const RCPtr<LLayoutDescriptor>& rules = GetLayoutRules();
  if (window && rules) {
    const PointT<LONG> pointer = window->GetCursorPos();
    PointT<double> origin{0, 0};
    if (const ConstRCPtr<LControl>& parent = GetParent()) {
      const PointT<double> at = parent->GetPositionInRoot();
      const RectT<double> client = parent->GetLookClientRect(-1);
      origin = {std::round(at.x + client.x - parent->GetScrollOffset().x),
                std::round(at.y + client.y - parent->GetScrollOffset().y)};
    }
    const RectT<LONG> screen = window->GetScreenClientRect();
    const double clientSize[2] = {static_cast<double>(screen.width), static_cast<double>(screen.height)};
    const double size[2] = {std::round(GetFrame().width), std::round(GetFrame().height)};
    const double point[2] = {static_cast<double>(pointer.x), static_cast<double>(pointer.y)};
    const double originAt[2] = {origin.x, origin.y};
    for (int axis = 0; axis < 2; ++axis) {
      double v = point[axis];
      if (v + size[axis] > clientSize[axis]) v = clientSize[axis] - size[axis];
      if (v < 0) v = 0;
      LLayoutPlacementRule placement;
      LLayoutRule sizeRule;
      rules->GetAxisRules(axis, placement, sizeRule);
      placement.relative = 0;
      placement.absolute = v - originAt[axis];
      placement.docked = true;
      SetAxisLayout(axis, placement, sizeRule);
    }
  }
  SetVisible(true);
  // Refused, the menu shows without the focus: the pointer still works it.
  if (!HasFocus()) (void)SetFocus(true);
  return 0;
}

// ---- submenus ----

int LPopupMenu::OpenSubmenu(int index) {
  if (!HasSubItems(GetMenuItem(index))) return E_INVALIDARG;
  CloseSubmenu();
  // The last submenu may still wait for its deferred close under the same name.
  ClosePendingChild(u"submenu");
  LFrameworkApp* application = LFrameworkApp::GetInstance();
  RCPtr<LControlFactory> factory = application ? application->GetControlFactory() : nullptr;
  const ConstRCPtr<LControlDescriptor>& own = GetDescriptor();
  if (!factory || !own) return E_FAIL;
  RCPtr<LLayoutDescriptor> layout = own->layout ? own->layout->Clone() : nullptr;
  RCPtr<LControlDescriptor> descriptor = factory->CloneDescriptor(own, layout, u"submenu");
  ConstRCPtr<LControl> made = descriptor ? factory->CreateControl(descriptor, ConstRCPtr<LControl>(this)) : nullptr;
  RCPtr<LPopupMenu> submenu(made);
  if (!submenu) {
    if (made) RCPtr<LControl>(made)->Close();
    return E_FAIL;
  }
  openSubmenu_ = submenu;
  openSubmenuItem_ = GetMenuItem(index);
  // The item has sub-items (checked above) and the submenu is our child: it takes them.
  (void)submenu->SetMenuFromParentItem(index);
  submenu->ownerReceiver_ = ownerReceiver_;
  submenu->closesItself = closesItself;

  const RectT<double> r = GetItemRect(index);
  const ConstRCPtr<LRootWindow>& window = GetRootWindowSlot();
  const RectT<LONG> screen = window ? window->GetScreenClientRect() : RectT<LONG>{};
  const double W = screen.width, H = screen.height;
  const double sw = std::round(submenu->GetFrame().width), sh = std::round(submenu->GetFrame().height);
  const PointT<double> at = GetPositionInRoot();
  const double px = std::round(at.x), py = std::round(at.y);
  double x = std::trunc(r.x + r.width);
  if (px + x + sw > W) x = -sw;
  if (px + x < 0) x = std::trunc(r.x + r.width);
  double y = std::trunc(r.y);
  if (py + y + sh > H) y = H - py - sh;
  if (py + y < 0) y = 0;
  if (const RCPtr<LLayoutDescriptor>& rules = submenu->GetLayoutRules()) {
    const double place[2] = {x, y};
    for (int axis = 0; axis < 2; ++axis) {
      LLayoutPlacementRule placement;
      LLayoutRule sizeRule;
      rules->GetAxisRules(axis, placement, sizeRule);
      placement.relative = 0;
      placement.absolute = place[axis];
      submenu->SetAxisLayout(axis, placement, sizeRule);
    }
  }
  submenu->itemUpdater_ = itemUpdater_;
  submenu->SetVisible(true);
  return 0;
}

int LPopupMenu::OpenSubmenuWithFirstItem(int index) {
  const int result = OpenSubmenu(index);
  // A submenu opens only for an item with sub-items, so its row 0 is there.
  if (result >= 0 && openSubmenu_) (void)RCPtr<LPopupMenu>(openSubmenu_)->SelectRange(0, -1, true);
  return result;
}

void LPopupMenu::CancelHoverDelay() {
  if (!hoverDelayPending_) return;
  hoverDelayPending_ = false;
  ReleaseIdleRequest();
}

int LPopupMenu::CloseSubmenu() {
  CancelHoverDelay();
  if (openSubmenu_) {
    keepOpenOnFocus_ = true;
    RCPtr<LPopupMenu> submenu(openSubmenu_);
    submenu->CloseSubmenu();
    submenu->SetVisible(false);
    // The open submenu is our child, which is all the deferred close asks.
    (void)CloseChildOnIdle(submenu);
    openSubmenu_ = nullptr;
  }
  openSubmenuItem_ = nullptr;
  return 0;
}

int LPopupMenu::StartHoverDelay() {
  hoverDelayStart_ = TickCount();
  // Only a delay with idle passes to time it is pending: a refused request is tried at the next move.
  if (!hoverDelayPending_) hoverDelayPending_ = RequestIdle() >= 0;
  return 0;
}

int LPopupMenu::OnIdleHook() {
  if (hoverDelayPending_ && TickCount() - hoverDelayStart_ > kSubmenuDelayMs) {
    ConstRCPtr<LControl> self(this);
    CloseSubmenu();
    // A submenu that cannot be made stays closed; the hover goes on as before.
    if (HasSubItems(GetMenuItem(GetCurrentIndex()))) (void)OpenSubmenu(GetCurrentIndex());
  }
  return 0;
}

void LPopupMenu::OnSelectionChangedHook() {
  ConstRCPtr<LMenuItemDescriptor> item = GetMenuItem(GetCurrentIndex());
  if (!item) return;
  if (ConstRCPtr<LPopupMenu> parent = GetParentMenu()) {
    // Keeps the item of this submenu highlighted in the parent while the pointer is in here.
    RCPtr<LPopupMenu> up(parent);
    if (up->openSubmenuItem_ && up->GetMenuItem(up->GetCurrentIndex()) != up->openSubmenuItem_) {
      for (int i = static_cast<int>(up->GetItemCount()) - 1; i >= 0; --i) {
        if (up->GetMenuItem(i) == up->openSubmenuItem_) {
          // i is the parent's row of the open item, found just now.
          (void)up->SelectRange(i, i, true);
          break;
        }
      }
    }
    up->CancelHoverDelay();
  }
  if (item->HasItems() && item != openSubmenuItem_) {
    // Only a pointer resting on the row starts the delay; the keyboard opens submenus with Right.
    const ConstRCPtr<LRootWindow>& window = GetRootWindowSlot();
    ConstRCPtr<LListBoxItem> row = GetItemControl(GetRowOfItem(GetCurrentIndex()));
    if (window && row) {
      const PointT<LONG> cursor = window->GetCursorPos();
      const PointT<double> at = GetPositionInRoot();
      const RectT<double> client = GetLookClientRect(-1);
      const double x = cursor.x - at.x - client.x + GetScrollOffset().x;
      const double y = cursor.y - at.y - client.y + GetScrollOffset().y;
      const RectT<double>& f = row->GetFrame();
      if (x >= f.x && x < f.x + f.width && y >= f.y && y < f.y + f.height) StartHoverDelay();
    }
  } else if (item->HasItems()) {
    CancelHoverDelay();
  } else if (openSubmenu_) {
    StartHoverDelay();
  }
}

bool LPopupMenu::IsInMenuChain(const ConstRCPtr<LPopupMenu>& popup) const {
  if (!popup) return false;
  for (ConstRCPtr<LPopupMenu> down = openSubmenu_; down; down = down->openSubmenu_) {
    if (down == popup) return true;
  }
  for (ConstRCPtr<LPopupMenu> up = GetParentMenu(); up; up = up->GetParentMenu()) {
    if (up == popup) return true;
  }
  return false;
}

// ---- help texts ----

int LPopupMenu::OnMenuItemHoverChange(const ConstRCPtr<LNotificationDistributor>& sender,
                                      const ConstRCPtr<LNotification>& notification) {
  ConstRCPtr<LControl> itemControl = FromDistributor(sender);
  ConstRCPtr<LConditionsParam> conditions(notification ? notification->GetParameter() : nullptr);
  LFrameworkApp* application = LFrameworkApp::GetInstance();
  if (!itemControl || itemControl->GetParent().Get() != this || !conditions || !application) return 0;
  if (conditions->CameOn(LConditionsParam::kHoverOrOverride)) {
    ConstRCPtr<LMenuItemDescriptor> item = GetMenuItem(GetItemIndexOfControl(itemControl));
    if (item && !item->helpText.IsEmpty()) application->ShowStatusMessage(item->helpText, false);
  } else if (conditions->WentOff(LConditionsParam::kHoverOrOverride)) {
    application->RefreshStatusText(false);
  }
  return 0;
}

// ---- dragging across menus ----

int LPopupMenu::OnMouseMoveHook(const ConstRCPtr<LPointWithModifiersParam>& point) {
  ConstRCPtr<LControl> self(this);
  const int result = LCheckedListBox::OnMouseMoveHook(point);
  if (!point || !(GetConditionFlags() & LConditionsParam::kLeftDragging)) return result;
  const RectT<double>& frame = GetFrame();
  if (point->x >= 0 && point->x < frame.width && point->y >= 0 && point->y < frame.height) return result;
  const ConstRCPtr<LRootWindow>& window = GetRootWindowSlot();
  if (!window) return result;
  PointT<LONG> local;
  ConstRCPtr<LControl> under = RCPtr<LRootWindow>(window)->FindControlAt(window->GetCursorPos(), local, false);
  if (!under) return result;
  if (ConstRCPtr<LComboMenu>(under)) {
    RCPtr<LControl>(under)->OnBeginCapture(1, 0, 0);
    return result;
  }
  for (ConstRCPtr<LControl> up = under; up; up = up->GetParent()) {
    ConstRCPtr<LPopupMenu> popup(up);
    if (!popup) continue;
    if (IsInMenuChain(popup)) RCPtr<LPopupMenu>(popup)->OnBeginCapture(1, 0, 0);
    break;
  }
  return result;
}

// ---- activation and closing ----

bool LPopupMenu::OnItemActivatedHook() {
  ConstRCPtr<LMenuItemDescriptor> item = GetMenuItem(GetCurrentIndex());
  if (!item) return true;
  if (item->HasItems()) {
    // A submenu that cannot be made stays closed, and the menu stays open.
    if (item != openSubmenuItem_) (void)OpenSubmenuWithFirstItem(GetCurrentIndex());
    return false;
  }
  ActivateMenuItem(item);
  return true;
}

int LPopupMenu::ActivateMenuItem(const ConstRCPtr<LMenuItemDescriptor>& item) {
  ConstRCPtr<LControl> self(this);
  // A menu bar's menu gives the focus back to where it was before the bar took it.
  for (ConstRCPtr<LControl> up = GetParent(); up; up = up->GetParent()) {
    ConstRCPtr<LMainMenu> bar(up);
    if (!bar) continue;
    const ConstRCPtr<LControl>& back = bar->GetFocusReturnControl();
    // The command goes out whether or not the focus could go back.
    if (back && back->GetRootWindowSlot()) (void)RCPtr<LControl>(back)->SetFocus(true);
    break;
  }
  if (closesItself && !closing_) SetVisible(false);
  ConstRCPtr<LNotificationReceiver> owner = GetMenuOwner();
  if (owner && item) {
    Notify(LNotification::Create(NID_ITEM_ACTIVATED, nullptr));
    ConstRCPtr<LMenuActivationParam> param = LMenuActivationParam::Create(menu_, GetCurrentIndex());
    ConstRCPtr<LNotification> command = LNotification::Create(item->commandId.GetText(), param);
    if (command) RCPtr<LNotificationReceiver>(owner)->ReceiveNotification(nullptr, command);
  }
  // A menu with no parent to close it is closed as far as it can be; the activation is done.
  if (closesItself && !closing_) (void)CloseMenu();
  return 0;
}

int LPopupMenu::CloseMenu() {
  closing_ = true;
  if (ConstRCPtr<LPopupMenu> parent = GetParentMenu()) {
    // The top menu closes the whole chain, so its answer is the close's.
    return RCPtr<LPopupMenu>(parent)->CloseMenu();
  }
  CancelHoverDelay();
  CloseSubmenu();
  const ConstRCPtr<LControl>& parent = GetParent();
  if (!parent) return E_FAIL;
  return RCPtr<LControl>(parent)->CloseChildOnIdle(ConstRCPtr<LControl>(this));
}

int LPopupMenu::SetFocus(bool forward) {
  const bool keepOpen = keepOpenOnFocus_;
  keepOpenOnFocus_ = false;
  if (!keepOpen && closesItself && !closing_ && (HasFocus() || ContainsFocus())) {
    ConstRCPtr<LControl> self(this);
    // Losing the focus closes what it can; the focus moves on regardless.
    (void)CloseMenu();
  }
  return LCheckedListBox::SetFocus(forward);
}

int LPopupMenu::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) {
  if (!conditions) return 0;
  ConstRCPtr<LControl> self(this);
  const bool top = !GetParentMenu();
  const uint32_t focusBits = LConditionsParam::kHasFocus | LConditionsParam::kContainsFocus;
  if (top && closesItself && !closing_ && ((conditions->oldConditions ^ conditions->newConditions) & focusBits) &&
      !HasFocus() && !ContainsFocus() && IsVisible(0) && GetFrame().width > 0 && GetFrame().height > 0) {
    // As on losing the focus: close what can be closed and go on.
    (void)CloseMenu();
  }
  if (conditions->CameOn(LConditionsParam::kVisible)) UpdateItemStates();
  if (conditions->WentOff(LConditionsParam::kVisible) && top) CloseSubmenu();
  return 0;
}

int LPopupMenu::OnKey(const ConstRCPtr<LKeyParam>& key) {
  if (!key) return kNotHandled;
  ConstRCPtr<LControl> self(this);
  switch (key->key.code) {
    case kKeyLeft:
      if (ConstRCPtr<LPopupMenu> parent = GetParentMenu()) RCPtr<LPopupMenu>(parent)->CloseSubmenu();
      return 0;
    case kKeyRight:
      // The key is taken even when the submenu cannot be made.
      if (HasSubItems(GetMenuItem(GetCurrentIndex()))) (void)OpenSubmenuWithFirstItem(GetCurrentIndex());
      return 0;
    case kKeyEscape:
      // The key is taken even when the menu has no parent to close it.
      if (closesItself && !closing_) (void)CloseMenu();
      return 0;
    default:
      return LCheckedListBox::OnKey(key);
  }
}

}  // namespace VL
