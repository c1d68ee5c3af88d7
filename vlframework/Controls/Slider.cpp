/*
 * Implements the slider as a panel whose dragged thumb button is made by cloning the start marker.
 * Initialize finds the two markers, builds the thumb and sends its move and drag notifications to
 * handler_, which DispatchToHandler asks before the panel. The value and the thumb are tied in
 * both directions. PlaceThumb puts the thumb between the rounded marker origins in proportion to
 * the value. FractionOf and ValueFromThumb turn the thumb's distance from the start marker back
 * into a value. A press on the track starts paging in OnConditionsChanged, which asks for idle
 * passes, and OnIdleHook then pages toward the cursor on a countdown.
 */
#include "Controls/Slider.h"

#include <algorithm>
#include <cmath>

#include "Application/FrameworkApp.h"
#include "Application/KeyParam.h"
#include "Application/MouseButtonParam.h"
#include "Application/MouseWheelParam.h"
#include "Application/PointWithModifiersParam.h"
#include "ControlBase/ConditionsParam.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/ResultWords.h"
#include "ControlBase/ValueParam.h"
#include "Controls/ValueSteps.h"
#include "Notification/NotificationNames.h"
#include "Utilities/Exception.h"
#include "Utilities/Rounding.h"

namespace VL {

namespace {

// Paging: the first repeat after the press, then the interval while the track stays held.
constexpr double kPagingFirstDelay = 0.3;
// Both are seconds on the clock Now reads; OnIdleHook counts pagingRemaining_ down by the time
// between its passes and pages once it reaches 0.
constexpr double kPagingInterval = 0.1;

// Marker and thumb places are compared and interpolated on these rounded points, so two frames
// that round to the same point count as the same place.
PointT<LONG> Rounded(const PointT<double>& p) { return {RoundToInt32Saturated(p.x), RoundToInt32Saturated(p.y)}; }
// The top-left corner of the control's frame, in the space that the children's frames share.
PointT<double> Origin(const ConstRCPtr<LControl>& control) {
  const RectT<double>& frame = control->GetFrame();
  return {frame.x, frame.y};
}
double Distance(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }
// The bounds are ordered first, so a track whose end marker lies left of or above its start still
// clamps; e.g. v 5, a 10, b 0 gives 5.
LONG ClampBetween(LONG v, LONG a, LONG b) { return std::clamp(v, std::min(a, b), std::max(a, b)); }

// Null without a notification or when its parameter is not a conditions parameter; both callers
// then do nothing.
const LConditionsParam* ConditionsOf(const ConstRCPtr<LNotification>& notification) {
  return notification ? dynamic_cast<const LConditionsParam*>(notification->GetParameter().Get()) : nullptr;
}

}  // namespace

LSlider::LSlider(const ConstRCPtr<LControl>& parent, const String& name) : LPanel(parent, name) {}

// Without an application instance the clock stays at 0, so the paging countdown never runs down.
double LSlider::Now() const {
  LFrameworkApp* application = LFrameworkApp::GetInstance();
  return application ? application->GetElapsedSeconds() : 0.0;
}

bool LSlider::HasTrack() const { return thumb_ && thumbStart_ && thumbEnd_; }

// Null without a factory, a start marker or its descriptor. The marker's layout is cloned and
// edited, or a new one is made when the marker has none.
RCPtr<LControlDescriptor> LSlider::MakeThumbDescriptor() const {
  LFrameworkApp* application = LFrameworkApp::GetInstance();
  RCPtr<LControlFactory> factory = application ? application->GetControlFactory() : nullptr;
  if (!factory || !thumbStart_ || !thumbStart_->GetDescriptor()) return nullptr;
  const RCPtr<LLayoutDescriptor>& source = thumbStart_->GetDescriptor()->layout;
  RCPtr<LLayoutDescriptor> layout = source ? source->Clone() : LLayoutDescriptor::Create();
  // The thumb is placed by absolute positions only: nothing of the marker's anchoring may pull it back.
  layout->layoutOrder = 0;
  // A track may run in any direction, so both axes drop the marker's docking and anchoring alike.
  for (LLayoutPlacementRule* placement : {&layout->xPlacement, &layout->yPlacement}) {
    placement->docked = false;
    placement->anchor = 0;
    placement->relative = 0;
  }
  return factory->CloneDescriptor(thumbStart_->GetDescriptor(), layout, u"thumb");
}

// The panel is initialized first and handler_ is made before the thumb, because the thumb's
// handlers are registered on handler_ as soon as it exists.
int LSlider::Initialize() {
  if (LPanel::Initialize() < 0) return E_FAIL;
  ConstRCPtr<LControl> self(this);
  handler_ = LNotificationHandler<LSlider>::Create(this);
  thumbEnd_ = RCPtr<LControl>(FindChildByName(u"thumbEnd"));
  thumbStart_ = RCPtr<LControl>(FindChildByName(u"thumbStart"));
  LFrameworkApp* application = LFrameworkApp::GetInstance();
  RCPtr<LControlFactory> factory = application ? application->GetControlFactory() : nullptr;
  // Without both markers there is no track: no thumb rather than one that nothing places.
  RCPtr<LControlDescriptor> descriptor = thumbEnd_ ? MakeThumbDescriptor() : nullptr;
  // Without handler_ the thumb's notifications could not be routed, so no thumb is made.
  if (factory && descriptor && handler_) {
    ConstRCPtr<LControl> made = factory->CreateControl(descriptor, self);
    // A made control of another class converts to an empty thumb and is closed in the branch
    // below.
    RCPtr<LButton> thumb{ConstRCPtr<LButton>(made)};
    if (thumb) {
      thumb_ = thumb;
      thumb_->SetVisible(true);
      // OnThumbMove follows mouse moves and OnThumbDrag the left-drag condition. A failed
      // registration throws out of Initialize instead of returning a result.
      for (auto [handler, name] : {std::pair{&LSlider::OnThumbMove, NID_MOUSE_MOVE},
                                   std::pair{&LSlider::OnThumbDrag, NID_LEFT_DRAG_CONDITION_CHANGE}}) {
        const int registered = handler_->AddHandler(handler, thumb_, name, 0);
        if (registered < 0) ThrowFailedResult(registered, ThrowSite{"VL::LSlider::Initialize", "Controls\\Slider", __LINE__});
      }
      thumb_->keepsPressedOutside = true;
    } else if (made) {
      // A marker of another class cannot be dragged: no thumb rather than a stray copy.
      RCPtr<LControl>(made)->Close();
    }
  }
  // With a thumb this places it at the current value; without one it only looks for a child named
  // thumb.
  OnFrameChanged();
  (void)LControl::SetValueRange(0.0, 127.0, 0);  // linear: every pair of ends is taken
  // A press on the track is a drag at once, so paging starts with the press.
  // 0 is a threshold, which only a negative one is not.
  (void)SetDragThreshold(0);
  return 0;
}

int LSlider::PostInitialize() {
  thumbEnd_ = RCPtr<LControl>(FindChildByName(u"thumbEnd"));
  thumbStart_ = RCPtr<LControl>(FindChildByName(u"thumbStart"));
  // A skin change re-reads the children the skin names; the generated thumb is not among them and comes
  // back built from the new start marker.
  // A thumb the slider cannot re-attach stays out of the tree: the slider works on without showing it.
  if (thumb_ && !thumb_->GetParent() && thumbStart_) (void)ReplaceFromDescriptor(thumb_, nullptr);
  // The markers only supply positions; hidden, their frames still define the track.
  if (thumbEnd_) thumbEnd_->SetVisible(false);
  if (thumbStart_) thumbStart_->SetVisible(false);
  // Re-places the thumb against the markers just looked up.
  OnFrameChanged();
  return 0;
}

// A null child, or any call that brings a descriptor, goes to the panel unchanged. Only the
// no-descriptor case for the thumb is rebuilt from a new clone of the start marker.
int LSlider::ReplaceFromDescriptor(const ConstRCPtr<LControl>& child, const ConstRCPtr<LControlDescriptor>& descriptor) {
  if (!child || descriptor) return LPanel::ReplaceFromDescriptor(child, descriptor);
  if (!(child->GetName() == u"thumb")) return E_FAIL;
  RCPtr<LControlDescriptor> clone = MakeThumbDescriptor();
  if (!clone) return E_FAIL;
  ConstRCPtr<LControl> self(this);
  const int result = LPanel::ReplaceFromDescriptor(child, clone);
  // The thumb is shown again whatever the panel returned, as in Initialize.
  RCPtr<LControl>(child)->SetVisible(true);
  return result;
}

int LSlider::OnFrameChanged() {
  LPanel::OnFrameChanged();
  // A thumb found here is not placed in this call; it moves at the next frame change or value set.
  if (!thumb_) {
    thumb_ = RCPtr<LButton>(ConstRCPtr<LButton>(FindChildByName(u"thumb")));
    return 0;
  }
  PlaceThumb();
  return 0;
}

double LSlider::SetValue(double value) {
  // Only the latest value set during a drag is kept; the base value stays what the drag made it.
  if (dragging) {
    pendingValue_ = value;
    return GetValue();
  }
  ConstRCPtr<LControl> self(this);
  LControl::SetValue(value);
  PlaceThumb();
  return GetValue();
}

int LSlider::SetSquareLaw(bool on) {
  if (on == squareLaw_) return kUnchanged;
  squareLaw_ = on;
  // The value stays and only the place changes; e.g. value 0.25 sits a quarter along a linear
  // track and halfway along a square-law one.
  PlaceThumb();
  return 0;
}

double LSlider::TrackLength() const {
  const PointT<double> s = Origin(thumbStart_);
  const PointT<double> e = Origin(thumbEnd_);
  return Distance(e.x - s.x, e.y - s.y);
}

// E.g. track length 100 and a thumb 50 from the start give 0.5 linear, 0.25 square-law.
double LSlider::FractionOf(const PointT<double>& origin) const {
  const double length = TrackLength();
  // Markers that coincide leave no track to measure against.
  if (!(length > 0)) return 0.0;
  const PointT<double> s = Origin(thumbStart_);
  const double d = Distance(origin.x - s.x, origin.y - s.y);
  return squareLaw_ ? (d * d) / (length * length) : d / length;
}

PointT<LONG> LSlider::ProjectOntoTrack(const PointT<LONG>& point, const PointT<LONG>& offset) const {
  // q is the thumb origin that keeps the pointer at offset inside the thumb.
  const PointT<LONG> q{point.x - offset.x, point.y - offset.y};
  const PointT<LONG> s = Rounded(Origin(thumbStart_));
  const PointT<LONG> e = Rounded(Origin(thumbEnd_));
  const PointT<double> t = Origin(thumb_);
  PointT<LONG> target;
  // Straight tracks are told apart on the rounded markers the slope is taken from, so the slope below
  // never divides by zero.
  if (e.x == s.x) {
    // Vertical track: x stays at the thumb's current x and only y follows the pointer.
    target = {static_cast<LONG>(std::trunc(t.x)), q.y};
  } else if (e.y == s.y) {
    target = {q.x, static_cast<LONG>(std::trunc(t.y))};
  } else {
    // m is the track's slope and c its intercept. The perpendicular through q has slope normal,
    // and x is where the two lines meet. E.g. s (0,0), e (100,100), q (60,20): m 1, c 0, normal
    // -1, x (20+60)/2 = 40, y 40.
    const float m = static_cast<float>(e.y - s.y) / static_cast<float>(e.x - s.x);
    const float c = static_cast<float>(s.y) - static_cast<float>(s.x) * m;
    const float normal = -1.0f / m;
    const float x = ((static_cast<float>(q.y) - static_cast<float>(q.x) * normal) - c) / (m - normal);
    target.x = RoundToInt32Saturated(RoundHalfAwayFromZero(x));
    target.y = RoundToInt32Saturated(RoundHalfAwayFromZero(static_cast<float>(target.x) * m + c));
  }
  // Each coordinate is held within the box the markers span, so a pointer beyond either end stops
  // the thumb at that end.
  return {ClampBetween(target.x, s.x, e.x), ClampBetween(target.y, s.y, e.y)};
}

void LSlider::MoveThumbTo(const PointT<LONG>& origin) {
  const RCPtr<LLayoutDescriptor>& rules = thumb_->GetLayoutRules();
  // Without layout rules only the frame moves, keeping its width and height.
  if (!rules) {
    const RectT<double>& frame = thumb_->GetFrame();
    thumb_->SetFrame({double(origin.x), double(origin.y)}, {frame.width, frame.height});
    return;
  }
  // Stored in the rules, so that the place survives the next relayout.
  for (int axis : {0, 1}) {
    LLayoutPlacementRule placement;
    LLayoutRule size;
    rules->GetAxisRules(axis, placement, size);
    placement.absolute = axis == 0 ? origin.x : origin.y;
    thumb_->SetAxisLayout(axis, placement, size);
  }
}

void LSlider::PlaceThumb() {
  // Does nothing during a drag, so the thumb stays where the projection put it and only the value
  // follows.
  if (dragging || !HasTrack()) return;
  const double f = squareLaw_ ? std::sqrt(GetValue()) : GetValue();
  const PointT<LONG> s = Rounded(Origin(thumbStart_));
  const PointT<LONG> e = Rounded(Origin(thumbEnd_));
  // E.g. s (10,0), e (110,0), value 0.3 places the thumb at (40,0); with the square law, value
  // 0.25 gives f 0.5 and (60,0).
  const PointT<LONG> place{s.x + RoundToInt32Saturated((e.x - s.x) * f), s.y + RoundToInt32Saturated((e.y - s.y) * f)};
  const PointT<LONG> now = Rounded(Origin(thumb_));
  if (place.x != now.x || place.y != now.y) MoveThumbTo(place);
}

void LSlider::ValueFromThumb() {
  const PointT<LONG> t = Rounded(Origin(thumb_));
  // The base SetValue is called because the override would only park the value in pendingValue_
  // while dragging.
  LControl::SetValue(FractionOf({double(t.x), double(t.y)}));
  PlaceThumb();
}

void LSlider::PageToward(const PointT<LONG>& point) {
  if (!HasTrack()) return;
  ConstRCPtr<LControl> self(this);
  // The thumb's middle goes toward the pointer.
  const RectT<double>& frame = thumb_->GetFrame();
  // Half the thumb's size as offset centres the thumb on the pointer.
  const PointT<LONG> half{RoundToInt32Saturated(frame.width / 2), RoundToInt32Saturated(frame.height / 2)};
  const PointT<LONG> target = ProjectOntoTrack(point, half);
  const PointT<LONG> s = Rounded(Origin(thumbStart_));
  const PointT<LONG> t = Rounded(Origin(thumb_));
  const double toThumb = Distance(double(t.x - s.x), double(t.y - s.y));
  const double toTarget = Distance(double(target.x - s.x), double(target.y - s.y));
  const double fraction = FractionOf({double(target.x), double(target.y)});
  const double value = GetValue();
  // The side is chosen by distance from the start, and the step never passes the pointer's
  // fraction. E.g. value 0.5, pageStep 0.1, target 0.62 gives 0.6, then 0.62 on the next page.
  const double next = toThumb > toTarget ? std::max(fraction, value - pageStep) : std::min(fraction, value + pageStep);
  LControl::SetValue(next);
  PlaceThumb();
}

PointT<LONG> LSlider::ToChildSpace(const PointT<double>& point) const {
  // The client rect's origin is removed and the scroll offset added.
  const RectT<double> client = GetLookClientRect(-1);
  const PointT<double>& scroll = GetScrollOffset();
  return Rounded({point.x - client.x + scroll.x, point.y - client.y + scroll.y});
}

int LSlider::OnThumbDrag(const ConstRCPtr<LNotificationDistributor>& /*sender*/,
                         const ConstRCPtr<LNotification>& notification) {
  const LConditionsParam* c = ConditionsOf(notification);
  if (!c || !thumb_) return kHandled;
  ConstRCPtr<LControl> self(this);
  if (c->CameOn(LConditionsParam::kLeftDragging)) {
    dragging = true;
    const PointT<double> t = Origin(thumb_);
    // The offset keeps the grabbed point under the pointer, so the thumb does not jump to put its
    // origin there.
    grabOffset_ = Rounded({c->x - t.x, c->y - t.y});
    pendingValue_ = -1.0;
    RaiseValueCapture(*this, true);
  } else if (c->WentOff(LConditionsParam::kLeftDragging) && dragging) {
    // dragging is cleared before SetValue below, which would otherwise only park the pending value
    // again.
    dragging = false;
    // A pending value outside 0 to 1, including the -1 that marks none, is dropped.
    if (applyPendingAtDragEnd && pendingValue_ >= 0.0 && pendingValue_ <= 1.0) {
      // With the value already equal, NID_VALUE_CHANGE is sent here directly, carrying the pending
      // value.
      if (notifyPendingIfUnchanged && GetValue() == pendingValue_) {
        Notify(LNotification::Create(NID_VALUE_CHANGE,
                                     LValueParam::Create(pendingValue_, ValueFromNormalized(GetValue()))));
      }
      SetValue(pendingValue_);
    }
    pendingValue_ = -1.0;
    RaiseValueCapture(*this, false);
  }
  return kHandled;
}

int LSlider::OnThumbMove(const ConstRCPtr<LNotificationDistributor>& /*sender*/,
                         const ConstRCPtr<LNotification>& notification) {
  if (!dragging || !HasTrack() || !notification) return kHandled;
  const auto* move = dynamic_cast<const LPointWithModifiersParam*>(notification->GetParameter().Get());
  if (!move) return kHandled;
  // The move comes in the thumb's coordinates; the markers and the grab offset are in the frames' space.
  const PointT<double> t = Origin(thumb_);
  // E.g. thumb at (40,0), grab offset (5,3), move (12,3): point (52,3), q (47,0), and a horizontal
  // track takes the thumb to (47,0).
  const PointT<LONG> point = Rounded({move->x + t.x, move->y + t.y});
  const PointT<LONG> target = ProjectOntoTrack(point, grabOffset_);
  const PointT<LONG> now = Rounded(t);
  if (target.x == now.x && target.y == now.y) return kHandled;
  ConstRCPtr<LControl> self(this);
  MoveThumbTo(target);
  ValueFromThumb();
  return kHandled;
}

int LSlider::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) {
  if (!conditions) return 0;
  const LConditionsParam& c = *conditions;
  // A change of the drag condition returns here, so focus and enabled changes in the same
  // notification are not looked at.
  if ((c.oldConditions ^ c.newConditions) & LConditionsParam::kLeftDragging) {
    if (c.CameOn(LConditionsParam::kLeftDragging)) {
      // Paging starts once per press and only on an enabled slider.
      if (!paging_ && IsEnabled(true)) {
        paging_ = true;
        // Refused, the drag pages once and does not repeat; nothing is counted for the release to give back.
        (void)RequestIdle();
        pagingLastTick_ = Now();
        pagingRemaining_ = kPagingFirstDelay;
      }
    } else if (paging_) {
      paging_ = false;
      ReleaseIdleRequest();
    }
    return 0;
  }
  if (c.WentOff(LConditionsParam::kContainsFocus)) {
    ReleaseHeldArrowKey(*this, keyHeld_);
    SelectSliderLook();
  } else if (c.CameOn(LConditionsParam::kContainsFocus)) {
    SelectLook(kFocusLook, true);
  } else if ((c.oldConditions ^ c.newConditions) & LConditionsParam::kEnabled) {
    SelectSliderLook();
  }
  return 0;
}

