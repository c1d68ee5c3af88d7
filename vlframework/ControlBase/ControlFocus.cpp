// Focus, keys and conditions of a control. The focus runs down to a control that takes it itself (a
// container hands it to its first or last candidate) and up again as the contains-focus chain; where the
// new chain meets the old one, the old branch loses the focus. Keys go to the focused control's siblings
// first (their local hot keys), then to the control, then Tab moves the focus and anything else goes to
// the siblings once more and to the hot-key managers; a key never climbs further than the parent of the
// control that had it. The condition word condenses the flags; each change is raised with the control's
// one conditions parameter.
//
// Handlers of the notifications raised here may close the control and drop its last outside reference;
// every operation that raises one holds the control until it returns.
#include <algorithm>
#include <climits>
#include <vector>

#include <winuser.h>

#include "Application/ApplicationServices.h"
#include "Application/GlobalHotKeyManager.h"
#include "Application/KeyParam.h"
#include "ControlBase/ConditionsParam.h"
#include "ControlBase/Control.h"
#include "ControlBase/ResultWords.h"
#include "ControlBase/SiblingKeyParam.h"
#include "Notification/NotificationClientPool.h"
#include "Notification/NotificationNames.h"
#include "System/RootWindow.h"

namespace VL {

namespace {

constexpr uint32_t kHasFocus = LConditionsParam::kHasFocus;
constexpr uint32_t kContainsFocus = LConditionsParam::kContainsFocus;
constexpr uint32_t kHover = LConditionsParam::kHover;
constexpr uint32_t kCapture = LConditionsParam::kCapture;
constexpr uint32_t kPressed[3] = {LConditionsParam::kLeftPressed, 0x20, 0x40};
constexpr uint32_t kDragging[3] = {LConditionsParam::kLeftDragging, 0x100, 0x200};
constexpr uint32_t kEnabled = LConditionsParam::kEnabled;
constexpr uint32_t kVisible = LConditionsParam::kVisible;
constexpr uint32_t kHoverOrOverride = LConditionsParam::kHoverOrOverride;

// The per-condition notifications in the order they are raised, each with the bits that raise it. Hover
// alone (bit 2) raises none: listeners see hover together with the override.
struct ConditionNotification {
  uint32_t bits;
  const WCHAR* name;
};
constexpr ConditionNotification kConditionNotifications[] = {
    {kHasFocus, NID_HAS_FOCUS_CONDITION_CHANGE},
    {kContainsFocus, NID_CONTAINS_FOCUS_CONDITION_CHANGE},
    {kHoverOrOverride, NID_HOVER_CONDITION_CHANGE},
    {kCapture, NID_CAPTURE_CONDITION_CHANGE},
    {kPressed[0] | kDragging[0], NID_LEFT_DRAG_CONDITION_CHANGE},
    {kPressed[1] | kDragging[1], NID_MIDDLE_DRAG_CONDITION_CHANGE},
    {kPressed[2] | kDragging[2], NID_RIGHT_DRAG_CONDITION_CHANGE},
    {kEnabled, NID_ENABLED_CONDITION_CHANGE},
    {kVisible, NID_VISIBLITY_CONDITION_CHANGE},
};

bool IsTabDown(int32_t code) {
  return code >= 0 && (code & KeyCode::kKeyDown) != 0 && KeyCode::VirtualKeyOf(code) == VK_TAB;
}

ConstRCPtr<LControl> Hold(const LControl* control) {
  return ConstRCPtr<LControl>(const_cast<LControl*>(control));
}

// The first candidate child in tab order from the first (backwards: from the last) tab position.
ConstRCPtr<LControl> FocusCandidateFromEnd(const LControl& parent, bool backwards) {
  const int n = parent.GetChildren().GetCount();
  if (n == 0) return nullptr;
  const uint32_t endIndex = backwards ? static_cast<uint32_t>(n - 1) : 0u;
  ConstRCPtr<LControl> end = parent.GetChildren().GetAt(endIndex, LControl::kTabOrder);
  // The step skips unusable children and may settle on one of them: n steps visit every child.
  ConstRCPtr<LControl> current = end;
  for (int step = 0; step <= n; ++step) {
    if (current->IsFocusCandidate()) return current;
    current = parent.NextSiblingInTabOrder(current, backwards);
    if (!current || current == end) return nullptr;
  }
  return nullptr;
}

}  // namespace

// ---- focusability ----

bool LControl::IsNotFocusable(bool inherited) const {
  if (!inherited) return notFocusable_;
  for (const LControl* c = this; c; c = c->parent_.Get()) {
    if (c->notFocusable_) return true;
    if (!c->parent_ || c->focusBoundary_) return false;
  }
  return false;
}

bool LControl::HasFocusableDescendant() const {
  if (notFocusable_ || !IsUsable()) return false;
  for (int i = children_.GetCount() - 1; i >= 0; --i) {
    ConstRCPtr<LControl> child = children_.GetAt(static_cast<uint32_t>(i), kCreationOrder);
    if (child->IsFocusCandidate()) return true;
  }
  return false;
}

// CanTakeFocus is "usable, takes the focus itself and has no focusable descendant": together with
// HasFocusableDescendant that is "usable and takes it itself, or has one", so the subtree is asked only when
// the control itself does not settle it.
bool LControl::IsFocusCandidate() const {
  return (IsUsable() && TakesFocusItself()) || HasFocusableDescendant();
}

bool LControl::CanTakeFocus() const {
  return IsUsable() && !HasFocusableDescendant() && TakesFocusItself();
}

ConstRCPtr<LControl> LControl::GetFocusedChild() const {
  for (int i = children_.GetCount() - 1; i >= 0; --i) {
    const RCPtr<LControl>& child = children_.GetAt(static_cast<uint32_t>(i), kCreationOrder);
    if (child->hasFocus_ || child->containsFocus_) return child;
  }
  return nullptr;
}

ConstRCPtr<LControl> LControl::FirstFocusCandidate() const { return FocusCandidateFromEnd(*this, false); }
ConstRCPtr<LControl> LControl::LastFocusCandidate() const { return FocusCandidateFromEnd(*this, true); }

// ---- taking and losing the focus ----

int LControl::SetFocus(bool forward) {
  ConstRCPtr<LControl> self = Hold(this);
  ConstRCPtr<LRootWindow> window = GetRootWindowSlot();
  if (!hasFocus_ && window && window->GetFocusControl() &&
      !RCPtr<LControl>(window->GetFocusControl())->CanLoseFocus()) {
    return E_FAIL;
  }
  if (hasFocus_ && CanTakeFocus()) return 0;
  if (HasFocusableDescendant()) {
    if (containsFocus_) {
      ConstRCPtr<LControl> focused = GetFocusedChild();
      if (!focused) return E_FAIL;
      if (focused->IsFocusCandidate()) return RCPtr<LControl>(focused)->SetFocus(forward);
    }
    ConstRCPtr<LControl> target = forward ? FirstFocusCandidate() : LastFocusCandidate();
    return target ? RCPtr<LControl>(target)->SetFocus(forward) : E_FAIL;
  }
  if (CanTakeFocus()) {
    int result = 0;
    hasFocus_ = true;
    if (containsFocus_) {
      containsFocus_ = false;
      ConstRCPtr<LControl> focused = GetFocusedChild();
      result = focused ? RCPtr<LControl>(focused)->OnKillFocus() : E_FAIL;
    } else if (parent_) {
      result = RCPtr<LControl>(parent_)->OnChildFocused(self) ? 0 : E_FAIL;
    }
    if (window) RCPtr<LRootWindow>(window)->SetFocusControl(self);
    UpdateConditions();
    return result;
  }
  if (hasFocus_) return E_FAIL;
  // Nothing here can take it: the top starts over, unless this is the top (it would only come back here).
  ConstRCPtr<LControl> top = GetTopLevelControl();
  if (!top || top.Get() == this || !(top->hasFocus_ || top->containsFocus_)) return kUnchanged;
  return RCPtr<LControl>(top)->SetFocus(true);
}

bool LControl::OnChildFocused(const ConstRCPtr<LControl>& child) {
  ConstRCPtr<LControl> self = Hold(this);
  if (containsFocus_) {
    for (int i = children_.GetCount() - 1; i >= 0; --i) {
      ConstRCPtr<LControl> other = children_.GetAt(static_cast<uint32_t>(i), kCreationOrder);
      if (other == child || !(other->hasFocus_ || other->containsFocus_)) continue;
      return RCPtr<LControl>(other)->OnKillFocus() >= 0;
    }
    return true;
  }
  containsFocus_ = true;
  if (hasFocus_) {
    hasFocus_ = false;
    UpdateConditions();
    return true;
  }
  const bool passed = parent_ ? RCPtr<LControl>(parent_)->OnChildFocused(self) : true;
  UpdateConditions();
  return passed;
}

int LControl::OnKillFocus() {
  ConstRCPtr<LControl> self = Hold(this);
  if (hasFocus_) {
    hasFocus_ = false;
    UpdateConditions();
    const ConstRCPtr<LRootWindow>& window = GetRootWindowSlot();
    if (window && window->GetFocusControl().Get() == this) RCPtr<LRootWindow>(window)->ClearFocusControl();
    return true;  // the focus was here
  }
  containsFocus_ = false;
  ConstRCPtr<LControl> focused = GetFocusedChild();
  const int result = focused ? RCPtr<LControl>(focused)->OnKillFocus() : E_FAIL;
  UpdateConditions();
  return result >= 0;
}

void LControl::SetNotFocusable(bool notFocusable) {
  if (!layout_) layout_ = LLayoutDescriptor::Create();
  int32_t& tabStop = layout_->tabStop;
  const bool consistent = notFocusable_ ? tabStop < 0 : tabStop >= 0;
  if (notFocusable == notFocusable_ && consistent) return;
  ConstRCPtr<LControl> self = Hold(this);
  notFocusable_ = notFocusable;
  // The tab stop's sign says the same as the flag; its size keeps the place in the tab order.
  if (notFocusable != (tabStop < 0)) tabStop = tabStop == 0 ? -1 : tabStop == INT32_MIN ? INT32_MAX : -tabStop;
  if (!parent_) return;
  RCPtr<LControl> parent(parent_);
  parent->children_.IncrementChangeCount();
  // The flag is set either way; a focus move it calls for that is refused leaves the focus where it is.
  if (IsFocusCandidate() && parent->hasFocus_) {
    (void)SetFocus(true);
    return;
  }
  if (notFocusable_ && hasFocus_) (void)parent->SetFocus(true);
}

void LControl::SetEnabled(bool enabled) {
  if (!layout_) layout_ = LLayoutDescriptor::Create();
  if (layout_->enabled == enabled) return;
  ConstRCPtr<LControl> self = Hold(this);
  layout_->enabled = enabled;
  // As in SetNotFocusable: the state is set, and a refused focus move leaves the focus where it is.
  if (!enabled && (hasFocus_ || containsFocus_) && parent_) (void)RCPtr<LControl>(parent_)->SetFocus(true);
  if (parent_ && parent_->hasFocus_ && IsFocusCandidate()) (void)SetFocus(true);
  UpdateConditions();
  InvalidateAll();
  InvalidateOverlays();
}

bool LControl::SetVisible(bool visible) {
  if (!layout_) layout_ = LLayoutDescriptor::Create();
  if (layout_->visible == visible) return IsVisible(1);
  ConstRCPtr<LControl> self = Hold(this);
  // Hidden, the control would no longer reach its old area: invalidate while it is still shown.
  if (!visible) {
    InvalidateAll();
    InvalidateOverlays();
  }
  layout_->visible = visible;
  if (visible) {
    // As in SetNotFocusable.
    if (parent_ && parent_->hasFocus_ && IsFocusCandidate()) (void)SetFocus(true);
    InvalidateAll();
    InvalidateOverlays();
  } else if ((hasFocus_ || containsFocus_) && parent_) {
    (void)RCPtr<LControl>(parent_)->SetFocus(true);  // as in SetNotFocusable
  }
  UpdateConditions();
  return IsVisible(1);
}

// ---- keys ----

int LControl::OnKeyInput(const ConstRCPtr<LKeyParam>& key) {
  if (!key || !IsUsable()) return kNotHandled;
  ConstRCPtr<LControl> self = Hold(this);
  // The control's own local hot keys and a panel's relay see the key before the control does.
  RCPtr<LSiblingKeyParam> sibling = LSiblingKeyParam::Create(key->key, self);
  if (!sibling) return E_OUTOFMEMORY;
  // The answer is the parameter's handled flag; the handler's result only ends its chain.
  (void)SendNotificationTo(this, NID_SIBLING_KEY, sibling);
  if (sibling->handled == 0) return 0;
  if (OnKey(key) != 1) return 0;
  key->Add(self);
  if (!IsTabDown(key->key.code)) {
    if (parent_) {
      RCPtr<LControl>(parent_)->OnUnhandledKey(key);
    } else {
      OfferGlobalHotKey(key);
    }
  } else if (!wantsTab_) {
    PassFocusUp(key);
  }
  return 0;
}

int LControl::OnUnhandledKey(const ConstRCPtr<LKeyParam>& key) {
  if (!key) return E_INVALIDARG;
  ConstRCPtr<LControl> self = Hold(this);
  if (DispatchSiblingKey(key)) OfferGlobalHotKey(key);
  return 0;
}

void LControl::OfferGlobalHotKey(const ConstRCPtr<LKeyParam>& key) {
  ConstRCPtr<LRootWindow> window = GetRootWindowSlot();
  if (window && window->GetHotKeyManager() && window->GetHotKeyManager()->OnKey(key->key) != 1) return;
  IApplicationServices* application = IApplicationServices::GetInstalled();
  if (application && application->GetGlobalHotKeyManager() &&
      application->GetGlobalHotKeyManager()->OnKey(key->key) != 1)
    return;
  key->MarkUnclaimed();
}

void LControl::PassFocusUp(const ConstRCPtr<LKeyParam>& key) {
  if (parent_) {
    // The key carries the visit: a container that cannot step on leaves the focus where it is.
    (void)RCPtr<LControl>(parent_)->MoveFocus(key);
  } else if (ConstRCPtr<LRootWindow> window = GetRootWindowSlot()) {
    RCPtr<LRootWindow>(window)->MoveFocusPastEnd(key);
  }
}

int LControl::MoveFocus(const ConstRCPtr<LKeyParam>& key) {
  if (!key) return E_INVALIDARG;
  ConstRCPtr<LControl> self = Hold(this);
  const bool backward = (key->key.code & KeyCode::kShift) != 0;
  if (key->key.code & KeyCode::kControl) {
    // Ctrl+Tab leaves this container: the step starts again one level up, from this control.
    KeyCode tab;
    tab.code = VK_TAB | (backward ? KeyCode::kShift : 0);  // relayed: no key-down bit
    ConstRCPtr<LKeyParam> up = LKeyParam::Create(tab, 0);
    if (!up) return E_OUTOFMEMORY;
    up->Add(self);
    PassFocusUp(up);
    return 0;
  }
  ConstRCPtr<LControl> start = key->GetLastVisited() ? Hold(key->GetLastVisited()) : nullptr;
  ConstRCPtr<LControl> next = start ? NextSiblingInTabOrder(start, backward) : nullptr;
  const bool relayed = key->flag != 0;
  // Each step visits another usable child; twice the count covers a start that is not usable itself.
  for (int step = 0; step <= 2 * children_.GetCount() + 1; ++step) {
    bool wrapped = !next || next == start;
    if (!wrapped && !relayed) {
      const int s = IndexOfChild(start, kTabOrder);
      const int n = IndexOfChild(next, kTabOrder);
      wrapped = backward ? n >= s : s >= n;
    }
    if (wrapped) {
      if (relayed) return 0;
      key->Add(self);
      PassFocusUp(key);
      return 0;
    }
    if (next->IsFocusCandidate()) {
      (void)RCPtr<LControl>(next)->SetFocus(!backward);  // the Tab is used up either way
      return 0;
    }
    if (!start->IsUsable()) start = next;
    next = NextSiblingInTabOrder(next, backward);
  }
  return 0;
}

bool LControl::DispatchSiblingKey(const ConstRCPtr<LKeyParam>& key) {
  if (!key) return true;
  const NotificationId id = NotificationIdFromName(NID_SIBLING_KEY);
  RCPtr<LNotificationClientPool> pool(FindPool(id));
  if (!pool || pool->GetCount() == 0) return true;
  ConstRCPtr<LControl> self = Hold(this);
  RCPtrArray<LNotificationReceiver> clients;
  for (int i = 0; i < pool->GetCount(); ++i) {
    clients.Add(RCPtr<LNotificationReceiver>(const_cast<LNotificationReceiver*>(pool->GetClient(i))));
  }
  Array<unsigned int> order;
  CollectTabOrder(key, clients, order);
  const LControl* origin = key->GetLastVisited();
  RCPtr<LSiblingKeyParam> parameter = LSiblingKeyParam::Create(key->key, origin ? Hold(origin) : nullptr);
  ConstRCPtr<LNotification> notification = LNotification::Create(NID_SIBLING_KEY, parameter);
  if (!parameter || !notification) return true;
  for (int i = order.GetCount() - 1; i >= 0; --i) {
    LNotificationReceiver* client = clients[order[static_cast<uint32_t>(i)]].Get();
    if (origin && client == static_cast<const LNotificationReceiver*>(origin)) continue;
    // An earlier receiver may have unregistered this one: it is then not asked.
    const int index = pool->FindClient(client);
    if (index < 0) continue;
    pool->DispatchToClient(this, index, notification);
    if (parameter->handled == 0) return false;
  }
  return true;
}

int LControl::CollectTabOrder(const ConstRCPtr<LKeyParam>& key, const RCPtrArray<LNotificationReceiver>& clients,
                              Array<unsigned int>& indices) {
  struct Entry {
    unsigned int index;
    int64_t position;
    bool focusable;
  };
  indices.SetCount(0);
  const int count = clients.GetCount();
  std::vector<Entry> entries;
  entries.reserve(static_cast<size_t>(count));
  // Clients that are not children sort before every child, in registration order.
  int64_t foreign = INT32_MIN;
  for (int j = 0; j < count; ++j) {
    const auto* control = dynamic_cast<const LControl*>(clients[static_cast<uint32_t>(j)].Get());
    Entry entry{static_cast<unsigned int>(j), 0, control && !control->notFocusable_};
    entry.position = control && control->parent_.Get() == this ? IndexOfChild(Hold(control), kTabOrder) : foreign++;
    entries.push_back(entry);
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.position < b.position; });
  const auto firstFocusable =
      std::find_if(entries.begin(), entries.end(), [](const Entry& e) { return e.focusable; }) - entries.begin();
  const LControl* origin = key ? key->GetLastVisited() : nullptr;
  const int64_t originPosition = origin ? IndexOfChild(Hold(origin), kTabOrder) : -1;
  auto after = firstFocusable;
  while (after < count && entries[static_cast<size_t>(after)].position <= originPosition) ++after;
  auto append = [&](int64_t from, int64_t to) {
    for (int64_t i = from; i < to; ++i) indices.Add(entries[static_cast<size_t>(i)].index);
  };
  append(0, firstFocusable);
  append(after, count);
  append(firstFocusable, after);
  return 0;
}

