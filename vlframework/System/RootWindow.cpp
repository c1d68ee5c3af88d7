#include "System/RootWindow.h"

#include <winuser.h>

#include <algorithm>

#include "Application/ApplicationServices.h"
#include "Application/KeyParam.h"
#include "Application/MouseButtonParam.h"
#include "Application/MouseWheelParam.h"
#include "Application/PointWithModifiersParam.h"
#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/ControlRoles.h"
#include "Renderer/Renderer.h"
#include "Utilities/Rounding.h"
#include "Utilities/Storage/ArrayUtils.h"

namespace VL {

namespace {

// The distributor of a window's queue: registrations only, no state of its own.
class QueueDistributor : public LNotificationDistributor {
 public:
  QueueDistributor() = default;

 protected:
  ~QueueDistributor() override = default;
};

PointT<LONG> RoundedPoint(const PointT<double>& p) { return {RoundToInt32Saturated(p.x), RoundToInt32Saturated(p.y)}; }

// The point in the coordinates of a control that holds the capture.
PointT<LONG> InControl(const LControl& control, const PointT<LONG>& point) {
  PointT<LONG> origin = RoundedPoint(control.GetPositionInRoot());
  return {point.x - origin.x, point.y - origin.y};
}

bool IsButton(int button) { return button == 1 || button == 2 || button == 4; }

// The control whose tooltip stands for this one: a control without a text of its own that defers to its
// parent shows the parent's (repeatedly).
ConstRCPtr<LControl> ToolTipSource(const ConstRCPtr<LControl>& control) {
  ConstRCPtr<LControl> source = control;
  while (source && source->GetParent() && source->UsesParentToolTip() && source->GetToolTipText().IsEmpty()) {
    source = source->GetParent();
  }
  return source;
}

}  // namespace

RCPtr<LRootWindow> LRootWindow::Create(IWindowOSServices* os, const ConstRCPtr<LRenderer>& renderer) {
  return RCPtr<LRootWindow>(new LRootWindow(os, renderer));
}

LRootWindow::LRootWindow(IWindowOSServices* os, const ConstRCPtr<LRenderer>& renderer)
    : os_(os), renderer_(renderer), queue_(LNotificationQueue::Create()), queueDistributor_(new QueueDistributor) {
  queue_->SetDistributor(queueDistributor_);
  // A window command reaches the window's own queue and runs at its next pass.
  hotKeys_ = LGlobalHotKeyManager::Create(queue_->GetPostingReceiver());
}

LRootWindow::~LRootWindow() {
  // Registrations at the distributor hold their receivers' tables only by plain pointers; nothing may be
  // delivered once the window is going.
  queue_->Shutdown();
  queueDistributor_->UnregisterAllClients();
}

void LRootWindow::Detach() {
  RCPtr<LRootWindow> self(this);
  queueDistributor_->UnregisterAllClients();
  os_ = nullptr;
  SetRootControlByName(StringT<WCHAR, char>());
  queue_->Shutdown();
}

// ---- the queue and closing ----

bool LRootWindow::ProcessNotifications(bool sendIdle) {
  // The queue may deliver to a control that lets this window go, and the close may end the system window.
  RCPtr<LRootWindow> self(this);
  RCPtr<LNotificationQueue> queue = queue_;
  bool more = queue->ProcessNotifications(sendIdle);
  if (closePending_ && os_) {
    closePending_ = false;
    os_->EndModal(closeResult_);
  }
  return more;
}

void LRootWindow::RedrawNow() {
  RectT<LONG> client = GetScreenClientRect();
  InvalidateRect({0, 0, client.width, client.height});
  if (os_) os_->UpdateNow();
}

int LRootWindow::RequestClose(int result) {
  if (!os_) return E_FAIL;
  closeResult_ = result;
  closePending_ = true;
  return 0;
}

int LRootWindow::TakeCloseResult() {
  closePending_ = false;
  return closeResult_;
}

void LRootWindow::OnSystemClose() {
  RCPtr<LControl> content(rootControl_);
  if (IDialogRole* dialog = dynamic_cast<IDialogRole*>(content.Get())) {
    dialog->Close(2);
  } else if (os_) {
    RequestClose(0);
  }
}

// ---- content ----

int LRootWindow::SetRootControl(const ConstRCPtr<LControl>& control) {
  // Installing the content that is already in place would close it and keep it closed.
  if (control && control == rootControl_) return 0;
  RCPtr<LRootWindow> self(this);
  focus_ = nullptr;
  lastFocus_ = nullptr;
  hover_ = nullptr;
  capture_ = nullptr;
  toolTipOwner_ = nullptr;
  if (ConstRCPtr<LControl> old = std::move(rootControl_)) {
    rootControl_ = nullptr;
    if (old->GetRootWindowSlot().Get() == this) RCPtr<LControl>(old)->Close();
    if (hotKeys_) hotKeys_->GetTable().Clear();
  }
  if (!control) return 0;
  RCPtr<LControl> root(control);
  rootControl_ = control;
  if (hotKeys_ && root->GetStringTable()) {
    hotKeys_->GetTable().LoadBindings(root->GetStringTable().Get(), StringT<WCHAR, char>(u"GHK"));
  }
  // The control asks for the window's current root control as it attaches: it must see itself there.
  // A root control has no parent, which is all SetRootWindow asks.
  if (!root->GetRootWindowSlot()) (void)root->SetRootWindow(ConstRCPtr<LRootWindow>(this));
  // Content taken from a window before comes back closed (hidden) and still believing in a focus that the
  // window forgot without telling it: a stale focus makes SetFocus answer "already there" while the window
  // has none. A window's content is shown, and starts without a focus of its own.
  root->SetVisible(true);
  if (root->HasFocus() || root->ContainsFocus()) root->OnKillFocus();
  if (const RCPtr<LLayoutDescriptor>& rules = root->GetLayoutRules()) {
    LLayoutPlacementRule xPlacement = rules->xPlacement;
    LLayoutPlacementRule yPlacement = rules->yPlacement;
    LLayoutRule xSize = rules->xSize;
    LLayoutRule ySize = rules->ySize;
    for (LLayoutPlacementRule* p : {&xPlacement, &yPlacement}) {
      p->reference = kPlaceToClient;
      p->anchor = 0;
      p->relative = 0;
      p->absolute = 0;
    }
    for (LLayoutRule* r : {&xSize, &ySize}) {
      r->reference = kSizeToClient;
      r->relative = 1;
      r->absolute = 0;
    }
    root->SetLayoutRules(xPlacement, xSize, yPlacement, ySize);
  }
  if (!focus_ && os_) {
    if (os_->HasFocus()) {
      (void)root->SetFocus(true);  // a new root with nothing focusable leaves the window without a focus
    } else {
      os_->SetFocus();
    }
  }
  PointT<LONG> size = GetClientSize();
  InvalidateRect({0, 0, size.x, size.y});
  return 0;
}

int LRootWindow::SetRootControlByName(const StringT<WCHAR, char>& name) {
  ConstRCPtr<LControl> control;
  if (!name.IsEmpty()) {
    IApplicationServices* app = IApplicationServices::GetInstalled();
    RCPtr<LControlFactory> factory = app ? app->GetControlFactory() : nullptr;
    if (factory) control = factory->CreateControl(name, ConstRCPtr<LRootWindow>(this));
  }
  return SetRootControl(control);
}

void LRootWindow::RelayoutRootControl(const PointT<LONG>& size) {
  if (rootControl_) RCPtr<LControl>(rootControl_)->OnRelayout(size.x, size.y);
}

int LRootWindow::ConstrainClientSize(PointT<LONG>& size) {
  if (!rootControl_) return E_FAIL;
  const PointT<LONG> proposed{std::max<LONG>(size.x, 1), std::max<LONG>(size.y, 1)};
  IApplicationServices* app = IApplicationServices::GetInstalled();
  const RectT<LONG> work = app ? app->GetWorkArea() : RectT<LONG>{};
  const PointT<LONG> origin = ClientToScreen({0, 0});
  const PointT<LONG> cursor = app ? app->GetCursorPos() : origin;
  // The screen as the client area sees it, as large as the work area.
  const RectT<double> screen{ClampToTwoTo52(-double(origin.x)), ClampToTwoTo52(-double(origin.y)), ClampToTwoTo52(work.width),
                             ClampToTwoTo52(work.height)};
  RectT<double> frame;
  RCPtr<LControl> root(rootControl_);
  if (LControl::ComputeLayoutFrame(root->GetLayoutRules(), nullptr, screen, {ClampToTwoTo52(proposed.x), ClampToTwoTo52(proposed.y)},
                                   {ClampToTwoTo52(double(cursor.x) - origin.x), ClampToTwoTo52(double(cursor.y) - origin.y)},
                                   frame) < 0) {
    return E_FAIL;
  }
  frame.NormalizeToPixels();
  PointT<double> corner{frame.x, frame.y};
  PointT<double> extent{frame.width, frame.height};
  root->ApplyMinimumLimits(corner, extent);
  root->ApplyMaximumLimits(corner, extent);
  frame = {corner.x, corner.y, extent.x, extent.y};
  frame.NormalizeToPixels();
  const PointT<LONG> constrained{RoundToInt32Saturated(frame.width), RoundToInt32Saturated(frame.height)};
  const bool changed = constrained.x != size.x || constrained.y != size.y;
  size = constrained;
  return changed ? 1 : 0;
}

// ---- hit testing and hover ----

ConstRCPtr<LControl> LRootWindow::FindControlAt(const PointT<LONG>& point, PointT<LONG>& controlPoint,
                                                bool updateHover) {
  controlPoint = {0, 0};
  ConstRCPtr<LControl> found;
  if (rootControl_) {
    PointT<LONG> origin = RoundedPoint({rootControl_->GetFrame().x, rootControl_->GetFrame().y});
    PointT<LONG> local{point.x - origin.x, point.y - origin.y};
    int bestLayer = LControl::kClippedLayer;
    found = RCPtr<LControl>(rootControl_)->HitTest(local, true, controlPoint, bestLayer);
  }
  if (updateHover) SetHoverControl(found);
  return found;
}

void LRootWindow::SetHoverControl(const ConstRCPtr<LControl>& control) {
  RCPtr<LRootWindow> self(this);
  ConstRCPtr<LControl> next = capture_ && capture_ != control ? ConstRCPtr<LControl>() : control;
  if (next == hover_) return;
  ConstRCPtr<LControl> source;
  if (next && next != capture_) {
    source = ToolTipSource(next);
    if (source && source->GetToolTipText().IsEmpty()) source = nullptr;
  }
  if (source != toolTipOwner_) {
    ConstRCPtr<LControl> previous = std::move(toolTipOwner_);
    toolTipOwner_ = source;
    if (previous) RCPtr<LControl>(previous)->ShowToolTip(false);
    if (source) RCPtr<LControl>(source)->ShowToolTip(true);
  }
  ConstRCPtr<LControl> left = std::move(hover_);
  hover_ = next;
  // A control taken out of the tree meanwhile is only let go.
  if (left && (left->GetParent() || left->GetRootWindowSlot())) RCPtr<LControl>(left)->OnMouseLeave();
  if (next) RCPtr<LControl>(next)->OnMouseEnter();
}

void LRootWindow::HideToolTip() {
  if (toolTipOwner_) RCPtr<LControl>(toolTipOwner_)->ShowToolTip(false);
}

// ---- input ----

void LRootWindow::OnMouseButton(int action, int button, int modifiers, const PointT<LONG>& point) {
  if (!os_ || !os_->IsActive()) return;
  RCPtr<LRootWindow> self(this);
  PointT<LONG> cursor = GetCursorPos();
  if (cursor.x != point.x || cursor.y != point.y) OnMouseMove(point, modifiers);
  HideToolTip();
  if (!IsButton(button)) return;
  if (action == 0 || action == 2) {
    PointT<LONG> local;
    ConstRCPtr<LControl> target = capture_;
    if (target) {
      local = InControl(*target, point);
    } else {
      target = FindControlAt(point, local, true);
    }
    if (!target) return;
    const bool doubleClick = action == 2;
    ConstRCPtr<LMouseButtonParam> param =
        LMouseButtonParam::Create(button, local, modifiers, doubleClick, GetMouseButtons());
    if (!param) return;
    doubleClicks_ = doubleClick ? doubleClicks_ | button : doubleClicks_ & ~button;
    RCPtr<LControl>(target)->OnMouseDown(param);
  } else if (action == 1) {
    if (!capture_) return;
    ConstRCPtr<LControl> target = capture_;
    ConstRCPtr<LMouseButtonParam> param = LMouseButtonParam::Create(
        button, InControl(*target, point), modifiers, (doubleClicks_ & button) != 0, GetMouseButtons());
    doubleClicks_ &= ~button;
    if (param) RCPtr<LControl>(target)->OnMouseUp(param);
  }
}

void LRootWindow::OnMouseMove(const PointT<LONG>& point, int modifiers) {
  if (!os_ || !os_->IsActive()) return;
  RCPtr<LRootWindow> self(this);
  PointT<LONG> local;
  ConstRCPtr<LControl> target = FindControlAt(point, local, true);
  if (capture_) {
    target = capture_;
    local = InControl(*target, point);
  }
  if (!target) return;
  if (ConstRCPtr<LPointWithModifiersParam> param = LPointWithModifiersParam::Create(local, modifiers)) {
    RCPtr<LControl>(target)->OnMouseMove(param);
  }
}

void LRootWindow::OnMouseWheel(const PointT<LONG>& point, int modifiers, int direction) {
  if (!os_ || !os_->IsActive()) return;
  RCPtr<LRootWindow> self(this);
  HideToolTip();
  PointT<LONG> local;
  ConstRCPtr<LControl> target = capture_ ? capture_ : FindControlAt(point, local, true);
  if (!target) return;
  ConstRCPtr<LMouseWheelParam> wheel = LMouseWheelParam::Create(point, modifiers, direction);
  if (!wheel) return;
  const bool horizontal = direction == 2 || direction == 3;
  auto deliver = [&](const ConstRCPtr<LControl>& to) {
    RCPtr<LControl> control(to);
    return horizontal ? control->OnHWheelInput(wheel) : control->OnWheelInput(wheel);
  };
  if (deliver(target) == 1 && focus_ && focus_ != target) deliver(focus_);
}

bool LRootWindow::OnKey(const ConstRCPtr<LKeyParam>& key) {
  RCPtr<LRootWindow> self(this);
  HideToolTip();
  if (!focus_ || RCPtr<LControl>(focus_)->OnKeyInput(key) == 1) return false;
  return !key->IsUnclaimed();
}

// ---- focus and capture ----

void LRootWindow::ClearFocusControl() {
  lastFocus_ = focus_;
  focus_ = nullptr;
}

void LRootWindow::OnKillFocus() {
  RCPtr<LRootWindow> self(this);
  SetHoverControl(nullptr);
  if (!rootControl_) return;
  RCPtr<LControl> root(rootControl_);
  // The focus path is gathered at the root before the root lets it go; a holder that will not let go
  // is told of the loss all the same.
  (void)root->SetFocus(true);
  root->OnKillFocus();
}

void LRootWindow::RestoreFocus() {
  RCPtr<LRootWindow> self(this);
  if (!focus_ && lastFocus_ && lastFocus_->GetRootWindowSlot().Get() == this) {
    (void)RCPtr<LControl>(lastFocus_)->SetFocus(true);  // a restore that is refused leaves the window as it is
  } else if (rootControl_) {
    (void)RCPtr<LControl>(rootControl_)->SetFocus(true);  // as above
  }
}

void LRootWindow::MoveFocusPastEnd(const ConstRCPtr<LKeyParam>& key) {
  if (!key || !os_ || !os_->IsActive() || os_->IsModal()) return;
  const bool forward = (key->key.code & KeyCode::kShift) == 0;
  IApplicationServices* app = IApplicationServices::GetInstalled();
  const int count = app ? app->GetRootWindowCount() : 0;
  if (count <= 1) {
    // Down the candidates rather than SetFocus on the root: that would follow the current focus path and
    // leave the focus where it is.
    ConstRCPtr<LControl> target = rootControl_;
    while (target && target->HasFocusableDescendant()) {
      target = forward ? target->FirstFocusCandidate() : target->LastFocusCandidate();
    }
    if (target) (void)RCPtr<LControl>(target)->SetFocus(forward);  // refused, the focus stays where it is
    return;
  }
  int index = app->IndexOfRootWindow(this);
  if (index < 0) return;
  index += forward ? 1 : -1;
  if (index < 0) index = count - 1;
  if (index >= count) index = 0;
  LRootWindow* next = app->GetRootWindow(index);
  if (next && next->os_ && !next->os_->IsActive()) next->os_->SetFocus();
}

int LRootWindow::SetCaptureControl(const ConstRCPtr<LControl>& control) {
  if (!control) return E_INVALIDARG;
  ConstRCPtr<LControl> previous = capture_;
  // The holder's own OnEndCapture releases the window's capture only while it is still its own.
  if (previous && previous != control) RCPtr<LControl>(previous)->OnEndCapture();
  capture_ = control;
  return 0;
}

void LRootWindow::OnCaptureLost() {
  if (capture_) RCPtr<LControl>(capture_)->OnEndCapture();
}

// ---- what controls ask ----

int LRootWindow::GetMouseButtons() const {
  if (!os_) return 0;
  if (os_->IsActive()) return os_->GetMouseButtons();
  IApplicationServices* app = IApplicationServices::GetInstalled();
  return app ? app->GetMouseButtons() : 0;
}

int LRootWindow::GetModifierKeys() const {
  IApplicationServices* app = IApplicationServices::GetInstalled();
  if (!app) return 0;
  static constexpr struct {
    int virtualKey;
    uint32_t bit;
  } kModifiers[] = {{VK_CONTROL, InputModifiers::kControl}, {VK_SHIFT, InputModifiers::kShift},
                    {VK_MENU, InputModifiers::kAlt}};
  int word = 0;
  for (const auto& modifier : kModifiers) {
    uint8_t down = 0;
    uint8_t toggled = 0;
    if (app->GetKeyState(modifier.virtualKey, down, toggled) >= 0 && down) word |= modifier.bit;
  }
  return word;
}

PointT<LONG> LRootWindow::GetCursorPos() const {
  if (!os_) return {0, 0};
  if (os_->IsActive()) return os_->GetCursorPos();
  IApplicationServices* app = IApplicationServices::GetInstalled();
  return os_->ScreenToClient(app ? app->GetCursorPos() : PointT<LONG>{});
}

HCURSOR LRootWindow::SetCursor(HCURSOR cursor) {
  if (!os_) return nullptr;
  return os_->SetCursor(cursor ? cursor : GetAppCursor(u"UI_CURSOR_ARROW"));
}

void LRootWindow::SetTitle(const StringT<WCHAR, char>& text) {
  if (os_) os_->SetTitle(text);
}

PointT<LONG> LRootWindow::GetClientSize() const {
  RectT<LONG> rect = GetScreenClientRect();
  return {rect.width, rect.height};
}

RectT<LONG> LRootWindow::GetScreenClientRect() const {
  if (!os_) return clientRect_;
  RectT<LONG> client = clientRect_;
  os_->GetClientRect(client);
  PointT<LONG> origin = os_->ClientToScreen({0, 0});
  clientRect_ = {origin.x, origin.y, client.width, client.height};
  return clientRect_;
}

void LRootWindow::SetClientRect(const RectT<LONG>& rect) {
  if (!os_) return;
  RectT<LONG> current = GetScreenClientRect();
  if (rect.x == current.x && rect.y == current.y && rect.width == current.width && rect.height == current.height) {
    return;
  }
  os_->SetClientRect(rect);
  if (rootControl_) {
    const RectT<double>& frame = rootControl_->GetFrame();
    RCPtr<LControl>(rootControl_)->Invalidate({0, 0, frame.width, frame.height}, rootControl_->ClipsToParent());
  }
}

PointT<LONG> LRootWindow::ClientToScreen(const PointT<LONG>& point) const {
  if (os_) return os_->ClientToScreen(point);
  return {clientRect_.x + point.x, clientRect_.y + point.y};
}

// ---- painting ----

void LRootWindow::InvalidateRect(const RectT<LONG>& rect) {
  const PointT<LONG> size = GetClientSize();
  int64_t left = std::max<int64_t>(rect.x, 0);
  int64_t top = std::max<int64_t>(rect.y, 0);
  int64_t right = std::min<int64_t>(int64_t{rect.x} + rect.width, size.x);
  int64_t bottom = std::min<int64_t>(int64_t{rect.y} + rect.height, size.y);
  if (left >= right || top >= bottom) return;
  RectList::Rect clipped{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right),
                         static_cast<LONG>(bottom)};
  dirty_.AddRect(clipped);
  if (os_) os_->InvalidateRect({clipped.left, clipped.top, clipped.right - clipped.left, clipped.bottom - clipped.top});
}

