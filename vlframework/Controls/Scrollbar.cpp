/*
 * Runs a scroll bar whose normalized value, 0 to 1, places a thumb inside a channel.
 * Initialization finds the channel, thumb and step buttons by name, registers their notifications
 * with one handler and takes the orientation from the buttons' places. The channel's client
 * length, the thumb length (visibleFraction of the channel, not below minThumbLength) and the
 * value fix the thumb's pixel position; a drag runs the other way, from thumb position back to
 * value. Step buttons and keys move by lineStep or pageStep. A press in the channel pages once,
 * then repeats from OnIdleHook while the pointer stays in that zone, and during a drag SetValue
 * only stores a pending value.
 */
#include "Controls/Scrollbar.h"

#include <algorithm>
#include <cmath>

#include <winuser.h>

#include "Application/FrameworkApp.h"
#include "Application/PointWithModifiersParam.h"
#include "ControlBase/ConditionsParam.h"
#include "ControlBase/ResultWords.h"
#include "ControlBase/SiblingKeyParam.h"
#include "Notification/NotificationNames.h"
#include "System/RootWindow.h"
#include "Utilities/RectList.h"
#include "Utilities/Rounding.h"

namespace VL {

namespace {

constexpr int kHorizontal = 0;
// Covers all eight key bits of kBarKeys. SetSiblingKeyMask reports larger masks as invalid.
constexpr uint32_t kAllKeys = 0xFF;

double Axis(const PointT<double>& p, int axis) { return axis == kHorizontal ? p.x : p.y; }
double Round(double v) { return RoundHalfAwayFromZero(v); }


// Null when the notification is null or its parameter is not a conditions parameter.
const LConditionsParam* ConditionsOf(const ConstRCPtr<LNotification>& notification) {
  return notification ? dynamic_cast<const LConditionsParam*>(notification->GetParameter().Get()) : nullptr;
}

// The keys a bar takes, whole key words: the mask bit, the orientation it needs (-1 either), the change.
struct BarKey {
  // The whole key-down word, compared with the incoming key's code.
  int32_t code;
  uint32_t bit;
  // 0 means horizontal, 1 vertical and -1 either; a key for the other orientation is refused.
  int orientation;
  enum Change { kLineBack, kLineOn, kPageBack, kPageOn, kStart, kEnd } change;
};
// Up/Down and PageUp/PageDown act only on a vertical bar and Left/Right only on a horizontal one.
// Home and End act on either.
constexpr BarKey kBarKeys[] = {
    {KeyCode::KeyDownWord(VK_UP), 0x01, 1, BarKey::kLineBack},
    {KeyCode::KeyDownWord(VK_DOWN), 0x02, 1, BarKey::kLineOn},
    {KeyCode::KeyDownWord(VK_LEFT), 0x04, 0, BarKey::kLineBack},
    {KeyCode::KeyDownWord(VK_RIGHT), 0x08, 0, BarKey::kLineOn},
    {KeyCode::KeyDownWord(VK_PRIOR), 0x10, 1, BarKey::kPageBack},
    {KeyCode::KeyDownWord(VK_NEXT), 0x20, 1, BarKey::kPageOn},
    {KeyCode::KeyDownWord(VK_HOME), 0x40, -1, BarKey::kStart},
    {KeyCode::KeyDownWord(VK_END), 0x80, -1, BarKey::kEnd},
};

}  // namespace

// Starts with a linear 0..100 range; the stored value itself stays normalized.
LScrollbar::LScrollbar(const ConstRCPtr<LControl>& parent, const String& name) : LControl(parent, name) {
  (void)LControl::SetValueRange(0.0, 100.0, 0);  // linear: every pair of ends is taken
}

// Seconds from the application clock, or 0 with no application. In that case the paging countdown
// never runs down.
double LScrollbar::Now() const {
  LFrameworkApp* application = LFrameworkApp::GetInstance();
  return application ? application->GetElapsedSeconds() : 0.0;
}

int LScrollbar::Initialize() {
  // A negative base result becomes E_FAIL.
  if (LControl::Initialize() < 0) return E_FAIL;
  handler_ = LNotificationHandler<LScrollbar>::Create(this);
  channel_ = RCPtr<LControl>(FindChildByName(u"channel"));
  if (channel_ && handler_) {
    handler_->AddHandler(&LScrollbar::OnChannelDrag, channel_, NID_LEFT_DRAG_CONDITION_CHANGE, 0);
    handler_->AddHandler(&LScrollbar::OnChannelHover, channel_, NID_HOVER_CONDITION_CHANGE, 0);
    // The thumb is looked up inside the channel, so a bar without a channel has no thumb, no drag
    // and no paging zones.
    thumb_ = RCPtr<LButton>(ConstRCPtr<LButton>(channel_->FindChildByName(u"thumb")));
    if (thumb_) {
      handler_->AddHandler(&LScrollbar::OnThumbMove, thumb_, NID_MOUSE_MOVE, 0);
      handler_->AddHandler(&LScrollbar::OnThumbDrag, thumb_, NID_LEFT_DRAG_CONDITION_CHANGE, 0);
      thumb_->keepsPressedOutside = true;
    }
  }
  RCPtr<LButton> dec(ConstRCPtr<LButton>(FindChildByName(u"dec")));
  RCPtr<LButton> inc(ConstRCPtr<LButton>(FindChildByName(u"inc")));
  for (const RCPtr<LButton>* button : {&dec, &inc}) {
    if (!*button) continue;
    // Step buttons auto-repeat, and each repeat notification goes to OnStepButton.
    if (handler_) handler_->AddHandler(&LScrollbar::OnStepButton, *button, NID_BUTTON_AUTOREPEAT, 0);
    (*button)->autoRepeat = true;
    (*button)->repeating = false;
  }
  if (dec && inc) {
    const RectT<double>& d = dec->GetFrame();
    const RectT<double>& i = inc->GetFrame();
    // Orientation comes from where inc lies relative to dec. Example: dec at (0,0) and inc at
    // (0,184) give 0 <= 184, so vertical (1); inc at (184,0) gives 184 <= 0 false, so horizontal
    // (0).
    orientation_ = (i.x - d.x) <= (i.y - d.y) ? 1 : 0;
  }
  OnFrameChanged();
  // Takes every key. This also registers the sibling key handlers, since the old mask is still 0
  // here.
  SetSiblingKeyMask(kAllKeys);
  return 0;
}

int LScrollbar::PostInitialize() {
  SetNotFocusable(true);
  // The bar's own parts take no focus either.
  for (const WCHAR* name : {u"dec", u"inc", u"channel"}) {
    if (const ConstRCPtr<LControl>& part = FindChildByName(name)) RCPtr<LControl>(part)->SetNotFocusable(true);
  }
  if (thumb_) {
    thumb_->SetNotFocusable(true);
    // The thumb's cross-axis size becomes its least length along the bar: a 16-pixel-wide thumb on
    // a vertical bar is never shorter than 16.
    minThumbLength = orientation_ == kHorizontal ? thumb_->GetFrame().height : thumb_->GetFrame().width;
  }
  // Lays the thumb out again now that minThumbLength is known.
  OnFrameChanged();
  return 0;
}

int LScrollbar::SetSiblingKeyMask(uint32_t mask) {
  // Handlers are added only on the change from a zero mask to a non-zero one, so repeated calls do
  // not register twice. Setting a mask of 0 removes no registration.
  if (mask != 0 && siblingKeyMask_ == 0 && handler_) {
    if (GetParent()) handler_->AddHandler(&LScrollbar::OnBarSiblingKey, GetParent(), NID_SIBLING_KEY, 0);
    handler_->AddDirectHandler(&LScrollbar::OnBarSiblingKey, NID_SIBLING_KEY);
  }
  siblingKeyMask_ = mask & kAllKeys;
  // Bits above 0xFF are dropped; the call still stores the lower bits but returns E_INVALIDARG.
  return mask > kAllKeys ? E_INVALIDARG : 0;
}

PointT<double> LScrollbar::ChannelClientOrigin() const {
  const RectT<double> client = channel_->GetLookClientRect(-1);
  return {client.x, client.y};
}

int LScrollbar::OnFrameChanged() {
  if (!thumb_ || !channel_) return 0;
  const RectT<double> client = channel_->GetLookClientRect(-1);
  const RectT<double>& frame = channel_->GetFrame();
  // channelOffset_ is where the channel's client area starts within the bar. The thumb's
  // coordinates run from channelStart_ (0) to channelEnd_ (the client length) in the channel's
  // client space.
  channelOffset_ = orientation_ == kHorizontal ? frame.x + client.x : frame.y + client.y;
  channelStart_ = 0;
  channelEnd_ = orientation_ == kHorizontal ? client.width : client.height;
  return UpdateThumbSize();
}

double LScrollbar::ThumbPosition() const {
  // The thumb's position along the bar's axis, rounded, or 0 without a thumb.
  return thumb_ ? Round(Axis({thumb_->GetFrame().x, thumb_->GetFrame().y}, orientation_)) : 0.0;
}

void LScrollbar::SetThumbAxis(double position, double length) {
  const RCPtr<LLayoutDescriptor>& rules = thumb_->GetLayoutRules();
  // Without layout rules the frame is set directly. Otherwise the placement and size rules on the
  // bar's axis are rewritten so later layouts keep the position. A negative length leaves the
  // length as it is.
  if (!rules) {
    PointT<double> origin{thumb_->GetFrame().x, thumb_->GetFrame().y};
    PointT<double> size{thumb_->GetFrame().width, thumb_->GetFrame().height};
    (orientation_ == kHorizontal ? origin.x : origin.y) = position;
    if (length >= 0) (orientation_ == kHorizontal ? size.x : size.y) = length;
    thumb_->SetFrame(origin, size);
    return;
  }
  LLayoutPlacementRule placement;
  LLayoutRule size;
  rules->GetAxisRules(orientation_, placement, size);
  placement.absolute = position;
  if (length >= 0) size.absolute = length;
  thumb_->SetAxisLayout(orientation_, placement, size);
}

int LScrollbar::UpdateThumbSize() {
  if (!thumb_) return 0;
  // Example: a 200-pixel channel showing 0.25 of the content gives trunc(50 + 0.5) = 50. With
  // minThumbLength 16 and a fraction of 0.05, the 10 pixels become 16.
  thumbLength_ = std::trunc(std::max(minThumbLength, (channelEnd_ - channelStart_) * visibleFraction) + 0.5);
  SetThumbAxis(ThumbPosition(), Round(thumbLength_));
  return UpdateThumbPosition();
}

int LScrollbar::UpdateThumbPosition() {
  // While dragging, the pointer owns the thumb, so value changes do not move it.
  if (dragging_ || !thumb_) return 0;
  // Example: channel 200, thumb 50 and value 0.4 give round(150 * 0.4) = 60.
  const double position = Round((channelEnd_ - channelStart_ - thumbLength_) * GetValue() + channelStart_);
  if (position != Axis({thumb_->GetFrame().x, thumb_->GetFrame().y}, orientation_)) SetThumbAxis(position, -1);
  return 0;
}

void LScrollbar::ValueFromThumb() {
  const double travel = channelEnd_ - channelStart_ - thumbLength_;
  // A thumb as long as its channel (or longer) has no travel: the view shows everything, the value is 0.
  const double v = travel > 0 ? std::clamp((ThumbPosition() - channelStart_) / travel, 0.0, 1.0) : 0.0;
  // Calls the base SetValue directly, since this class's own SetValue would only store a pending
  // value during a drag.
  LControl::SetValue(v);
  UpdateThumbPosition();
}

double LScrollbar::SetValue(double value) {
  if (dragging_) {
    // During a drag the value is parked in pendingValue_ and the current value is returned.
    // OnThumbDrag may apply it when the drag ends.
    pendingValue_ = value;
    return GetValue();
  }
  LControl::SetValue(std::clamp(value, 0.0, 1.0));
  UpdateThumbPosition();
  return GetValue();
}

int LScrollbar::SetValueRange(double minimum, double maximum, int scale) {
  // The value in range units is kept across the range change, then normalized again. Example: 0.5
  // in 0..100 is 50, and after a linear range of 0..200 it becomes 0.25.
  const double rangeValue = ValueFromNormalized(GetValue());
  // Scale 1 is accepted only with both ends above 0, and any other non-zero scale is refused. The
  // value is still set again before E_INVALIDARG is returned.
  const bool valid = scale == 0 || (scale == 1 && minimum > 0 && maximum > 0);
  const int result = valid ? LControl::SetValueRange(minimum, maximum, scale) : E_INVALIDARG;
  SetValue(NormalizedFromValue(rangeValue));
  UpdateThumbPosition();
  return valid ? result : E_INVALIDARG;
}

// Zone 1 is the channel before the thumb, 2 after it, and 0 on the thumb or outside the channel.
// The ends are inclusive, so a point exactly at the thumb's start counts as zone 1.
int LScrollbar::HitZone(double c) const {
  const double thumbStart = ThumbPosition();
  if (channelStart_ <= c && c <= thumbStart) return 1;
  if (thumbStart + thumbLength_ <= c && c <= channelEnd_) return 2;
  return 0;
}

int LScrollbar::PointerZone() const {
  // There is no zone unless the channel is hovered.
  if (!channel_ || !thumb_ || !(channel_->GetConditionFlags() & LConditionsParam::kHover)) return 0;
  const ConstRCPtr<LRootWindow>& window = GetRootWindowSlot();
  if (!window) return 0;
  const PointT<LONG> cursor = window->GetCursorPos();
  const PointT<double> origin = channel_->GetPositionInRoot();
  const PointT<double> client = ChannelClientOrigin();
  // The cursor converted into the channel's client coordinates, the same space ThumbPosition uses.
  const PointT<double> inChannel{cursor.x - origin.x - client.x, cursor.y - origin.y - client.y};
  return HitZone(Axis(inChannel, orientation_));
}

// Zone 1 pages back and any other zone forward; SetValue clamps the result.
void LScrollbar::Page() { SetValue(GetValue() + (pagingZone_ == 1 ? -pageStep : pageStep)); }

void LScrollbar::ResetChannelLook() {
  if (!channel_) return;
  channel_->ClearLookRegions();
  channel_->SelectLook(kChannelLook, true);
}

void LScrollbar::UpdateChannelLook() {
  if (!channel_ || !thumb_) return;
  // Falls back to the plain look when not paging, when the pointer has left the pressed zone, or
  // when the channel skin has no paging look.
  if (pagingZone_ == 0 || PointerZone() != pagingZone_ || channel_->GetLookCount() <= kChannelPagingLook) {
    ResetChannelLook();
    return;
  }
  // The channel has the paging look (its count was tested), so the weight has a slot.
  (void)channel_->SetLookWeight(kChannelPagingLook, 1.0f, false);
  channel_->ClearLookRegion(kChannelPagingLook);
  const RectT<double>& frame = channel_->GetFrame();
  const RectT<double> client0 = channel_->GetLookClientRect(kChannelLook);
  const double clientOrigin = orientation_ == kHorizontal ? client0.x : client0.y;
  const double thumbStart = ThumbPosition() + clientOrigin;
  const double length = orientation_ == kHorizontal ? frame.width : frame.height;
  const double across = orientation_ == kHorizontal ? frame.height : frame.width;
  // The region runs from the channel's start to the thumb for zone 1, or from the thumb's end to
  // the channel's end for zone 2. It is in frame coordinates, with the look's client origin added
  // to the thumb position.
  const double from = pagingZone_ == 1 ? 0.0 : thumbStart + thumbLength_;
  const double to = pagingZone_ == 1 ? thumbStart : length;
  RectList region;
  // Both ends round by adding 0.5 and truncating: from 59.5 and to 120.2 give a = 60 and an extent
  // of 60.
  const double a = std::trunc(from + 0.5);
  const double extent = std::trunc(to + 0.5) - a;
  if (extent > 0) {
    if (orientation_ == kHorizontal) {
      region.AddRectRounded(a, 0, extent, std::trunc(across + 0.5));
    } else {
      region.AddRectRounded(0, a, std::trunc(across + 0.5), extent);
    }
  }
  // A channel skin without the paging look has no zones to shape: it draws whole.
  (void)channel_->SetLookRegion(kChannelPagingLook, region);
  (void)channel_->SetLookRegionFromLook(kChannelLook, kChannelPagingLook);
}

int LScrollbar::OnStepButton(const ConstRCPtr<LNotificationDistributor>& sender,
                             const ConstRCPtr<LNotification>& /*notification*/) {
  // Both step buttons share this handler; the sender's name tells them apart.
  ConstRCPtr<LControl> button = FromDistributor(sender);
  if (!button) return kHandled;
  if (button->GetName() == u"dec") SetValue(GetValue() - lineStep);
  if (button->GetName() == u"inc") SetValue(GetValue() + lineStep);
  return kHandled;
}

int LScrollbar::OnChannelDrag(const ConstRCPtr<LNotificationDistributor>& /*sender*/,
                              const ConstRCPtr<LNotification>& notification) {
  const LConditionsParam* c = ConditionsOf(notification);
  if (!c || !channel_) return kHandled;
  ConstRCPtr<LControl> self(this);
  // The press point, made relative to the channel's client area, picks the zone. A press on the
  // thumb is zone 0 and is left to the thumb's drag.
  if (c->CameOn(LConditionsParam::kLeftPressed)) {
    const RectT<double>& frame = channel_->GetFrame();
    const PointT<double> client = ChannelClientOrigin();
    const PointT<double> press{Round(c->x) - frame.x - client.x, Round(c->y) - frame.y - client.y};
    pagingZone_ = thumb_ ? HitZone(Axis(press, orientation_)) : 0;
    if (pagingZone_ != 0) {
      Page();
      UpdateChannelLook();
      // Timing starts at the press: the first repeat waits pagingFirstDelay, later ones
      // pagingRepeatInterval.
      pagingLastTick_ = Now();
      pagingRemaining_ = pagingFirstDelay;
      // Refused, the press pages once and does not repeat; nothing is counted for the release to give back.
      (void)RequestIdle();
    }
  } else if (pagingZone_ != 0 &&
             (c->WentOff(LConditionsParam::kLeftPressed) || c->WentOff(LConditionsParam::kCapture))) {
    // The press ends with the capture: paging stops with it.
    pagingZone_ = 0;
    // Drops the paging highlight and hands back the idle request taken at the press.
    ResetChannelLook();
    ReleaseIdleRequest();
  }
  // Keeps the paging highlight following the thumb as it moves.
  if (pagingZone_ != 0) UpdateChannelLook();
  return kHandled;
}

int LScrollbar::OnChannelHover(const ConstRCPtr<LNotificationDistributor>& /*sender*/,
                               const ConstRCPtr<LNotification>& notification) {
  const LConditionsParam* c = ConditionsOf(notification);
  if (!c) return kHandled;
  // Coming back into the channel restarts the clock, so time spent outside it does not count
  // toward the next repeat.
  if (c->CameOn(LConditionsParam::kHoverOrOverride)) pagingLastTick_ = Now();
  if (pagingZone_ != 0) UpdateChannelLook();
  return kHandled;
}

int LScrollbar::OnIdleHook() {
  // Paging repeats only while the pointer is over the zone that was pressed, so the thumb passing
  // under the pointer stops it.
  if (pagingZone_ == 0 || PointerZone() != pagingZone_) return 0;
  ConstRCPtr<LControl> self(this);
  const double now = Now();
  // Example: a first delay of 0.5 with idle ticks 0.2 seconds apart pages on the third tick (0.3,
  // 0.1, then -0.1), and after that every pagingRepeatInterval.
  pagingRemaining_ -= now - pagingLastTick_;
  pagingLastTick_ = now;
  if (pagingRemaining_ <= 0) {
    pagingRemaining_ = pagingRepeatInterval;
    Page();
    UpdateChannelLook();
  }
  return 0;
}

int LScrollbar::OnThumbDrag(const ConstRCPtr<LNotificationDistributor>& /*sender*/,
                            const ConstRCPtr<LNotification>& notification) {
  const LConditionsParam* c = ConditionsOf(notification);
  if (!c || !thumb_) return kHandled;
  if (c->CameOn(LConditionsParam::kLeftDragging)) {
    dragging_ = true;
    // The grab point inside the thumb, kept so the thumb moves with the pointer without jumping
    // its start to it.
    grabOffset_ = {static_cast<LONG>(Round(c->x - thumb_->GetFrame().x)),
                   static_cast<LONG>(Round(c->y - thumb_->GetFrame().y))};
    // -1 marks that no value arrived during the drag.
    pendingValue_ = -1.0;
  } else if (c->WentOff(LConditionsParam::kLeftDragging) && dragging_) {
    dragging_ = false;
    // A pending value is applied only when applyPendingAtDragEnd is set and the value lies in
    // 0..1, so the -1 marker is never applied.
    if (applyPendingAtDragEnd && pendingValue_ >= 0.0 && pendingValue_ <= 1.0) SetValue(pendingValue_);
    UpdateThumbPosition();
    pendingValue_ = -1.0;
  }
  return kHandled;
}

int LScrollbar::OnThumbMove(const ConstRCPtr<LNotificationDistributor>& /*sender*/,
                            const ConstRCPtr<LNotification>& notification) {
  if (!dragging_ || !thumb_ || !channel_ || !notification) return kHandled;
  const auto* move = dynamic_cast<const LPointWithModifiersParam*>(notification->GetParameter().Get());
  if (!move) return kHandled;
  const bool horizontal = orientation_ == kHorizontal;
  const PointT<double> channelClient = ChannelClientOrigin();
  const RectT<double> barClient = GetLookClientRect(-1);
  const double thumbOrigin = horizontal ? thumb_->GetFrame().x : thumb_->GetFrame().y;
  const double channelOrigin = horizontal ? channel_->GetFrame().x : channel_->GetFrame().y;
  const double channelScroll = Axis(channel_->GetScrollOffset(), orientation_);
  const double barScroll = Axis(GetScrollOffset(), orientation_);
  const double point = horizontal ? move->x : move->y;
  // Builds the pointer's position in the bar from thumb-local coordinates. Each level adds its
  // origin, less its scroll offset, plus its client origin.
  const double inBar = point + Round(thumbOrigin - channelScroll + Axis(channelClient, orientation_)) +
                       Round(channelOrigin - barScroll + (horizontal ? barClient.x : barClient.y));
  // Moved back into channel client space and less the grab offset, so c is where the thumb's start
  // should go.
  double c = inBar - Round(channelOffset_) - Round(horizontal ? barClient.x : barClient.y) -
             (horizontal ? grabOffset_.x : grabOffset_.y);
  // The last start that keeps the thumb inside the channel: channel 200 and thumb 50 give 150.
  const double last = std::max(channelStart_, std::trunc(channelEnd_ - thumbLength_));
  c = std::clamp(c, channelStart_, last);
  if (c != ThumbPosition()) {
    SetThumbAxis(c, -1);
    // The value then follows the thumb, through the base SetValue.
    ValueFromThumb();
  }
  return kHandled;
}

int LScrollbar::OnBarSiblingKey(const ConstRCPtr<LNotificationDistributor>& /*sender*/,
                                const ConstRCPtr<LNotification>& notification) {
  RCPtr<LSiblingKeyParam> key(
      ConstRCPtr<LSiblingKeyParam>(notification ? notification->GetParameter() : nullptr));
  // Keys are ignored while the bar is hidden.
  if (!key || !IsVisible(1)) return 0;
  for (const BarKey& entry : kBarKeys) {
    if (key->key.code != entry.code) continue;
    // A matching key that is masked out or belongs to the other orientation ends the search with
    // 0, leaving it unconsumed.
    if (!(siblingKeyMask_ & entry.bit) || (entry.orientation >= 0 && entry.orientation != orientation_)) return 0;
    ConstRCPtr<LControl> self(this);
    const double v = GetValue();
    switch (entry.change) {
      case BarKey::kLineBack: SetValue(v - lineStep); break;
      case BarKey::kLineOn: SetValue(v + lineStep); break;
      case BarKey::kPageBack: SetValue(v - pageStep); break;
      case BarKey::kPageOn: SetValue(v + pageStep); break;
      case BarKey::kStart: SetValue(0.0); break;
      case BarKey::kEnd: SetValue(1.0); break;
    }
    key->handled = 0;
    return kHandled;
  }
  return 0;
}

int LScrollbar::DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                                  const ConstRCPtr<LNotification>& notification) {
  // As in the view, the bar's own handler comes first, and the base sees the notification only on
  // a 0 result.
  const int result = handler_ ? handler_->Dispatch(sender, notification) : 0;
  return result != 0 ? result : LControl::DispatchToHandler(sender, notification);
}

int LScrollbar::OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) {
  // Removes the handler's entry before the base unregisters it.
  if (handler_) handler_->RemoveEntry(distributor, id);
  return LControl::OnUnregister(distributor, id);
}

}  // namespace VL
