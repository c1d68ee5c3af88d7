// The control's life: construction under a parent, reading a descriptor (first and again), creating the
// children, initialisation, moving between parents and windows, closing, fonts, the final release; and the
// frame, clip rule and scroll offset that these steps change.
#include "ControlBase/Control.h"

#include <cmath>

#include "Application/ApplicationServices.h"
#include "ControlBase/ConditionsParam.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/Look.h"
#include "ControlBase/MenuItemUpdater.h"
#include "ControlBase/ResultWords.h"
#include "Controls/MenuDescriptor.h"
#include "Notification/NotificationCenter.h"
#include "Notification/NotificationCenterManager.h"
#include "Notification/NotificationNames.h"
#include "Renderer/Font.h"
#include "Renderer/FontRenderer/DefaultFontSource.h"
#include "System/RootWindow.h"
#include "Utilities/FlagScope.h"
#include "Utilities/Rounding.h"

namespace VL {

namespace {

// Ten times 2^-52: smaller size changes are rounding noise and do not lay the children out again.
constexpr double kSizeChangeTolerance = 2.220446049250313e-15;

RCPtr<LControlFactory> ApplicationFactory() {
  IApplicationServices* application = IApplicationServices::GetInstalled();
  return application ? application->GetControlFactory() : nullptr;
}

// A property's value is compared lower-cased, without surrounding blanks, tabs, CR and LF.
bool PropertyIs(const ConstRCPtr<LStringTable>& properties, const WCHAR* name, const WCHAR* value) {
  StringT<WCHAR, char> text;
  if (!properties || !properties->GetString(name, text)) return false;
  return text.ToLower().TrimChars() == value;
}

bool HasProperty(const ConstRCPtr<LStringTable>& properties, const WCHAR* name, StringT<WCHAR, char>& text) {
  return properties && properties->GetString(name, text);
}

}  // namespace

// ---- construction and creation ----

LControl::LControl(const ConstRCPtr<LControl>& parent, const String& name)
    : name_(name), conditions_(LConditionsParam::Create()) {
  if (parent) SetParent(parent);
  if (RCPtr<LControlFactory> factory = ApplicationFactory()) {
    stringTable_ = factory->GetStringTable(parent ? parent->descriptor_.Get() : nullptr, name);
  }
}

LControl::~LControl() = default;

ConstRCPtr<LControl> FinishCreation(const RCPtr<LControl>& control, const ConstRCPtr<LControl>& parent,
                                    const ConstRCPtr<LControlDescriptor>& descriptor) {
  // A sibling of the same name made the parent refuse the control: nothing of it would be reachable.
  if (parent && control->GetParent() != parent) return nullptr;
  // The sequence goes on past a descriptor read in part or a child that could not be made: the control
  // is made without that part, which its Initialize finds missing. Only Initialize's refusal undoes it.
  (void)control->CreateFromDescriptor(descriptor);
  (void)control->CreateChildren(descriptor);
  if (control->Initialize() < 0) {
    control->Close();
    return nullptr;
  }
  control->PostInitialize();
  control->SetInitialized(true);
  // Made under a parent already in a window, the control reaches that window now. Under a parent still
  // being made it reaches the window with that parent (or with the top control, when the tree joins one).
  if (parent && parent->IsInitialized() && control->GetRootWindowSlot()) control->OnAttachedToRootWindow();
  return control;
}

int LControl::CreateFromDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor) {
  if (!descriptor) return E_INVALIDARG;
  ConstRCPtr<LControl> self = Self();
  const bool rereading = initialized_;
  bool wasVisible = true;
  bool wasEnabled = true;
  if (rereading && layout_) {
    wasVisible = layout_->visible;
    wasEnabled = layout_->enabled;
    SetClipToBounds(true);
  }

  descriptor_ = descriptor;
  layout_ = descriptor->layout ? descriptor->layout->Clone() : LLayoutDescriptor::Create();
  if (rootWindow_) {
    layout_->visible = true;
    if (rereading) KeepTopLevelPlace();
  }
  if (rereading) {
    const bool visible = layout_->visible;
    layout_->enabled = wasEnabled;
    if (visible != wasVisible) {
      layout_->visible = wasVisible;
      SetVisible(visible);
    }
  }
  String notFocusable;
  if (HasProperty(descriptor->properties, u"NOT_FOCUSABLE", notFocusable)) {
    SetNotFocusable(notFocusable.ToLower().TrimChars() == u"true");
  } else {
    SetNotFocusable(layout_->tabStop < 0);
  }

  ReadLooks(descriptor);
  const LSkinDescriptor* skin = descriptor->skin.Get();
  fontInheritsFromParent_ = skin && skin->fontInheritsFromParent;
  fontSizeRelative_ = skin && skin->fontSizeIsRelative;
  // A font part to inherit with nothing to inherit it from leaves the font as it was; the skin is read on.
  if (skin) {
    (void)SetFont(skin->fontName, skin->fontSize, skin->fontStyle, skin->fontSizeIsRelative);
  } else {
    (void)SetFont(String(), 0, -1, false);
  }

  if (rereading) {
    String previous = text_;
    text_ = u"~";
    SetTextImpl(previous, false);
  } else if (stringTable_) {
    SetTextImpl(GetString(u"LABEL"), false);
  }

  if (!layout_->clipToParent && parent_) RCPtr<LControl>(parent_)->AdjustUnclippedCount(1);

  RCPtrArray<LControl> kept;
  for (int i = 0; i < children_.GetCount(); ++i) kept.Add(children_.GetAt(static_cast<uint32_t>(i), kCreationOrder));
  children_.RemoveAll();
  frame_ = {0, 0, 0, 0};
  // The rules were just read; a top-level control with no window yet is placed when it reaches one.
  (void)RelayoutFromRules();

  if (rereading) {
    {
      FlagScope relayout(relayoutInProgress_);
      for (int s = 0; s < descriptor->subControls.GetCount(); ++s) {
        const RCPtr<LControlDescriptor>& sub = descriptor->subControls[static_cast<uint32_t>(s)];
        if (!sub) continue;
        for (int k = 0; k < kept.GetCount(); ++k) {
          if (!(kept[static_cast<uint32_t>(k)]->GetName() == sub->name)) continue;
          RCPtr<LControl> child = kept[static_cast<uint32_t>(k)];
          kept.RemoveItems(static_cast<uint32_t>(k), 1);
          // A child that cannot take its new descriptor keeps the old one; the others still re-read.
          (void)ReplaceFromDescriptor(child, sub);
          break;
        }
      }
    }
    // As above: the rules are there, and a top without a window waits for one.
    if (children_.GetCount() > 0) (void)RelayoutFromRules();
    UpdateConditions();
    PostInitialize();
    children_.IncrementChangeCount();
    if (rootWindow_) FillWindowClientArea();
  } else {
    SelectLook(0, true);
  }
  return 0;
}

