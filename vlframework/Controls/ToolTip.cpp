#include "Controls/ToolTip.h"

#include "Application/FrameworkApp.h"
#include "Utilities/Rounding.h"

namespace VL {

namespace {

// Milliseconds: the wait before a tip shows, how long it stays, and how soon after another tip went away
// a new one shows without waiting.
constexpr DWORD kShowDelay = 500;
constexpr DWORD kShowTime = 5000;
constexpr DWORD kQuickFollow = 50;
// The tip hangs below the pointer, clear of the cursor image.
constexpr LONG kBelowPointer = 20;
// Room kept between a wrapped tip and the window's sides.
constexpr double kWindowMargin = 8;

// Shared by every tooltip: moving from one control to the next shows the second tip at once.
DWORD lastHideTime = 0;

}  // namespace

DWORD LToolTip::GetLastHideTime() { return lastHideTime; }

DWORD LToolTip::Now() const {
  LFrameworkApp* application = LFrameworkApp::GetInstance();
  return application ? application->GetTickCount() : 0;
}

bool LToolTip::IsTransparentAt(const PointT<LONG>& /*point*/) const { return true; }

int LToolTip::ApplyProperties() {
  SetNotFocusable(true);
  return 0;
}

int LToolTip::PostInitialize() {
  SetVisible(false);
  return 0;
}

int LToolTip::Show() {
  const ConstRCPtr<LRootWindow>& window = GetRootWindowSlot();
  if (window && GetLayoutRules()) {
    // Long texts wrap inside the window.
    LLayoutLimit minimum;
    LLayoutLimit maximum;
    GetLayoutRules()->GetAxisLimits(0, minimum, maximum);
    maximum = LLayoutLimit{};
    maximum.absolute = window->GetClientSize().x - kWindowMargin;
    SetAxisLimits(0, minimum, maximum);
  }
  const DWORD now = Now();
  stamp_ = now;
  const bool holdsIdle = state_ != kHidden;
  if (now - lastHideTime < kQuickFollow) {
    ShowNow();
  } else {
    state_ = kPending;
  }
  // One request however often it is armed: Hide gives back one.
  // Refused, the tip only stays pending until Hide: nothing else on a tooltip asks for idle time, so
  // Hide's release takes no one else's.
  if (!holdsIdle) (void)RequestIdle();
  return 0;
}

void LToolTip::ShowNow() {
  state_ = kShown;
  PlaceAtPointer();
  SetVisible(true);
}

int LToolTip::Hide() {
  ConstRCPtr<LControl> self(this);
  if (state_ != kHidden) {
    state_ = kHidden;
    ReleaseIdleRequest();
  }
  // Only a tip the user saw makes the next one quick.
  const RectT<double>& frame = GetFrame();
  if (IsVisible(0) && frame.width > 0 && frame.height > 0) lastHideTime = Now();
  const ConstRCPtr<LControl>& owner = GetParent();
  return owner ? RCPtr<LControl>(owner)->CloseChildOnIdle(self) : 0;
}

int LToolTip::OnIdleHook() {
  const DWORD now = Now();
  if (state_ == kPending && now - stamp_ > kShowDelay) {
    stamp_ = now;
    ShowNow();
  } else if (state_ == kShown && now - stamp_ > kShowTime) {
    Hide();
  }
  return 0;
}

void LToolTip::PlaceAtPointer() {
  const ConstRCPtr<LRootWindow>& window = GetRootWindowSlot();
  const ConstRCPtr<LControl>& parent = GetParent();
  const RCPtr<LLayoutDescriptor>& rules = GetLayoutRules();
  if (!window || !parent || !rules) return;
  const PointT<LONG> cursor = window->GetCursorPos();
  const PointT<LONG> client = window->GetClientSize();
  // Where the parent's children are placed from, in the window.
  const PointT<double> parentOrigin = parent->GetPositionInRoot();
  const RectT<double> parentClient = parent->GetLookClientRect(-1);
  const PointT<double>& parentScroll = parent->GetScrollOffset();
  for (int axis : {0, 1}) {
    const bool x = axis == 0;
    const LONG size = RoundToInt32Saturated(x ? GetFrame().width : GetFrame().height);
    const LONG limit = x ? client.x : client.y;
    LONG position = x ? cursor.x : cursor.y + kBelowPointer;
    if (position + size > limit) position = limit - size;
    if (position < 0) position = 0;
    const double contentOrigin =
        RoundHalfAwayFromZero(x ? parentOrigin.x + parentClient.x : parentOrigin.y + parentClient.y) -
        RoundHalfAwayFromZero(x ? parentScroll.x : parentScroll.y);
    LLayoutPlacementRule placement;
    LLayoutRule sizeRule;
    rules->GetAxisRules(axis, placement, sizeRule);
    placement.absolute = position - contentOrigin;
    SetAxisLayout(axis, placement, sizeRule);
  }
}

}  // namespace VL
