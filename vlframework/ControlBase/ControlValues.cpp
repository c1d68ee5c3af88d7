// Text, values, properties, notifications, menus, idle requests and deferred closes: the base answers of a
// control.
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

#include "Application/FrameworkApp.h"
#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/Look.h"
#include "ControlBase/MenuItemUpdater.h"
#include "ControlBase/StringTable.h"
#include "ControlBase/ValueParam.h"
#include "Controls/MenuItemDescriptor.h"
#include "Controls/PopupMenu.h"
#include "Controls/ToolTip.h"
#include "Notification/NotificationNames.h"
#include "System/RootWindow.h"
#include "Utilities/Exception.h"

namespace VL {

int LControl::ReceiveNotification(const ConstRCPtr<LNotificationDistributor>& sender,
                                  const ConstRCPtr<LNotification>& notification) {
  // Nothing reaches a control before its creator has run the whole creation sequence.
  if (!initialized_) return 0;
  return DispatchToHandler(sender, notification);
}

int LControl::DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                                const ConstRCPtr<LNotification>& notification) {
  return handler_ ? handler_->Dispatch(sender, notification) : 0;
}

int LControl::OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) {
  if (handler_) handler_->RemoveEntry(distributor, id);
  return LNotificationClient::OnUnregister(distributor, id);
}

int LControl::SendNotificationTo(LNotificationReceiver* receiver, const WCHAR* name,
                                 const ConstRCPtr<LRefCountedObject>& parameter) {
  if (!receiver) return E_INVALIDARG;
  ConstRCPtr<LNotification> notification = LNotification::Create(name, parameter);
  if (!notification) return E_INVALIDARG;
  // Handed straight to the receiver: no sender, so its direct handlers answer.
  return receiver->ReceiveNotification(nullptr, notification);
}

int LControl::SetText(const String& text) { return SetTextImpl(text, true) ? 0 : 1; }

bool LControl::SetTextImpl(const String& text, bool relayout) {
  if (text == text_) return false;
  if (rootWindow_ && !parent_) RCPtr<LRootWindow>(rootWindow_)->SetTitle(text);
  text_ = text;
  for (int i = looks_.GetCount() - 1; i >= 0; --i) {
    if (const RCPtr<LLook>& look = looks_[static_cast<uint32_t>(i)]) look->SetText(text);
  }
  // Only a control whose size follows its own text has a frame that the new text can change.
  if (relayout && layout_) {
    const bool grows = (layout_->textOverflowX != kOverflowClip && !layout_->xMinimum.relativeToControl) ||
                       (layout_->textOverflowY != kOverflowClip && !layout_->yMinimum.relativeToControl);
    if (grows) RelayoutFromRules();
  }
  InvalidateAll();
  return true;
}

LControl::String LControl::GetString(const WCHAR* identifier) const {
  String text;
  if (stringTable_) stringTable_->GetString(identifier, text);
  return text;
}

double LControl::SetValue(double value) {
  const double t = std::fmax(0.0, std::fmin(1.0, value));
  if (t == value_) return value_;
  value_ = t;
  OnValueChanged();
  // OnValueChanged set another value meanwhile (a numeric field rounding to what it shows): that change
  // has been announced, and announcing this one after it would leave listeners with a stale value.
  if (value_ != t) return value_;
  ConstRCPtr<LValueParam> parameter = LValueParam::Create(t, ValueFromNormalized(t));
  Notify(LNotification::Create(NID_VALUE_CHANGE, parameter));
  return t;
}

int LControl::SetValueRange(double minimum, double maximum, int scale) {
  if (scale != 0 && scale != 1) return E_INVALIDARG;
  if (scale == 1 && !(minimum > 0 && maximum > 0)) return E_INVALIDARG;
  scale_ = scale;
  minimum_ = minimum;
  maximum_ = maximum;
  return 0;
}

double LControl::ValueFromNormalized(double t) const {
  if (scale_ == 1) return minimum_ * std::pow(maximum_ / minimum_, t);
  return minimum_ + (maximum_ - minimum_) * t;
}