void LRootWindow::CollectInvalidRegion(RectList& out) {
  if (fullRepaint_) {
    const PointT<LONG> size = GetClientSize();
    InvalidateRect({0, 0, size.x, size.y});
    fullRepaint_ = false;
  }
  dirty_.Normalize();
  out.FreeAll();
  out.AppendCopy(dirty_);
  dirty_.FreeAll();
}

void LRootWindow::Paint(const ConstRCPtr<LRenderer>& holder, const RectList& region) {
  RectList::Rect bounds;
  if (!rootControl_ || !holder || !region.GetBounds(bounds)) return;
  RCPtr<LRootWindow> self(this);
  RCPtr<LRenderer> renderer(holder);
  // A paint from inside a paint (a message loop run by a drawing control) would interleave two frames on
  // one renderer: ask for another one instead.
  if (renderer->GetStateCount() != 0) {
    if (os_) os_->Invalidate();
    return;
  }
  RectT<double> clip;
  const RectT<double>& frame = rootControl_->GetFrame();
  RectT<double> box{double(bounds.left), double(bounds.top), double(bounds.right - bounds.left),
                    double(bounds.bottom - bounds.top)};
  if (!RectT<double>::Intersect(clip, frame, box)) return;
  renderer->PushClipAndTranslation({0, 0, 0, 0}, clip, nullptr, false);
  try {
    DrawPass(renderer, region, rootControl_, false);
  } catch (...) {
    renderer->PopState();
    throw;
  }
  renderer->PopState();
}