void LControl::ReadLooks(const ConstRCPtr<LControlDescriptor>& descriptor) {
  looks_.SetCount(0);
  weights_.SetCount(0);
  const LSkinDescriptor* skin = descriptor->skin.Get();
  if (!skin || !skin->lookList) return;
  const uint8_t wrap = layout_->textOverflowX == kOverflowWrap ? 1 : 0;
  const LLookList& list = *skin->lookList;
  for (int i = 0; i < list.GetCount(); ++i) {
    const RCPtr<LLookDescriptor>& entry = list[static_cast<uint32_t>(i)];
    AddLook(entry ? ConstRCPtr<LLook>(LLook::Create(entry, wrap)) : ConstRCPtr<LLook>());
  }
}

// A re-read top-level control keeps the window where it is and as large as it is.
void LControl::KeepTopLevelPlace() {
  RectT<LONG> screen = rootWindow_->GetScreenClientRect();
  RectT<double> r{ClampToTwoTo52(screen.x), ClampToTwoTo52(screen.y), frame_.width, frame_.height};
  if (AdjustTopLevelRect(r) == 1) RCPtr<LRootWindow>(rootWindow_)->SetClientRect(r.ToIntRect());
  LLayoutPlacementRule xPlacement = layout_->xPlacement;
  LLayoutPlacementRule yPlacement = layout_->yPlacement;
  LLayoutRule xSize = layout_->xSize;
  LLayoutRule ySize = layout_->ySize;
  xPlacement.relative = 0;
  xPlacement.absolute = r.x;
  yPlacement.relative = 0;
  yPlacement.absolute = r.y;
  xSize.relative = 0;
  xSize.absolute = frame_.width;
  ySize.relative = 0;
  ySize.absolute = frame_.height;
  SetLayoutRules(xPlacement, xSize, yPlacement, ySize);
}

