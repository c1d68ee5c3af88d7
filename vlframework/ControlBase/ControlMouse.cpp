// Mouse input of a control as its root window delivers it: hover, press with focus and capture, drag
// detection by threshold, release and click, wheel routing past overlays, and the control's own cursor.
// Derived controls refine all of it through the button, move and clicked hooks.
//
// Handlers of the notifications raised here may close the control and drop its last outside reference;
// every operation that raises one holds the control until it returns.
#include <algorithm>
#include <cstdlib>

#include "Application/MouseButtonParam.h"
#include "Application/MouseWheelParam.h"
#include "ControlBase/Control.h"
#include "ControlBase/ResultWords.h"
#include "Notification/NotificationNames.h"
#include "System/RootWindow.h"
#include "Utilities/Rounding.h"

namespace VL {

namespace {

// Left, middle, right as the buttons 1, 2, 4; -1 for anything else.
int ButtonIndex(int button) {
  switch (button) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    default: return -1;
  }
}

void Raise(LControl& control, const WCHAR* name, const ConstRCPtr<LRefCountedObject>& parameter) {
  control.Notify(LNotification::Create(name, parameter));
}

}  // namespace

int LControl::OnMouseEnter() {
  hover_ = true;
  UpdateConditions();
  return 0;
}

int LControl::OnMouseLeave() {
  hover_ = false;
  UpdateConditions();
  return 0;
}

bool LControl::TakesFocusItself() const {
  return !notFocusable_ && (!parent_ || focusBoundary_ || !parent_->IsNotFocusable(true));
}

int LControl::FocusFromMouse(const ConstRCPtr<LControl>& /*child*/) {
  ConstRCPtr<LControl> self = Self();
  if (TakesFocusItself()) {
    (void)SetFocus(true);  // the press goes on: refused, the focus stays where it is
  } else if (parent_) {
    RCPtr<LControl>(parent_)->FocusFromMouse(self);
  }
  return 0;
}

int LControl::OnMouseDown(const ConstRCPtr<LMouseButtonParam>& button) {
  if (!button || ButtonIndex(button->button) < 0) return E_INVALIDARG;
  ConstRCPtr<LControl> self = Self();
  // A second button during a capture belongs to the press that took it: no new focus, no new capture.
  if (!capture_) {
    if (!IsUsable()) return kNotHandled;
    if (TakesFocusItself()) {
      (void)SetFocus(true);  // as in FocusFromMouse
    } else if (parent_) {
      RCPtr<LControl>(parent_)->FocusFromMouse(self);
    }
  }
  switch (button->button) {
    case 1: OnLeftButtonDown(button); break;
    case 2: OnMiddleButtonDown(button); break;
    default: OnRightButtonDown(button); break;
  }
  Raise(*this, NID_MOUSE_DOWN, button);
  if (capture_) return 0;
  OnBeginCapture(button->button, button->x, button->y);
  return 0;
}

int LControl::OnBeginCapture(int button, int x, int y) {
  if (!IsUsable() || capture_) return kNotHandled;
  ConstRCPtr<LControl> self = Self();
  ConstRCPtr<LRootWindow> window = GetRootWindowSlot();
  const int index = ButtonIndex(button);
  if (button != 0) {
    // Only a button that is really down can start a press; a stale press message must not capture.
    if (index < 0 || !window || (window->GetMouseButtons() & button) == 0) return kNotHandled;
    // An int is far inside the +-2^52 that the origin's doubles hold exactly.
    pressOrigin_ = {x + frame_.x, y + frame_.y};
  }
  capture_ = true;
  if (window) RCPtr<LRootWindow>(window)->SetCaptureControl(self);
  if (index >= 0) pressed_[index] = true;
  if (index == 0) placementMode_ = 0;
  UpdateConditions();
  if (dragThreshold_ != 0) return 0;
  if (index >= 0 && pressed_[index]) {
    pressed_[index] = false;
    dragging_[index] = true;
    UpdateConditions();
  }
  if (dragging_[0] && placementMode_ != 0) UpdateDragPlacement(LPointWithModifiersParam::Create({x, y}, 0));
  return 0;
}

int LControl::OnMouseMove(const ConstRCPtr<LPointWithModifiersParam>& point) {
  if (!point) return E_INVALIDARG;
  ConstRCPtr<LControl> self = Self();
  if (pressed_[0] || pressed_[1] || pressed_[2]) {
    const PointT<LONG> origin{RoundToInt32Saturated(pressOrigin_.x - frame_.x),
                              RoundToInt32Saturated(pressOrigin_.y - frame_.y)};
    const int64_t distance =
        std::max(std::llabs(int64_t{point->x} - origin.x), std::llabs(int64_t{point->y} - origin.y));
    if (distance >= dragThreshold_) {
      // The control sees the press point first, so a drag starts where the button went down.
      OnMouseMove(LPointWithModifiersParam::Create(origin, point->modifiers));
      for (int i = 0; i < 3; ++i) {
        if (!pressed_[i]) continue;
        dragging_[i] = true;
        break;
      }
      pressed_[0] = pressed_[1] = pressed_[2] = false;
      UpdateConditions();
    }
  }
  OnMouseMoveHook(point);
  Raise(*this, NID_MOUSE_MOVE, point);
  if (dragging_[0] && placementMode_ != 0) UpdateDragPlacement(point);
  return 0;
}

