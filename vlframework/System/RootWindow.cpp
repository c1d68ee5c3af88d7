#include "System/RootWindow.h"

#include <algorithm>

#include "Application/FrameworkApp.h"
#include "Application/KeyParam.h"
#include "ControlBase/Control.h"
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

}  // namespace

RCPtr<LRootWindow> LRootWindow::Create(IWindowOSServices* os) { return RCPtr<LRootWindow>(new LRootWindow(os)); }

LRootWindow::LRootWindow(IWindowOSServices* os)
    : os_(os), queue_(LNotificationQueue::Create()), queueDistributor_(new QueueDistributor) {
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

bool LRootWindow::ProcessNotifications(bool sendIdle) {
  // The queue may deliver to a control that lets this window go.
  RCPtr<LRootWindow> self(this);
  RCPtr<LNotificationQueue> queue = queue_;
  return queue->ProcessNotifications(sendIdle);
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

void LRootWindow::SetRootControl(const ConstRCPtr<LControl>& control) {
  ConstRCPtr<LControl> old = rootControl_;
  rootControl_ = nullptr;
  toolTipOwner_ = nullptr;
  if (old && old->GetRootWindowSlot().Get() == this) RCPtr<LControl>(old)->SetRootWindow(nullptr);
  if (!control) return;
  // The control asks for the window's current root control as it attaches: it must see the old one gone.
  RCPtr<LControl>(control)->SetRootWindow(ConstRCPtr<LRootWindow>(this));
  rootControl_ = control;
}

ConstRCPtr<LControl> LRootWindow::FindControlAt(const PointT<LONG>& point, PointT<LONG>& controlPoint,
                                                bool updateHover) {
  controlPoint = {0, 0};
  ConstRCPtr<LControl> found;
  if (rootControl_) {
    const RectT<double>& frame = rootControl_->GetFrame();
    PointT<LONG> local{point.x - RoundToInt32Saturated(frame.x), point.y - RoundToInt32Saturated(frame.y)};
    int bestLayer = LControl::kClippedLayer;
    found = RCPtr<LControl>(rootControl_)->HitTest(local, true, controlPoint, bestLayer);
  }
  if (updateHover && found != hover_ && (!capture_ || capture_ == found)) {
    ConstRCPtr<LControl> left = hover_;
    hover_ = found;
    if (left) RCPtr<LControl>(left)->OnMouseLeave();
    if (found) RCPtr<LControl>(found)->OnMouseEnter();
    MoveToolTip(found);
  }
  return found;
}

void LRootWindow::MoveToolTip(const ConstRCPtr<LControl>& hovered) {
  // A control without a tip of its own that defers to its parent shows the parent's (repeatedly).
  ConstRCPtr<LControl> owner = hovered;
  while (owner && owner->GetParent() && owner->UsesParentToolTip() && owner->GetToolTipText().IsEmpty()) {
    owner = owner->GetParent();
  }
  if (owner == toolTipOwner_) return;
  ConstRCPtr<LControl> previous = toolTipOwner_;
  toolTipOwner_ = owner;
  if (previous) RCPtr<LControl>(previous)->ShowToolTip(false);
  if (owner) RCPtr<LControl>(owner)->ShowToolTip(true);
}

void LRootWindow::ClearFocusControl() {
  lastFocus_ = focus_;
  focus_ = nullptr;
}

void LRootWindow::MoveFocusPastEnd(const ConstRCPtr<LKeyParam>& key) {
  if (!key) return;
  const bool forward = (key->key.code & KeyCode::kShift) == 0;
  // Down the candidates rather than SetFocus on the root: that would follow the current focus path and
  // leave the focus where it is.
  ConstRCPtr<LControl> target = rootControl_;
  while (target && target->HasFocusableDescendant()) {
    target = forward ? target->FirstFocusCandidate() : target->LastFocusCandidate();
  }
  if (target) RCPtr<LControl>(target)->SetFocus(forward);
}

int LRootWindow::SetCaptureControl(const ConstRCPtr<LControl>& control) {
  if (!control) return E_INVALIDARG;
  ConstRCPtr<LControl> previous = capture_;
  if (previous && previous != control) RCPtr<LControl>(previous)->OnEndCapture();
  capture_ = control;
  return 0;
}

int LRootWindow::GetMouseButtons() const { return os_ ? os_->GetMouseButtons() : 0; }

int LRootWindow::GetModifierKeys() const { return os_ ? os_->GetModifierKeys() : 0; }

PointT<LONG> LRootWindow::GetCursorPos() const { return os_ ? os_->GetCursorPos() : PointT<LONG>{0, 0}; }

HCURSOR LRootWindow::SetCursor(HCURSOR cursor) {
  if (!os_) return nullptr;
  return os_->SetCursor(cursor ? cursor : GetAppCursor(u"UI_CURSOR_ARROW"));
}

void LRootWindow::SetTitle(const StringT<WCHAR, char>& text) {
  if (os_) os_->SetTitle(text);
}

void LRootWindow::InvalidateRect(const RectT<LONG>& rect) {
  int64_t left = std::max<int64_t>(rect.x, 0);
  int64_t top = std::max<int64_t>(rect.y, 0);
  int64_t right = std::min<int64_t>(int64_t{rect.x} + rect.width, clientRect_.width);
  int64_t bottom = std::min<int64_t>(int64_t{rect.y} + rect.height, clientRect_.height);
  if (left >= right || top >= bottom) return;
  RectList::Rect clipped{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right),
                         static_cast<LONG>(bottom)};
  dirty_.AddRect(clipped);
  if (os_) os_->InvalidateRect({clipped.left, clipped.top, clipped.right - clipped.left, clipped.bottom - clipped.top});
}

PointT<LONG> LRootWindow::GetClientSize() const { return {clientRect_.width, clientRect_.height}; }

RectT<LONG> LRootWindow::GetScreenClientRect() const {
  if (!os_) return clientRect_;
  PointT<LONG> origin = os_->ClientToScreen({0, 0});
  return {origin.x, origin.y, clientRect_.width, clientRect_.height};
}

void LRootWindow::SetClientRect(const RectT<LONG>& rect) {
  RectT<LONG> current = GetScreenClientRect();
  if (rect.x == current.x && rect.y == current.y && rect.width == clientRect_.width &&
      rect.height == clientRect_.height) {
    return;
  }
  clientRect_ = rect;
  if (os_) os_->SetClientRect(rect);
  if (rootControl_) RCPtr<LControl>(rootControl_)->OnRelayout(rect.width, rect.height);
}

PointT<LONG> LRootWindow::ClientToScreen(const PointT<LONG>& point) const {
  if (os_) return os_->ClientToScreen(point);
  return {clientRect_.x + point.x, clientRect_.y + point.y};
}

void LRootWindow::Paint(const ConstRCPtr<LRenderer>& renderer, const RectList& region) {
  if (!rootControl_ || !renderer) return;
  RCPtr<LRenderer> target(renderer);
  DrawPass(*target, renderer, region, rootControl_, false);
}

namespace {

// The parent's client origin in root coordinates: where a deferred control's frame is measured from.
PointT<double> ParentClientOriginInRoot(const LControl& control) {
  const ConstRCPtr<LControl>& parent = control.GetParent();
  if (!parent) return {0, 0};
  PointT<double> position = parent->GetPositionInRoot();
  RectT<double> client = parent->GetLookClientRect(-1);
  const PointT<double>& scroll = parent->GetScrollOffset();
  return {RoundHalfAwayFromZero(position.x + client.x) - scroll.x,
          RoundHalfAwayFromZero(position.y + client.y) - scroll.y};
}

}  // namespace

void LRootWindow::DrawPass(LRenderer& renderer, const ConstRCPtr<LRenderer>& holder, const RectList& region,
                           const ConstRCPtr<LControl>& control, bool deferredPass) {
  deferred_.SetCount(0);
  RCPtr<LControl>(control)->Draw(holder, region, deferred_, deferredPass);
  if (deferred_.GetCount() == 0) return;
  // The pass below reuses the shared list: draw from a copy, in z order values, collection order kept.
  RCPtrArray<LControl> collected(deferred_);
  Array<unsigned int> order;
  ArrayUtils::SortIndecies(order, collected, 0, static_cast<uint32_t>(collected.GetCount()),
                           [&collected](unsigned int a, unsigned int b) {
                             return collected[a]->GetLayoutRules()->zOrder < collected[b]->GetLayoutRules()->zOrder;
                           });
  for (int k = 0; k < order.GetCount(); ++k) {
    const RCPtr<LControl>& next = collected[order[static_cast<uint32_t>(k)]];
    PointT<double> origin = ParentClientOriginInRoot(*next);
    renderer.PushClipAndTranslation({origin.x, origin.y, 0, 0}, next->GetFrame(), nullptr, false);
    try {
      renderer.SetOpacity(next->GetOpacity());
      renderer.SetStencilActive(false);
      DrawPass(renderer, holder, region, next, true);
    } catch (...) {
      renderer.PopState();
      throw;
    }
    renderer.PopState();
  }
}

}  // namespace VL