double LControl::NormalizedFromValue(double value) const {
  const double v = std::fmax(std::fmin(minimum_, maximum_), std::fmin(std::fmax(minimum_, maximum_), value));
  if (minimum_ == maximum_) return 0.0;
  if (scale_ == 1) return std::log(v / minimum_) / std::log(maximum_ / minimum_);
  return (v - minimum_) / (maximum_ - minimum_);
}

ConstRCPtr<LControl> LControl::GetEditTarget() const {
  if (IsEditTarget()) return Self();
  return parent_ ? parent_->GetEditTarget() : nullptr;
}

int LControl::PerformEdit(int /*edit*/) {
  Throw<std::logic_error>("LControl::PerformEdit must be overridden",
                          ThrowSite{"VL::LControl::PerformEdit", "ControlBase\\Control", 582});
}

namespace {

// "true" in any letter case, with surrounding blanks and line ends ignored.
bool IsTrueText(const StringT<WCHAR, char>& text) { return text.ToLower().TrimChars() == u"true"; }

// The leading decimal number of the text (blanks before it allowed), 0 when it has none.
double LeadingNumber(const StringT<WCHAR, char>& text) {
  std::string narrow;
  const WCHAR* chars = text.GetText();
  for (int i = 0; i < text.GetLength(); ++i) narrow.push_back(chars[i] < 0x80 ? static_cast<char>(chars[i]) : '?');
  const double number = std::strtod(narrow.c_str(), nullptr);
  return std::isfinite(number) ? number : 0.0;
}

}  // namespace

bool LControl::ReadBoolProperty(const WCHAR* name, bool& value) const {
  StringT<WCHAR, char> text;
  if (!descriptor_ || !descriptor_->properties || !descriptor_->properties->GetString(name, text)) return false;
  value = IsTrueText(text);
  return true;
}

bool LControl::ReadNumberProperty(const WCHAR* name, double& value) const {
  StringT<WCHAR, char> text;
  if (!descriptor_ || !descriptor_->properties || !descriptor_->properties->GetString(name, text)) return false;
  value = LeadingNumber(text);
  return true;
}

int LControl::ApplyProperties() {
  const int32_t tabStop = layout_ ? layout_->tabStop : 0;
  if (!descriptor_ || !descriptor_->properties) {
    SetNotFocusable(tabStop < 0);
    return 0;
  }
  const RCPtr<LStringTable>& properties = descriptor_->properties;
  String text;
  if (properties->GetString(u"INITIAL_VALUE", text)) SetValue(LeadingNumber(text));
  if (properties->GetString(u"NOT_FOCUSABLE", text)) {
    SetNotFocusable(IsTrueText(text));
  } else {
    SetNotFocusable(tabStop < 0);
  }
  if (properties->GetString(u"USE_PARENT_TOOLTIP", text)) useParentToolTip_ = IsTrueText(text);
  if (properties->GetString(u"WANTS_TAB", text)) wantsTab_ = IsTrueText(text);
  return 0;
}

int LControl::ShowToolTip(bool show) {
  ConstRCPtr<LControl> self = Self();
  if (!show) {
    RCPtr<LToolTip> tip(FindChildByName(u"toolTip"));
    if (tip) tip->Hide();
    return 0;
  }
  const String text = GetToolTipText();
  LFrameworkApp* application = LFrameworkApp::GetInstance();
  RCPtr<LControlFactory> factory = application ? application->GetControlFactory() : nullptr;
  if (text.IsEmpty() || !factory) return 0;
  const RCPtr<LControlDescriptor>& descriptor = factory->FindControlDescriptor(u"toolTip");
  if (!descriptor) return 0;
  // The last tooltip may still wait for its deferred close under the same name: it goes now, or the new
  // one could not join this control.
  ClosePendingChild(u"toolTip");
  ConstRCPtr<LControl> made = factory->CreateControl(descriptor, self);
  RCPtr<LToolTip> tip(made);
  if (!tip) {
    // Not a tooltip after all: it must not stay behind as a stray child.
    if (made) RCPtr<LControl>(made)->Close();
    return 0;
  }
  tip->SetText(text);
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
  LFrameworkApp* application = LFrameworkApp::GetInstance();
  const LGlobalHotKeyManager* global = application ? application->GetGlobalHotKeyManager().Get() : nullptr;
  return global && global->HasCommand(command) ? global : nullptr;
}

}  // namespace