void LSlider::SelectSliderLook() {
  // The disabled look takes precedence over focus.
  if (!IsEnabled(true)) {
    SelectLook(kDisabledLook, true);
  } else {
    SelectLook(ContainsFocus() ? kFocusLook : kNormalLook, true);
  }
}

int LSlider::OnIdleHook() {
  // While the pointer is off the slider pagingLastTick_ is not updated, so on its return the whole
  // absence is subtracted at once and a page follows immediately.
  if (!paging_ || !IsEnabled(true) || !(GetConditionFlags() & LConditionsParam::kHoverOrOverride)) return 0;
  const double now = Now();
  pagingRemaining_ -= now - pagingLastTick_;
  pagingLastTick_ = now;
  if (pagingRemaining_ > 0) return 0;
  // The countdown is reset rather than added to, so a late idle pass delays the next page instead
  // of bunching pages.
  pagingRemaining_ = kPagingInterval;
  const ConstRCPtr<LRootWindow>& window = GetRootWindowSlot();
  if (!window) return 0;
  const PointT<LONG> cursor = window->GetCursorPos();
  const PointT<double> position = GetPositionInRoot();
  // The root cursor is made relative to the slider, then moved into the children's space the
  // markers use.
  PageToward(ToChildSpace({cursor.x - position.x, cursor.y - position.y}));
  return 0;
}

