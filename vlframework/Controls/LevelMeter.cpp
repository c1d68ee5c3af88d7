/*
 * Finds its named parts at initialisation, fixes the orientation and the peak track's ends after
 * layout, then redraws on each level update. SetLevels and SetLevelsWithClip store the level as
 * the control's value, size the overlay from the stored value, place the peak marker and drive the
 * clip light; OnValueChanged sends outside value changes through the same path with a zero peak.
 * Latching subscribes the meter's own handler to the clip button's clicks, and DispatchToHandler
 * and OnUnregister keep that handler in the notification path.
 */
#include "Controls/LevelMeter.h"

#include <cmath>

#include "ControlBase/ResultWords.h"
#include "Notification/NotificationNames.h"
#include "Utilities/Rounding.h"

namespace VL {

namespace {

// Axis numbers as Axis() and the layout calls read them: 0 is x, 1 is y.
constexpr int kHorizontal = 0;
constexpr int kVertical = 1;
// Clip button values for the light on and off.
constexpr double kLit = 1.0;
constexpr double kUnlit = 0.0;

// A part's frame origin, read after layout in PostInitialize.
PointT<double> OriginOf(const LControl& control) { return {control.GetFrame().x, control.GetFrame().y}; }

}  // namespace

int LLevelMeter::Initialize() {
  const int result = LControl::Initialize();
  // The meter's own handler table, which the clip latch registers into.
  handler_ = LNotificationHandler<LLevelMeter>::Create(this);
  peakMarker_ = RCPtr<LControl>(FindChildByName(u"peakLo"));
  // The marker and overlay show the meter's tooltip instead of their own.
  if (peakMarker_) peakMarker_->SetUseParentToolTip(true);
  activeOverlay_ = RCPtr<LControl>(FindChildByName(u"activeOverlay"));
  if (activeOverlay_) activeOverlay_->SetUseParentToolTip(true);
  clipButton_ = RCPtr<LControl>(FindChildByName(u"clipButton"));
  return result;
}

int LLevelMeter::PostInitialize() {
  // Taller than wide is vertical; a square meter is horizontal.
  orientation_ = GetFrame().height > GetFrame().width ? kVertical : kHorizontal;
  if (peakMarker_) {
    peakMarker_->SetVisible(false);
    peakMarker_->SetNotFocusable(true);
    // peakLo's and peakHi's origins are the track's two ends; ShowPeak spans the axis distance
    // between them.
    peakLoOrigin_ = OriginOf(*peakMarker_);
    if (const ConstRCPtr<LControl>& found = FindChildByName(u"peakHi")) {
      RCPtr<LControl> peakHi(found);
      peakHi->SetVisible(false);
      peakHi->SetNotFocusable(true);
      peakHiOrigin_ = OriginOf(*peakHi);
      LLayoutPlacementRule placement;
      LLayoutRule size;
      // The marker's placement rule on the orientation axis; without layout rules the placement
      // keeps its default.
      if (peakMarker_->GetLayoutRules()) peakMarker_->GetLayoutRules()->GetAxisRules(orientation_, placement, size);
      peakBase_ = placement.absolute;
    } else {
      // Without peakHi there is no track, and dropping the marker turns the peak display off for
      // good.
      peakMarker_ = nullptr;
    }
  }
  if (activeOverlay_) {
    activeOverlay_->SetVisible(false);
    activeOverlay_->SetNotFocusable(true);
  }
  if (clipButton_) clipButton_->SetNotFocusable(true);
  SetNotFocusable(true);
  // Draws the skin's starting value.
  OnValueChanged();
  return 0;
}

int LLevelMeter::OnValueChanged() {
  // SetLevelsWithClip's own SetValue comes back here; the flag stops that call replacing the peak
  // with 0.
  if (applying_) return 0;
  return SetLevelsWithClip(GetValue(), 0.0, clipState_);
}

int LLevelMeter::SetLevels(double level, double peak) { return SetLevelsWithClip(level, peak, clipState_); }

int LLevelMeter::SetLevelsWithClip(double level, double peak, int32_t clipState) {
  ConstRCPtr<LControl> self(this);
  // A new clip word lights the light, an unchanged one turns it off unless latching: words 0, 5, 5
  // light it at the first 5 and turn it off at the second.
  if (clipState != clipState_) {
    SetLight(kLit);
  } else if (!clipLatch_) {
    SetLight(kUnlit);
  }
  clipState_ = clipState;
  applying_ = true;
  SetValue(level);
  applying_ = false;
  // The stored value: a level outside 0 .. 1 (or no number) would size the overlay past the meter.
  ShowOverlay(GetValue());
  if (peakMarker_) ShowPeak(peak);
  return 0;
}

void LLevelMeter::ShowOverlay(double level) {
  if (!activeOverlay_) return;
  const RectT<double>& frame = GetFrame();
  // Horizontal covers width * level, vertical height * (1 - level): height 100 and level 0.3 give
  // 70.
  const double length = orientation_ == kHorizontal ? frame.width * level : frame.height * (1.0 - level);
  const double n = RoundHalfAwayFromZero(length);
  // Under one pixel after rounding the overlay is hidden rather than sized to nothing.
  if (n < 1) {
    activeOverlay_->SetVisible(false);
    return;
  }
  activeOverlay_->SetVisible(true);
  activeOverlay_->SetAxisAbsoluteSize(orientation_, n);
}

void LLevelMeter::ShowPeak(double peak) {
  // Track length times peak, rounded: ends at 10 and 110 with peak 0.25 put the marker 25 pixels
  // past peakBase_.
  const double m = RoundHalfAwayFromZero((Axis(peakHiOrigin_) - Axis(peakLoOrigin_)) * peak);
  // No distance or no number hides the marker.
  if (m == 0 || std::isnan(m)) {
    peakMarker_->SetVisible(false);
    return;
  }
  peakMarker_->SetVisible(true);
  // From the track's start, wherever the skin put it (a vertical track may start at the bottom).
  peakMarker_->SetAxisAbsolutePosition(orientation_, peakBase_ + m);
}

void LLevelMeter::SetLight(double value) {
  if (clipButton_) clipButton_->SetValue(value);
}

int LLevelMeter::SetClipLatch(bool on) {
  // Without a button there is no light to latch.
  if (!clipButton_) return E_FAIL;
  ConstRCPtr<LControl> self(this);
  // The light goes off even when the latch setting stays the same.
  SetLight(kUnlit);
  if (on == clipLatch_) return 0;
  clipLatch_ = on;
  if (on) {
    // Latching hears the button's left clicks through the meter's handler; unlatching removes that
    // entry.
    if (handler_) handler_->AddHandler(&LLevelMeter::OnClipClick, clipButton_, NID_LEFT_CLICK, 0);
  } else {
    OnUnregister(clipButton_, NotificationIdFromName(NID_LEFT_CLICK));
  }
  return 0;
}

// Lit means the button's value is 0.5 or more; without a button it is never lit.
bool LLevelMeter::IsClipLit() const { return clipButton_ && clipButton_->GetValue() >= 0.5; }

int LLevelMeter::OnClipClick(const ConstRCPtr<LNotificationDistributor>& /*sender*/,
                             const ConstRCPtr<LNotification>& /*notification*/) {
  // A click on an unlit light is taken without notifying anyone.
  if (!IsClipLit()) return kHandled;
  ConstRCPtr<LControl> self(this);
  SetLight(kUnlit);
  Notify(LNotification::Create(NID_CLIPLIGHT_UNLATCHED, nullptr));
  return kHandled;
}

int LLevelMeter::DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                                   const ConstRCPtr<LNotification>& notification) {
  // The meter's handler table first; only an unhandled (0) result goes to the base.
  const int result = handler_ ? handler_->Dispatch(sender, notification) : 0;
  return result != 0 ? result : LControl::DispatchToHandler(sender, notification);
}

int LLevelMeter::OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) {
  if (handler_) handler_->RemoveEntry(distributor, id);
  return LControl::OnUnregister(distributor, id);
}

}  // namespace VL