void LControl::FillWindowClientArea() {
  LLayoutPlacementRule placement;
  placement.anchor = 0;
  placement.reference = kPlaceToClient;
  LLayoutRule size{kSizeToClient, {}, 1, 0};
  LLayoutPlacementRule xPlacement = placement;
  LLayoutPlacementRule yPlacement = placement;
  xPlacement.docked = layout_->xPlacement.docked;
  yPlacement.docked = layout_->yPlacement.docked;
  SetLayoutRules(xPlacement, size, yPlacement, size);
  // Only called with a root window and the rules just set: nothing for the relayout to refuse.
  (void)RelayoutFromRules();
  InvalidateAll();
}

int LControl::CreateChildren(const ConstRCPtr<LControlDescriptor>& descriptor) {
  children_.RemoveAll();
  int result = 0;
  if (descriptor) {
    RCPtr<LControlFactory> factory = ApplicationFactory();
    for (int s = 0; s < descriptor->subControls.GetCount(); ++s) {
      const RCPtr<LControlDescriptor>& sub = descriptor->subControls[static_cast<uint32_t>(s)];
      if (!sub || PropertyIs(sub->properties, u"DEFER_CREATE", u"true")) continue;
      // The child attaches itself in its constructor; an empty answer is a child that could not.
      if (!factory || !factory->CreateControl(sub, Self())) result = E_FAIL;
    }
  }
  // The children's own results are the answer; a relayout without rules or window leaves the frame.
  (void)RelayoutFromRules();
  return result;
}

int LControl::Initialize() {
  applicationCenter_ = LNotificationCenterManager::GetInstance()->GetCenter(u"application");
  // Idle time asked for before initialising registered through a table of its own: keep it.
  if (!handler_) handler_ = LNotificationHandler<LControl>::Create(this);
  ApplyProperties();
  if (stringTable_) {
    toolTipText_ = GetString(u"TOOLTIP");
    localHotKeys_.LoadBindings(stringTable_.Get(), u"LHK");
  }
  // Local hot keys answer keys that reach a sibling (through the parent) and keys of this control itself.
  if (parent_ && !localHotKeys_.IsEmpty()) {
    handler_->AddHandler(&LControl::OnSiblingKey, parent_, NID_SIBLING_KEY, 0);
    handler_->AddDirectHandler(&LControl::OnSiblingKey, NID_SIBLING_KEY);
  }
  return 0;
}

int LControl::ReplaceFromDescriptor(const ConstRCPtr<LControl>& control,
                                    const ConstRCPtr<LControlDescriptor>& descriptor) {
  if (!control || !descriptor) return E_FAIL;
  ConstRCPtr<LControl> self = Self();
  RCPtr<LControl> child(control);
  int result = child->SetParent(self);
  // The answer is whether the child is attached; a descriptor it reads in part leaves it as it can be.
  if (result >= 0) (void)child->CreateFromDescriptor(descriptor);
  return result;
}

// ---- tree ----

