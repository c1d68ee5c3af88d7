// Input, capture, focus and drag placement as far as the tree needs them: the base answers of a control
// that takes no input of its own.
#include "ControlBase/Control.h"
#include "System/RootWindow.h"

namespace VL {

int LControl::OnMouseEnter() { return 1; }
int LControl::OnMouseMove(const ConstRCPtr<LPointWithModifiersParam>& /*point*/) { return 1; }
int LControl::OnMouseDown(const ConstRCPtr<LMouseButtonParam>& /*button*/) { return 1; }
int LControl::OnMouseUp(const ConstRCPtr<LMouseButtonParam>& /*button*/) { return 1; }
int LControl::OnMouseLeave() { return 1; }
int LControl::OnKeyInput(const ConstRCPtr<LKeyParam>& key) { return OnKey(key); }
int LControl::OnWheelInput(const ConstRCPtr<LMouseWheelParam>& wheel) { return OnMouseWheel(wheel); }
int LControl::OnHWheelInput(const ConstRCPtr<LMouseWheelParam>& wheel) { return OnMouseHWheel(wheel); }
int LControl::OnKillFocus() { return 0; }

int LControl::OnBeginCapture(int /*button*/, int /*x*/, int /*y*/) {
  const ConstRCPtr<LRootWindow>& window = GetRootWindowSlot();
  if (!window) return E_FAIL;
  return RCPtr<LRootWindow>(window)->SetCaptureControl(Self());
}

int LControl::OnEndCapture() {
  const ConstRCPtr<LRootWindow>& window = GetRootWindowSlot();
  if (window && window->GetCaptureControl().Get() == this) RCPtr<LRootWindow>(window)->ReleaseCaptureControl();
  return 0;
}

int LControl::OnClick(const ConstRCPtr<LMouseButtonParam>& /*button*/) { return 1; }
int LControl::OnLeftClick(const ConstRCPtr<LMouseButtonParam>& button) { return OnLeftClicked(button); }
int LControl::OnMiddleClick(const ConstRCPtr<LMouseButtonParam>& button) { return OnMiddleClicked(button); }
int LControl::OnRightClick(const ConstRCPtr<LMouseButtonParam>& button) { return OnRightClicked(button); }
int LControl::FocusFromMouse(const ConstRCPtr<LControl>& /*child*/) { return 0; }

int LControl::SetDragThreshold(int pixels) {
  if (pixels < 0) return E_INVALIDARG;
  dragThreshold_ = pixels;
  return 0;
}

void LControl::SetHoverOverride(bool on) { hoverOverride_ = on; }

// ---- focus and keys ----

int LControl::SetFocus(bool /*forward*/) { return 1; }

void LControl::SetNotFocusable(bool notFocusable) {
  if (notFocusable_ == notFocusable) return;
  notFocusable_ = notFocusable;
  if (parent_) RCPtr<LControl>(parent_)->children_.IncrementChangeCount();
}

bool LControl::IsNotFocusable(bool /*inherited*/) const { return notFocusable_; }

bool LControl::CanTakeFocus() const { return !notFocusable_ && IsVisible(1) && IsEnabled(true); }

bool LControl::HasFocusableDescendant() const {
  for (int i = 0; i < children_.GetCount(); ++i) {
    const RCPtr<LControl>& child = children_.GetAt(static_cast<uint32_t>(i), kCreationOrder);
    if (child->CanTakeFocus() || child->HasFocusableDescendant()) return true;
  }
  return false;
}

bool LControl::SetVisible(bool visible) {
  if (!layout_) layout_ = LLayoutDescriptor::Create();
  if (layout_->visible == visible) return IsVisible(1);
  if (!visible) {
    InvalidateAll();
    InvalidateOverlays();
  }
  layout_->visible = visible;
  if (visible) {
    InvalidateAll();
    InvalidateOverlays();
  }
  return IsVisible(1);
}

void LControl::SetEnabled(bool enabled) {
  if (!layout_) layout_ = LLayoutDescriptor::Create();
  layout_->enabled = enabled;
}

bool LControl::OnChildFocused(const ConstRCPtr<LControl>& /*child*/) { return false; }
ConstRCPtr<LControl> LControl::GetFocusedChild() const { return nullptr; }
ConstRCPtr<LControl> LControl::FirstFocusCandidate() const { return nullptr; }
ConstRCPtr<LControl> LControl::LastFocusCandidate() const { return nullptr; }
bool LControl::DispatchSiblingKey(const ConstRCPtr<LKeyParam>& /*key*/) { return true; }
int LControl::OnUnhandledKey(const ConstRCPtr<LKeyParam>& /*key*/) { return 1; }
int LControl::MoveFocus(const ConstRCPtr<LKeyParam>& /*key*/) { return 1; }

int LControl::CollectTabOrder(const ConstRCPtr<LKeyParam>& /*key*/, RCPtrArray<LControl>& /*clients*/,
                              Array<unsigned int>& /*indices*/) {
  return 0;
}

int LControl::OnSiblingKey(const ConstRCPtr<LNotificationDistributor>& /*sender*/,
                           const ConstRCPtr<LNotification>& /*notification*/) {
  return 1;
}

uint32_t LControl::GetConditionFlags() const { return 0; }
void LControl::UpdateConditions() {}

// ---- drag placement ----

int LControl::SetPlacementMode(int mode, int flags) {
  placementMode_ = mode;
  placementFlags_ = flags;
  return 0;
}

int LControl::BeginDragPlacement() { return E_NOTIMPL; }
int LControl::RecordPlacementReference() { return E_NOTIMPL; }
int LControl::UpdateDragPlacement(const ConstRCPtr<LPointWithModifiersParam>& /*mouse*/) { return E_NOTIMPL; }
int LControl::EndDragPlacement() { return E_NOTIMPL; }

ConstRCPtr<LControl> LControl::FindDropTarget(const ConstRCPtr<LControl>& /*dragged*/,
                                              const PointT<LONG>& /*pointInRoot*/) {
  return nullptr;
}

int LControl::StartAutoScroll(int /*axis*/, double /*rate*/, double /*maximum*/, double /*minimum*/,
                              const ConstRCPtr<LControl>& /*linked*/) {
  return E_NOTIMPL;
}

int LControl::StopAutoScroll(int /*axis*/) { return 1; }

}  // namespace VL