int LControl::ReadMenuDescriptors(RCPtrArray<LMenuDescriptor>& menus) {
  const RCPtr<LStringTable>& table = GetStringTable();
  if (!table) return 1;
  const String prefix(kContextMenuPrefix);
  LMenuDescriptor::PairList single = PairsAfterPrefix(*table, prefix + String(u"."));
  if (!single.empty()) {
    menus.Add(LMenuDescriptor::CreateFromStrings(single));
    return 1;
  }
  // One menu per name: "CONTEXT_MENUEdit.0.CUT" belongs to "CONTEXT_MENUEdit". A name is matched with its
  // dot, so "CONTEXT_MENUEd" does not take the entries of "CONTEXT_MENUEdit" as well.
  std::set<String> names;
  for (const auto& [identifier, text] : PairsAfterPrefix(*table, prefix)) {
    const int dot = identifier.Find(String(u"."));
    if (dot >= 0) names.insert(prefix + identifier.Left(dot));
  }
  for (const String& name : names) {
    menus.Add(LMenuDescriptor::CreateFromStrings(PairsAfterPrefix(*table, name + String(u"."))));
  }
  return 1;
}

int LControl::SetContextMenu(const ConstRCPtr<LMenuDescriptor>& menu) {
  if (menu.Get() == contextMenu_.Get()) return 0;
  if (contextMenu_) RegisterMenuAccelerators(contextMenu_, false);
  contextMenu_ = menu;
  if (contextMenu_) RegisterMenuAccelerators(contextMenu_, true);
  return 0;
}