int LControl::SetParent(const ConstRCPtr<LControl>& parent) {
  if (parent == parent_) return kUnchanged;
  // Not while the constructor runs: nobody holds the control yet, and a holder here would free it.
  ConstRCPtr<LControl> self = GetRefCount() > 0 ? Self() : nullptr;
  if (parent_) {
    InvalidateAll();
    RCPtr<LControl>(parent_)->children_.Remove(ConstRCPtr<LControl>(this));
  } else {
    rootWindow_ = nullptr;
  }
  if (!parent) return 0;
  RCPtr<LControl> newParent(parent);
  newParent->ProcessDeferredCloses();
  return newParent->children_.AddControl(this) < 0 ? E_FAIL : 0;
}

int LControl::SetRootWindow(const ConstRCPtr<LRootWindow>& rootWindow) {
  if (parent_) return E_FAIL;
  rootWindow_ = rootWindow;
  if (!rootWindow) return 0;
  RCPtr<LRootWindow> window(rootWindow);
  if (const ConstRCPtr<LControl>& current = window->GetRootControl()) RCPtr<LControl>(current)->SetText(text_);
  window->SetTitle(text_);
  OnAttachedToRootWindow();
  return 0;
}

ConstRCPtr<LControl> LControl::GetTopLevelControl() const {
  const LControl* top = this;
  while (top->parent_) top = top->parent_.Get();
  return top->Self();
}

const ConstRCPtr<LRootWindow>& LControl::GetRootWindowSlot() const {
  const LControl* top = this;
  while (top->parent_) top = top->parent_.Get();
  return top->rootWindow_;
}

void LControl::AdjustUnclippedCount(int delta) {
  if (delta == 0) return;
  for (LControl* c = this; c; c = const_cast<LControl*>(c->parent_.Get())) c->unclippedDescendants_ += delta;
}

int LControl::Close() {
  ConstRCPtr<LControl> self = Self();
  SetVisible(false);
  SetClipToBounds(true);
  if (const ConstRCPtr<LRootWindow>& window = GetRootWindowSlot()) {
    if (window->GetCaptureControl().Get() == this) OnEndCapture();
  }
  while (idleRequests_ > 0) ReleaseIdleRequest();
  return parent_ ? SetParent(nullptr) : SetRootWindow(nullptr);
}

HRESULT LControl::ReleaseInternalReferences() {
  UnregisterAllClients();
  if (menuItemUpdater_) RCPtr<LMenuItemUpdater>(menuItemUpdater_)->Detach();
  children_.RemoveAll();
  UnregisterAll();
  return GetInternalRefCount() == 0 && GetRefCount() == 1 ? S_OK : E_FAIL;
}

// ---- fonts ----

int LControl::SetFont(const String& name, float size, int style, bool sizeIsRelative) {
  ConstRCPtr<LFont> base = fontInheritsFromParent_ && parent_ ? parent_->font_ : GetDefaultFont();
  const bool nameInherited = name.IsEmpty();
  const bool sizeInherited = size <= 0 || fontSizeRelative_;
  const bool styleInherited = style == -1;
  if (!base && (nameInherited || sizeInherited || styleInherited)) return E_FAIL;
  const String resolvedName = nameInherited ? base->GetName() : name;
  const float resolvedSize = sizeInherited ? base->GetSize() * (sizeIsRelative && size > 0 ? size : 1.0f) : size;
  const int resolvedStyle = styleInherited ? base->GetStyle() : style;
  ConstRCPtr<LFont> font;
  if (base && resolvedName == base->GetName() && resolvedSize == base->GetSize() && resolvedStyle == base->GetStyle()) {
    font = base;
  } else {
    font = LFont::GetFont(resolvedName, resolvedSize, resolvedStyle);
  }
  if (!font) return E_FAIL;
  int result = ApplyFont(font);
  if (result >= 0) {
    fontNameInherited_ = nameInherited;
    fontSizeInherited_ = sizeInherited;
    fontStyleInherited_ = styleInherited;
    fontSizeRelative_ = sizeIsRelative;
    fontRelativeFactor_ = sizeIsRelative && size > 0 ? size : 0;
  }
  return result;
}

