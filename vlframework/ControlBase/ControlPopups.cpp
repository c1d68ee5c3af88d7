// What a control shows above itself, as children made by the factory and driven through their roles
// (ControlRoles.h): its tooltip and its context menus (read from the string table, their accelerator
// commands bound while the menu is set), and the updater through which a shown menu asks the control for
// its items' states.
#include <set>

#include "Application/ApplicationServices.h"
#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/ControlRoles.h"
#include "ControlBase/MenuItemUpdater.h"
#include "ControlBase/ResultWords.h"
#include "ControlBase/StringTable.h"
#include "Controls/MenuItemDescriptor.h"
#include "System/RootWindow.h"

namespace VL {

int LControl::ShowToolTip(bool show) {
  ConstRCPtr<LControl> self = Self();
  if (!show) {
    RCPtr<LControl> child(FindChildByName(u"toolTip"));
    if (IToolTipRole* tip = dynamic_cast<IToolTipRole*>(child.Get())) tip->Hide();
    return 0;
  }
  const String text = GetToolTipText();
  IApplicationServices* application = IApplicationServices::GetInstalled();
  RCPtr<LControlFactory> factory = application ? application->GetControlFactory() : nullptr;
  if (text.IsEmpty() || !factory) return 0;
  const RCPtr<LControlDescriptor>& descriptor = factory->FindControlDescriptor(u"toolTip");
  if (!descriptor) return 0;
  // The last tooltip may still wait for its deferred close under the same name: it goes now, or the new
  // one could not join this control.
  ClosePendingChild(u"toolTip");
  RCPtr<LControl> made(factory->CreateControl(descriptor, self));
  IToolTipRole* tip = dynamic_cast<IToolTipRole*>(made.Get());
  if (!tip) {
    // Not a tooltip after all: it must not stay behind as a stray child.
    if (made) made->Close();
    return 0;
  }
  made->SetText(text);
  tip->Show();
  return 0;
}

// ---- menus ----

namespace {

const WCHAR kContextMenuPrefix[] = u"CONTEXT_MENU";

// The pairs of entries whose identifiers begin with prefix, the prefix cut off.
LMenuDescriptor::PairList PairsAfterPrefix(const LStringTable& table, const LControl::String& prefix) {
  Array<LStringTable::StringPair> entries;
  table.GetStringsWithPrefix(prefix, entries);
  LMenuDescriptor::PairList pairs;
  for (int i = 0; i < entries.GetCount(); ++i) {
    pairs.emplace_back(entries[static_cast<uint32_t>(i)].first.Mid(prefix.GetLength()),
                       entries[static_cast<uint32_t>(i)].second);
  }
  return pairs;
}

// The hot-key manager that binds command: the window's first, then the application's; null for none.
const LGlobalHotKeyManager* ManagerBinding(const ConstRCPtr<LRootWindow>& window, const LControl::String& command) {
  if (window && window->GetHotKeyManager() && window->GetHotKeyManager()->HasCommand(command)) {
    return window->GetHotKeyManager().Get();
  }
  IApplicationServices* application = IApplicationServices::GetInstalled();
  const LGlobalHotKeyManager* global = application ? application->GetGlobalHotKeyManager().Get() : nullptr;
  return global && global->HasCommand(command) ? global : nullptr;
}

}  // namespace

int LControl::ReadMenuDescriptors(RCPtrArray<LMenuDescriptor>& menus) {
  const RCPtr<LStringTable>& table = GetStringTable();
  if (!table) return kUnchanged;
  HRESULT result = kUnchanged;
  // A refused definition leaves an empty menu in its place, so the menus after it keep theirs.
  const auto add = [&](const LMenuDescriptor::PairList& pairs) {
    HRESULT refused = S_OK;
    RCPtr<LMenuDescriptor> menu = LMenuDescriptor::CreateFromStrings(pairs, &refused);
    if (!menu) {
      menu = LMenuDescriptor::Create();
      if (result >= 0) result = refused;
    }
    menus.Add(menu);
  };
  const String prefix(kContextMenuPrefix);
  LMenuDescriptor::PairList single = PairsAfterPrefix(*table, prefix + String(u"."));
  if (!single.empty()) {
    add(single);
    return result;
  }
  // One menu per name: "CONTEXT_MENUEdit.0.CUT" belongs to "CONTEXT_MENUEdit". A name is matched with its
  // dot, so "CONTEXT_MENUEd" does not take the entries of "CONTEXT_MENUEdit" as well.
  std::set<String> names;
  for (const auto& [identifier, text] : PairsAfterPrefix(*table, prefix)) {
    const int dot = identifier.Find(String(u"."));
    if (dot >= 0) names.insert(prefix + identifier.Left(dot));
  }
  for (const String& name : names) add(PairsAfterPrefix(*table, name + String(u".")));
  return result;
}

int LControl::SetContextMenu(const ConstRCPtr<LMenuDescriptor>& menu) {
  if (menu.Get() == contextMenu_.Get()) return 0;
  // Each menu is tested before it is bound or unbound, the only refusal.
  if (contextMenu_) (void)RegisterMenuAccelerators(contextMenu_, false);
  contextMenu_ = menu;
  if (contextMenu_) (void)RegisterMenuAccelerators(contextMenu_, true);
  return 0;
}

int LControl::RegisterMenuAccelerators(const ConstRCPtr<LMenuDescriptor>& menu, bool add) {
  if (!menu) return E_INVALIDARG;
  for (int i = 0; i < menu->GetItemCount(); ++i) {
    const RCPtr<LMenuItemDescriptor> item = menu->GetItem(static_cast<uint32_t>(i));
    if (item->HasItems()) {
      // An item with sub-items is a menu.
      (void)RegisterMenuAccelerators(ConstRCPtr<LMenuDescriptor>(RCPtr<LMenuDescriptor>(item)), add);
      continue;
    }
    if (!ManagerBinding(GetRootWindowSlot(), item->commandId)) continue;
    if (add) {
      if (!handler_) handler_ = LNotificationHandler<LControl>::Create(this);
      handler_->AddDirectHandler(&LControl::OnAcceleratorCommand, item->commandId.GetText());
    } else if (handler_) {
      handler_->RemoveEntry(nullptr, item->commandId.GetText());
    }
  }
  return 0;
}

int LControl::OnAcceleratorCommand(const ConstRCPtr<LNotificationDistributor>& /*sender*/,
                                   const ConstRCPtr<LNotification>& notification) {
  const String command = GetNotificationName(notification->GetId());
  const LGlobalHotKeyManager* manager = ManagerBinding(GetRootWindowSlot(), command);
  if (!manager) {
    IApplicationServices* application = IApplicationServices::GetInstalled();
    manager = application ? application->GetGlobalHotKeyManager().Get() : nullptr;
  }
  ConstRCPtr<LNotification> made = LNotification::Create(command.GetText(), nullptr);
  if (manager && manager->GetTarget() && made) {
    RCPtr<LNotificationReceiver> target = manager->GetTarget();
    target->ReceiveNotification(nullptr, made);
  }
  return kHandled;
}

int LControl::ShowContextMenu(const ConstRCPtr<LMenuDescriptor>& menu) {
  ConstRCPtr<LControl> self = Self();
  IApplicationServices* application = IApplicationServices::GetInstalled();
  RCPtr<LControlFactory> factory = application ? application->GetControlFactory() : nullptr;
  if (!menu || !factory) return 0;
  const RCPtr<LControlDescriptor>& descriptor = factory->FindControlDescriptor(u"contextMenu");
  if (!descriptor) return 0;
  // The last context menu may still wait for its deferred close under the same name: it goes now, or
  // the new one could not join this control.
  ClosePendingChild(descriptor->name);
  RCPtr<LControl> made(factory->CreateControl(descriptor, self));
  IPopupMenuRole* popup = dynamic_cast<IPopupMenuRole*>(made.Get());
  if (!popup) {
    // Not a popup menu after all: it must not stay behind as a stray child.
    if (made) made->Close();
    return 0;
  }
  made->SetVisible(false);
  // The menu is not null (tested above), the one thing a popup refuses.
  (void)popup->SetMenu(menu);
  OnContextMenuOpening(menu);
  popup->PopupAtPointer();
  return 0;
}

const ConstRCPtr<LMenuItemUpdater>& LControl::GetMenuItemUpdater() {
  if (!menuItemUpdater_) menuItemUpdater_ = LMenuItemUpdater::Create(this);
  return menuItemUpdater_;
}

}  // namespace VL