int LControl::OnSiblingKey(const ConstRCPtr<LNotificationDistributor>& /*sender*/,
                           const ConstRCPtr<LNotification>& notification) {
  ConstRCPtr<LSiblingKeyParam> offered(notification ? notification->GetParameter() : nullptr);
  RCPtr<LSiblingKeyParam> parameter(offered);
  if (!parameter || !IsUsable()) return kHandled;
  const String command = localHotKeys_.FindCommand(parameter->key);
  if (command.IsEmpty()) return kHandled;
  ConstRCPtr<LControl> self = Hold(this);
  parameter->handled = 0;
  // A bound command has a name, so it is sent; a handler of it that wants the key back sets handled.
  (void)SendNotificationTo(this, command.GetText(), parameter);
  return kHandled;
}

// ---- conditions ----

uint32_t LControl::GetConditionFlags() const {
  uint32_t word = 0;
  if (hasFocus_) word |= kHasFocus;
  if (containsFocus_) word |= kContainsFocus;
  if (hover_) word |= kHover;
  if (capture_) word |= kCapture;
  for (int i = 0; i < 3; ++i) {
    if (pressed_[i]) word |= kPressed[i];
    if (dragging_[i]) word |= kDragging[i];
  }
  if (IsEnabled(true)) word |= kEnabled;
  if (IsVisible(1)) word |= kVisible;
  if (hover_ || hoverOverride_) word |= kHoverOrOverride;
  return word;
}