int LControl::ApplyFont(const ConstRCPtr<LFont>& font) {
  if (!font) return E_INVALIDARG;
  for (int i = looks_.GetCount() - 1; i >= 0; --i) {
    if (const RCPtr<LLook>& look = looks_[static_cast<uint32_t>(i)]) look->SetFont(font);
  }
  if (font_ && font_->GetName() == font->GetName() && font_->GetSize() == font->GetSize() &&
      font_->GetStyle() == font->GetStyle()) {
    return kUnchanged;
  }
  ConstRCPtr<LControl> self = Self();
  font_ = font;
  fontNameInherited_ = false;
  fontSizeInherited_ = false;
  fontStyleInherited_ = false;
  OnFontChanged();
  for (int i = 0; i < children_.GetCount(); ++i) {
    RCPtr<LControl> child = children_.GetAt(static_cast<uint32_t>(i), kCreationOrder);
    child->ApplyInheritedFont();
  }
  // The font is applied either way; a control that cannot be laid out yet keeps its frame.
  (void)RelayoutFromRules();
  InvalidateAll();
  return 0;
}

int LControl::ApplyInheritedFont() {
  if (!fontInheritsFromParent_ || !font_ || !(fontNameInherited_ || fontSizeInherited_ || fontStyleInherited_)) {
    return 0;
  }
  // A relative size is resolved again from the factor given first, not from the size it produced, so
  // that a parent's new size does not compound with the old one.
  const bool relative = fontSizeInherited_ && fontSizeRelative_;
  const float size = !fontSizeInherited_ ? font_->GetSize() : relative ? fontRelativeFactor_ : 0;
  // With nothing to inherit from the font stays as it was; the parent's change goes as far as it can.
  (void)SetFont(fontNameInherited_ ? String() : font_->GetName(), size, fontStyleInherited_ ? -1 : font_->GetStyle(),
                relative);
  return 0;
}

// ---- frame, clip rule, scroll offset ----

int LControl::SetFrame(const PointT<double>& origin, const PointT<double>& size) {
  if (origin.x == frame_.x && origin.y == frame_.y && size.x == frame_.width && size.y == frame_.height) return kUnchanged;
  ConstRCPtr<LControl> self = Self();
  OnFrameChanging();
  const bool sizeChanged = std::fabs(size.x - frame_.width) >= kSizeChangeTolerance ||
                           std::fabs(size.y - frame_.height) >= kSizeChangeTolerance;
  InvalidateAll();
  if (unclippedDescendants_ > 0) InvalidateOverlays();

  frame_ = {origin.x, origin.y, size.x, size.y};
  const int width = RoundToInt32Saturated(size.x);
  const int height = RoundToInt32Saturated(size.y);
  for (int i = 0; i < looks_.GetCount(); ++i) {
    if (const RCPtr<LLook>& look = looks_[static_cast<uint32_t>(i)]) look->Layout(width, height);
  }
  if (sizeChanged && !relayoutInProgress_) {
    FlagScope relayout(relayoutInProgress_);
    // A child's relayout may close children: the count is read again on every step.
    for (int i = 0; i < children_.GetCount(); ++i) {
      RCPtr<LControl> child = children_.GetAt(static_cast<uint32_t>(i), kCreationOrder);
      child->OnRelayout(width, height);
    }
    // Reached from a frame this control already has: a relayout that cannot run leaves it so.
    (void)RelayoutFromRules();
  }

  if (parent_) {
    RCPtr<LControl> parent(parent_);
    const int index = parent->IndexOfChild(self, kCreationOrder);
    if (index >= 0) {
      for (int j = index + 1; j < parent->children_.GetCount(); ++j) {
        RCPtr<LControl> sibling = parent->children_.GetAt(static_cast<uint32_t>(j), kCreationOrder);
        if (sibling->RelayoutFromRules() != 1) break;
      }
      parent->OnChildFrameChanged(self);
    }
  } else if (rootWindow_) {
    RectT<LONG> screen = rootWindow_->GetScreenClientRect();
    RCPtr<LRootWindow>(rootWindow_)->SetClientRect({screen.x, screen.y, width, height});
  }

  if ((size.x <= 0 || size.y <= 0) && parent_) {
    const ConstRCPtr<LRootWindow>& window = GetRootWindowSlot();
    for (const LControl* f = window ? window->GetFocusControl().Get() : nullptr; f; f = f->parent_.Get()) {
      if (f != this) continue;
      // The frame is set either way; refused, the focus stays where it is.
      (void)RCPtr<LControl>(parent_)->SetFocus(true);
      break;
    }
  }
  InvalidateAll();
  if (unclippedDescendants_ > 0) InvalidateOverlays();
  OnFrameChanged();
  return 0;
}