int LSlider::OnLeftClicked(const ConstRCPtr<LMouseButtonParam>& button) {
  if (!button) return 0;
  // A click pages once at once; repeats come only from the idle countdown.
  PageToward(ToChildSpace({double(button->x), double(button->y)}));
  return 0;
}

int LSlider::OnUnhandledKey(const ConstRCPtr<LKeyParam>& key) {
  if (!key) return E_INVALIDARG;
  ConstRCPtr<LControl> self(this);
  // A result of 0 means the arrow key stepped the value; any other result passes the key to the
  // panel.
  if (StepRangeValueByArrowKey(*this, key, keyHeld_) == 0) return 0;
  return LPanel::OnUnhandledKey(key);
}

int LSlider::OnMouseWheel(const ConstRCPtr<LMouseWheelParam>& wheel) { return StepRangeValueByWheel(*this, wheel); }

// Horizontal wheel turns step the value just as vertical ones do.
int LSlider::OnMouseHWheel(const ConstRCPtr<LMouseWheelParam>& wheel) { return OnMouseWheel(wheel); }

int LSlider::DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                               const ConstRCPtr<LNotification>& notification) {
  // Before initialization, or without handler_, everything goes to the panel; a nonzero handler
  // result ends the dispatch there.
  const int result = IsInitialized() && handler_ ? handler_->Dispatch(sender, notification) : 0;
  return result != 0 ? result : LPanel::DispatchToHandler(sender, notification);
}

int LSlider::OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) {
  // handler_ drops its entry for this distributor and id before the panel handles the
  // unregistration.
  if (handler_) handler_->RemoveEntry(distributor, id);
  return LPanel::OnUnregister(distributor, id);
}

}  // namespace VL