int LControl::OnMouseUp(const ConstRCPtr<LMouseButtonParam>& button) {
  if (!button) return E_INVALIDARG;
  const int index = ButtonIndex(button->button);
  if (index < 0) return E_INVALIDARG;
  if (!IsUsable() && !capture_) return kNotHandled;
  ConstRCPtr<LControl> self = Self();
  switch (index) {
    case 0: OnLeftButtonUp(button); break;
    case 1: OnMiddleButtonUp(button); break;
    default: OnRightButtonUp(button); break;
  }
  // A release after the pointer left the control never clicks; one after placing the control neither.
  const bool click = hover_ && (pressed_[index] || (dragging_[index] && placementMode_ == 0));
  Raise(*this, NID_MOUSE_UP, button);
  if (capture_ && button->buttonsHeld == 0) OnEndCapture();
  if (click && IsEnabled(false) && (!parent_ || parent_->IsEnabled(true))) OnClick(button);
  return 0;
}

int LControl::OnEndCapture() {
  if (!capture_) return kUnchanged;
  ConstRCPtr<LControl> self = Self();
  capture_ = false;
  for (int i = 0; i < 3; ++i) pressed_[i] = dragging_[i] = false;
  // The window calls this on the previous holder after a new one took the capture: leave the new one.
  const ConstRCPtr<LRootWindow>& window = GetRootWindowSlot();
  if (window && window->GetCaptureControl().Get() == this) RCPtr<LRootWindow>(window)->ReleaseCaptureControl();
  UpdateConditions();
  return 0;
}

int LControl::OnClick(const ConstRCPtr<LMouseButtonParam>& button) {
  if (!button) return E_INVALIDARG;
  switch (button->button) {
    case 1: return OnLeftClick(button);
    case 2: return OnMiddleClick(button);
    case 4: return OnRightClick(button);
    default: return E_INVALIDARG;
  }
}

int LControl::OnLeftClick(const ConstRCPtr<LMouseButtonParam>& button) {
  if (!button) return E_INVALIDARG;
  ConstRCPtr<LControl> self = Self();
  OnLeftClicked(button);
  Raise(*this, NID_LEFT_CLICK, button);
  return 0;
}

int LControl::OnMiddleClick(const ConstRCPtr<LMouseButtonParam>& button) {
  if (!button) return E_INVALIDARG;
  ConstRCPtr<LControl> self = Self();
  OnMiddleClicked(button);
  Raise(*this, NID_MIDDLE_CLICK, button);
  return 0;
}

int LControl::OnRightClick(const ConstRCPtr<LMouseButtonParam>& button) {
  if (!button) return E_INVALIDARG;
  ConstRCPtr<LControl> self = Self();
  OnRightClicked(button);
  Raise(*this, NID_RIGHT_CLICK, button);
  if (contextMenu_) ShowContextMenu(contextMenu_);
  return 0;
}

int LControl::SetDragThreshold(int pixels) {
  if (pixels < 0) return E_INVALIDARG;
  dragThreshold_ = pixels;
  return 0;
}

// ---- wheel ----

int LControl::OnWheelInput(const ConstRCPtr<LMouseWheelParam>& wheel) { return RouteWheel(wheel); }
int LControl::OnHWheelInput(const ConstRCPtr<LMouseWheelParam>& wheel) { return RouteWheel(wheel); }

int LControl::RouteWheel(const ConstRCPtr<LMouseWheelParam>& wheel) {
  if (!wheel) return -1;
  const bool horizontal = wheel->direction != 0 && wheel->direction != 1;
  ConstRCPtr<LControl> current = Self();
  RCPtrArray<LControl> asked;
  int result = 1;
  while (current) {
    RCPtr<LControl> control(current);
    result = horizontal ? control->OnMouseHWheel(wheel) : control->OnMouseWheel(wheel);
    if (result != 1) break;
    const LControl* parent = control->parent_.Get();
    if (control->ClipsToParent() && (!parent || parent->ClipsToParent())) {
      current = control->parent_;
      continue;
    }
    // An overlay lies outside its parent: what is under it at the point gets the wheel, not its parent.
    ConstRCPtr<LRootWindow> window = control->GetRootWindowSlot();
    asked.Add(control);
    for (int i = 0; i < asked.GetCount(); ++i) asked[static_cast<uint32_t>(i)]->SetHitTestExclusion(true);
    PointT<LONG> local{0, 0};
    current = window ? RCPtr<LRootWindow>(window)->FindControlAt(wheel->GetPoint(), local, false) : nullptr;
    for (int i = 0; i < asked.GetCount(); ++i) asked[static_cast<uint32_t>(i)]->SetHitTestExclusion(false);
  }
  return result;
}

// ---- cursor ----

void LControl::SetCursor(HCURSOR cursor) {
  if (cursor == cursor_) return;
  const HCURSOR old = cursor_;
  cursor_ = cursor;
  if (!hover_) return;
  const ConstRCPtr<LRootWindow>& window = GetRootWindowSlot();
  if (!window) return;
  // The window shows the arrow for none.
  const HCURSOR before = RCPtr<LRootWindow>(window)->SetCursor(cursor);
  if (!old) savedCursor_ = before;
}

void LControl::ApplyCursorRules(uint32_t oldWord, uint32_t newWord) {
  const ConstRCPtr<LRootWindow>& window = GetRootWindowSlot();
  if (!window) return;
  const bool hoverStarted = !(oldWord & 0x4) && (newWord & 0x4);
  const bool hoverEnded = (oldWord & 0x4) && !(newWord & 0x4);
  const bool captureEnded = (oldWord & 0x8) && !(newWord & 0x8);
  const bool captured = newWord & 0x8;
  if (hoverStarted && !captured) {
    savedCursor_ = RCPtr<LRootWindow>(window)->SetCursor(cursor_);
  } else if ((hoverEnded && !captured) || (captureEnded && !hover_)) {
    RCPtr<LRootWindow>(window)->SetCursor(savedCursor_);
  }
}

}  // namespace VL