int LControl::RegisterMenuAccelerators(const ConstRCPtr<LMenuDescriptor>& menu, bool add) {
  if (!menu) return E_INVALIDARG;
  for (int i = 0; i < menu->GetItemCount(); ++i) {
    const RCPtr<LMenuItemDescriptor> item = menu->GetItem(static_cast<uint32_t>(i));
    if (item->HasItems()) {
      RegisterMenuAccelerators(ConstRCPtr<LMenuDescriptor>(RCPtr<LMenuDescriptor>(item)), add);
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
    LFrameworkApp* application = LFrameworkApp::GetInstance();
    manager = application ? application->GetGlobalHotKeyManager().Get() : nullptr;
  }
  ConstRCPtr<LNotification> made = LNotification::Create(command.GetText(), nullptr);
  if (manager && manager->GetTarget() && made) {
    RCPtr<LNotificationReceiver> target = manager->GetTarget();
    target->ReceiveNotification(nullptr, made);
  }
  return 1;
}

int LControl::ShowContextMenu(const ConstRCPtr<LMenuDescriptor>& menu) {
  ConstRCPtr<LControl> self = Self();
  LFrameworkApp* application = LFrameworkApp::GetInstance();
  RCPtr<LControlFactory> factory = application ? application->GetControlFactory() : nullptr;
  if (!menu || !factory) return 0;
  const RCPtr<LControlDescriptor>& descriptor = factory->FindControlDescriptor(u"contextMenu");
  if (!descriptor) return 0;
  // The last context menu may still wait for its deferred close under the same name: it goes now, or
  // the new one could not join this control.
  ClosePendingChild(descriptor->name);
  ConstRCPtr<LControl> made = factory->CreateControl(descriptor, self);
  RCPtr<LPopupMenu> popup(made);
  if (!popup) {
    // Not a popup menu after all: it must not stay behind as a stray child.
    if (made) RCPtr<LControl>(made)->Close();
    return 0;
  }
  popup->SetVisible(false);
  popup->SetMenu(menu);
  OnContextMenuOpening(menu);
  popup->PopupAtPointer();
  return 0;
}

const ConstRCPtr<LMenuItemUpdater>& LControl::GetMenuItemUpdater() {
  if (!menuItemUpdater_) menuItemUpdater_ = LMenuItemUpdater::Create(this);
  return menuItemUpdater_;
}

// ---- idle requests and deferred closes ----

int LControl::RegisterIdleHandler() {
  const ConstRCPtr<LRootWindow>& window = GetRootWindowSlot();
  if (!window) return 0;
  if (!handler_) handler_ = LNotificationHandler<LControl>::Create(this);
  return handler_->AddHandler(&LControl::OnIdleNotification, window->GetQueueDistributor(), NID_IDLE);
}

int LControl::UnregisterIdleHandler() {
  const ConstRCPtr<LRootWindow>& window = GetRootWindowSlot();
  if (!window) return 0;
  const ConstRCPtr<LNotificationDistributor>& distributor = window->GetQueueDistributor();
  const bool removed = handler_ && handler_->RemoveEntry(distributor, NID_IDLE);
  const int result = UnregisterNotification(distributor, NotificationIdFromName(NID_IDLE));
  return removed ? result : E_FAIL;
}

int LControl::OnAttachedToRootWindow() {
  if (idleRequests_ > 0 && RegisterIdleHandler() < 0) idleRequests_ = 0;
  for (int i = children_.GetCount() - 1; i >= 0; --i) {
    if (i >= children_.GetCount()) continue;
    RCPtr<LControl> child = children_.GetAt(static_cast<uint32_t>(i), kCreationOrder);
    child->OnAttachedToRootWindow();
  }
  return 0;
}

int LControl::RequestIdle() {
  if (idleRequests_++ != 0) return 0;
  const int result = RegisterIdleHandler();
  if (result < 0) {
    idleRequests_ = 0;
    return result;
  }
  return 0;
}

int LControl::ReleaseIdleRequest() {
  // A release without a request is a caller's slip: the count stays at 0, so the next request still
  // registers for idle time.
  if (idleRequests_ <= 0) return 0;
  if (--idleRequests_ != 0) return 0;
  return UnregisterIdleHandler();
}

int LControl::CloseChildOnIdle(const ConstRCPtr<LControl>& child) {
  if (!child || child->parent_.Get() != this) return E_INVALIDARG;
  RCPtr<LControl> held(child);
  if (const ConstRCPtr<LRootWindow>& window = GetRootWindowSlot()) {
    if (window->GetCaptureControl() == child) held->OnEndCapture();
  }
  held->SetVisible(false);
  if (deferredCloses_.Add(held) < 0) return E_INVALIDARG;
  if (deferredCloses_.GetCount() == 1) RequestIdle();
  return 0;
}

int LControl::ClosePendingChild(const String& name) {
  for (int i = 0; i < deferredCloses_.GetCount(); ++i) {
    RCPtr<LControl> pending = deferredCloses_[static_cast<uint32_t>(i)];
    if (pending->parent_.Get() != this || !(pending->name_ == name)) continue;
    deferredCloses_.RemoveItems(static_cast<uint32_t>(i), 1);
    pending->Close();
    if (deferredCloses_.GetCount() == 0) ReleaseIdleRequest();
    return 0;
  }
  return 1;
}

int LControl::ProcessDeferredCloses() {
  const int pending = deferredCloses_.GetCount();
  if (pending == 0) return 0;
  ConstRCPtr<LControl> self = Self();
  for (int i = 0; i < pending && deferredCloses_.GetCount() > 0; ++i) {
    RCPtr<LControl> child = deferredCloses_[0];
    deferredCloses_.RemoveItems(0, 1);
    child->Close();
  }
  if (deferredCloses_.GetCount() > 0) return 0;
  ReleaseIdleRequest();
  return 0;
}

}  // namespace VL