bool LControl::SetClipToBounds(bool clip) {
  if (!layout_) layout_ = LLayoutDescriptor::Create();
  if (clip == layout_->clipToParent) return clip;
  if (clip) InvalidateAll();
  layout_->clipToParent = clip;
  if (parent_) {
    RCPtr<LControl> parent(parent_);
    parent->children_.IncrementChangeCount();
    parent->AdjustUnclippedCount(clip ? -1 : 1);
  }
  if (!clip) InvalidateAll();
  return clip;
}

void LControl::SetScrollOffset(const PointT<double>& offset) {
  const PointT<double> rounded{RoundHalfAwayFromZero(offset.x), RoundHalfAwayFromZero(offset.y)};
  if (rounded.x == scrollOffset_.x && rounded.y == scrollOffset_.y) return;
  ConstRCPtr<LControl> self = Self();
  InvalidateOverlays();
  const PointT<double> old = scrollOffset_;
  scrollOffset_ = rounded;
  for (int i = 0; i < children_.GetCount(); ++i) {
    RCPtr<LControl> child = children_.GetAt(static_cast<uint32_t>(i), kCreationOrder);
    child->OnParentScrollOffsetChanged(old, rounded);
  }
  InvalidateAll();
  OnScrollOffsetChanged(old, rounded);
  Notify(LNotification::Create(NID_SCROLL_OFFSET_CHANGE, nullptr));

  const ConstRCPtr<LRootWindow>& window = GetRootWindowSlot();
  if (!window) return;
  PointT<LONG> cursor = window->GetCursorPos();
  PointT<LONG> inRoot = GetPositionInRoot().ToIntPoint();
  const double x = cursor.x - inRoot.x;
  const double y = cursor.y - inRoot.y;
  if (x >= 0 && x < frame_.width && y >= 0 && y < frame_.height) {
    PointT<LONG> point;
    RCPtr<LRootWindow>(window)->FindControlAt(cursor, point, true);
  }
}

int LControl::SetLayoutRules(const LLayoutPlacementRule& xPlacement, const LLayoutRule& xSize,
                             const LLayoutPlacementRule& yPlacement, const LLayoutRule& ySize) {
  if (!layout_) layout_ = LLayoutDescriptor::Create();
  if (parent_ && (xPlacement.docked != layout_->xPlacement.docked || yPlacement.docked != layout_->yPlacement.docked)) {
    RCPtr<LControl>(parent_)->children_.IncrementChangeCount();
  }
  layout_->SetAxisRules(0, xPlacement, xSize);
  layout_->SetAxisRules(1, yPlacement, ySize);
  // The answer is about the rules read back; a top without a window is placed when it reaches one.
  (void)RelayoutFromRules();
  return layout_->xPlacement == xPlacement && layout_->xSize == xSize && layout_->yPlacement == yPlacement &&
                 layout_->ySize == ySize
             ? 0
             : 1;
}

int LControl::SetAxisLayout(int axis, const LLayoutPlacementRule& placement, const LLayoutRule& size) {
  if (!layout_) layout_ = LLayoutDescriptor::Create();
  LLayoutPlacementRule oldPlacement;
  LLayoutRule oldSize;
  if (layout_->GetAxisRules(axis, oldPlacement, oldSize) < 0) return kAdjusted;
  if (parent_ && oldPlacement.docked != placement.docked) RCPtr<LControl>(parent_)->children_.IncrementChangeCount();
  layout_->SetAxisRules(axis, placement, size);
  // As in SetLayoutRules: the answer is about the rules.
  (void)RelayoutFromRules();
  LLayoutPlacementRule nowPlacement;
  LLayoutRule nowSize;
  layout_->GetAxisRules(axis, nowPlacement, nowSize);
  return nowPlacement == placement && nowSize == size ? 0 : kAdjusted;
}