void LControl::SetHoverOverride(bool on) {
  if (hoverOverride_ == on) return;
  hoverOverride_ = on;
  UpdateConditions();
}

void LControl::UpdateConditions() {
  if (!conditions_) return;
  const uint32_t word = GetConditionFlags();
  if (word == conditions_->newConditions) return;
  ConstRCPtr<LControl> self = GetRefCount() > 0 ? Hold(this) : nullptr;
  const uint32_t old = conditions_->newConditions;
  conditions_->oldConditions = old;
  conditions_->newConditions = word;
  conditions_->x = pressOrigin_.x;
  conditions_->y = pressOrigin_.y;
  if (cursor_) ApplyCursorRules(old, word);
  const bool dragEnded = (old & kDragging[0]) && !(word & kDragging[0]);
  const bool dragStarted = !(old & kDragging[0]) && (word & kDragging[0]);
  if (placementMode_ != 0 && dragEnded) EndDragPlacement();
  ConstRCPtr<LConditionsParam> parameter = conditions_;
  OnConditionsChanged(parameter);
  Notify(LNotification::Create(NID_CONDITION_CHANGE, parameter));
  RaiseConditionChanges(old, word);
  // A drag the placement refuses (not a left drag, no rules) moves nothing: the press goes on as a press.
  if (placementMode_ != 0 && dragStarted) (void)BeginDragPlacement();
  const uint32_t changed = old ^ word;
  const bool hiddenUnderPointer = hover_ && (changed & kVisible) && !IsVisible(1) && !capture_;
  const bool releasedElsewhere = (old & kCapture) && !(word & kCapture) && !hover_;
  if (hiddenUnderPointer || releasedElsewhere) {
    // The hover moves to whatever is under the pointer now.
    if (ConstRCPtr<LRootWindow> window = GetRootWindowSlot()) {
      PointT<LONG> local{0, 0};
      RCPtr<LRootWindow>(window)->FindControlAt(window->GetCursorPos(), local, true);
    }
  }
  if (changed & (kEnabled | kVisible)) {
    for (int i = children_.GetCount() - 1; i >= 0; --i) {
      if (i >= children_.GetCount()) continue;
      RCPtr<LControl> child = children_.GetAt(static_cast<uint32_t>(i), kCreationOrder);
      child->UpdateConditions();
    }
  }
}

void LControl::RaiseConditionChanges(uint32_t oldWord, uint32_t newWord) {
  const uint32_t changed = oldWord ^ newWord;
  for (const ConditionNotification& entry : kConditionNotifications) {
    if (changed & entry.bits) Notify(LNotification::Create(entry.name, conditions_));
  }
}

}  // namespace VL