namespace {

// The parent's client origin in root coordinates: where a deferred control's frame is measured from.
PointT<double> ParentClientOriginInRoot(const LControl& control) {
  const ConstRCPtr<LControl>& parent = control.GetParent();
  if (!parent) return {0, 0};
  PointT<double> position = parent->GetPositionInRoot();
  RectT<double> client = parent->GetLookClientRect(-1);
  const PointT<double>& scroll = parent->GetScrollOffset();
  return {ClampToTwoTo52(RoundHalfAwayFromZero(position.x + client.x)) - scroll.x,
          ClampToTwoTo52(RoundHalfAwayFromZero(position.y + client.y)) - scroll.y};
}

}  // namespace

void LRootWindow::DrawPass(const RCPtr<LRenderer>& renderer, const RectList& region,
                           const ConstRCPtr<LControl>& control, bool deferredPass) {
  deferred_.SetCount(0);
  // The root control draws in the normal pass and the collected overlays, unclipped all, in the deferred
  // one; a control whose clip rule refuses its pass draws nothing, and nothing else is to be done.
  (void)RCPtr<LControl>(control)->Draw(renderer, region, deferred_, deferredPass);
  if (deferred_.GetCount() == 0) return;
  // The pass below reuses the shared list: draw from a copy, in z order values, collection order kept.
  RCPtrArray<LControl> collected(deferred_);
  deferred_.SetCount(0);
  Array<unsigned int> order;
  ArrayUtils::SortIndecies(order, collected, 0, static_cast<uint32_t>(collected.GetCount()),
                           [&collected](unsigned int a, unsigned int b) {
                             return collected[a]->GetLayoutRules()->zOrder < collected[b]->GetLayoutRules()->zOrder;
                           });
  for (int k = 0; k < order.GetCount(); ++k) {
    const RCPtr<LControl>& next = collected[order[static_cast<uint32_t>(k)]];
    PointT<double> origin = ParentClientOriginInRoot(*next);
    renderer->PushClipAndTranslation({origin.x, origin.y, 0, 0}, next->GetFrame(), nullptr, false);
    try {
      renderer->SetOpacity(next->GetOpacity());
      renderer->SetStencilActive(false);
      DrawPass(renderer, region, next, true);
    } catch (...) {
      renderer->PopState();
      throw;
    }
    renderer->PopState();
  }
}

}  // namespace VL