int LControl::SetAxisAbsolutePosition(int axis, double position) {
  LLayoutPlacementRule placement;
  LLayoutRule size;
  if (layout_) layout_->GetAxisRules(axis, placement, size);
  placement.absolute = position;
  return SetAxisLayout(axis, placement, size);
}

int LControl::SetAxisAbsoluteSize(int axis, double size) {
  LLayoutPlacementRule placement;
  LLayoutRule rule;
  if (layout_) layout_->GetAxisRules(axis, placement, rule);
  return SetAxisLayout(axis, placement, LLayoutRule{kSizeToSelf, {}, 0, size});
}

int LControl::SetAxisLimits(int axis, const LLayoutLimit& minimum, const LLayoutLimit& maximum) {
  if (!layout_) layout_ = LLayoutDescriptor::Create();
  if (layout_->SetAxisLimits(axis, minimum, maximum) < 0) return kAdjusted;
  // As in SetLayoutRules: the answer is about the limits.
  (void)RelayoutFromRules();
  LLayoutLimit nowMinimum;
  LLayoutLimit nowMaximum;
  layout_->GetAxisLimits(axis, nowMinimum, nowMaximum);
  return nowMinimum == minimum && nowMaximum == maximum ? 0 : kAdjusted;
}

int LControl::OnChildFrameChanged(const ConstRCPtr<LControl>& child) {
  // A parent without rules of its own keeps its frame around the child.
  if (!relayoutInProgress_) (void)RelayoutFromRules();
  OnChildFrameChangedHook(child);
  return 0;
}

int LControl::OnRelayout(int /*width*/, int /*height*/) {
  // The parent's new size reaches every child; one without rules keeps its frame.
  (void)RelayoutFromRules();
  return 0;
}

PointT<double> LControl::OriginInParent() const {
  if (!parent_) return {frame_.x, frame_.y};
  RectT<double> client = parent_->GetLookClientRect(-1);
  return {frame_.x - parent_->scrollOffset_.x + client.x, frame_.y - parent_->scrollOffset_.y + client.y};
}

PointT<double> LControl::GetPositionInRoot() const {
  PointT<double> position{0, 0};
  for (const LControl* c = this; c; c = c->parent_.Get()) {
    PointT<double> origin = c->OriginInParent();
    position.x += origin.x;
    position.y += origin.y;
  }
  return position;
}

void LControl::ConvertPointFromControl(const LControl* source, PointT<double>& point) const {
  if (!source || source == this) return;
  // Whole pixels, as the root window hands points to controls.
  const PointT<double> from = source->GetPositionInRoot().ToIntPoint().ToDouble();
  const PointT<double> to = GetPositionInRoot().ToIntPoint().ToDouble();
  point.x += from.x - to.x;
  point.y += from.y - to.y;
}

bool LControl::IsVisible(int withAncestors) const {
  for (const LControl* c = this; c; c = withAncestors ? c->parent_.Get() : nullptr) {
    if ((c->layout_ && !c->layout_->visible) || !(c->frame_.width > 0) || !(c->frame_.height > 0)) return false;
  }
  return true;
}

bool LControl::IsEnabled(bool withAncestors) const {
  for (const LControl* c = this; c; c = withAncestors ? c->parent_.Get() : nullptr) {
    if (c->layout_ && !c->layout_->enabled) return false;
  }
  return true;
}

RectT<double> LControl::GetScrollRange() const { return {0, 0, kTwoTo52, kTwoTo52}; }

RectT<double> LControl::GetVisibleExtent() const {
  RectT<double> client = GetLookClientRect(-1);
  return {0, 0, client.width, client.height};
}

}  // namespace VL
