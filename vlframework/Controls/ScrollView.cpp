/*
 * Keeps a scrolling control's two optional bars, its corner and its client extent in step.
 * Initialization finds the named parts, registers for the bars' value changes and sizes them.
 * UpdateBars then decides which bars are needed, shows or hides them and rewrites their ranges,
 * thumbs and steps. Bar value changes become scroll offsets through OnBarValueChange and
 * ScrollToBar, and offset changes are written back to the bars with their notification muted. The
 * flags updating_, scrolling_ and frameChanging_ keep the child-frame hook from re-entering layout
 * while the view itself moves or resizes things, and automatic extent measures children and feeds
 * SetClientExtent.
 */
#include "Controls/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "Application/MouseWheelParam.h"
#include "ControlBase/ResultWords.h"
#include "Notification/AutoNotificationDisabler.h"
#include "Notification/NotificationNames.h"
#include "Utilities/FlagScope.h"
#include "Utilities/Rounding.h"

namespace VL {

namespace {

// Sizes closer than this to the stored extent count as unchanged, so tiny differences do not
// restart the bar update and the change notification.
constexpr double kExtentTolerance = 2.220446049250313e-15;

double Along(const PointT<double>& point, int axis) { return axis == 0 ? point.x : point.y; }
double Along(const RectT<double>& rect, int axis) { return axis == 0 ? rect.width : rect.height; }

// The value a control stands for in its range.
double BarValue(const LControl& bar) { return bar.ValueFromNormalized(bar.GetValue()); }

}  // namespace

// Returns the base's negative result before anything is made. The handler must exist before
// SetUpBars, because that call registers the bars with it.
int LScrollView::Initialize() {
  const int result = LControl::Initialize();
  if (result < 0) return result;
  handler_ = LNotificationHandler<LScrollView>::Create(this);
  FindBars();
  SetUpBars();
  return 0;
}

void LScrollView::FindBars() {
  corner_ = RCPtr<LControl>(FindChildByName(u"corner"));
  hBar_ = RCPtr<LScrollbar>(FindChildByName(u"hBar"));
  vBar_ = RCPtr<LScrollbar>(FindChildByName(u"vBar"));
}

void LScrollView::SetUpBars() {
  // Thickness comes first from the corner's absolute layout sizes, taken as magnitudes with fabs.
  // A missing corner or a zero size falls back to the bars' own frames further down.
  barThickness_ = {0, 0};
  if (corner_) {
    const ConstRCPtr<LControlDescriptor>& descriptor = corner_->GetDescriptor();
    if (descriptor && descriptor->layout) {
      barThickness_ = {std::fabs(descriptor->layout->xSize.absolute), std::fabs(descriptor->layout->ySize.absolute)};
    }
  }
  // Registration is skipped once the view is initialized, as on the rebuild in
  // CreateFromDescriptor, so that path adds no second entry for the same bar.
  if (!IsInitialized() && handler_) {
    for (const RCPtr<LScrollbar>* bar : {&hBar_, &vBar_}) {
      if (*bar) handler_->AddHandler(&LScrollView::OnBarValueChange, *bar, NID_VALUE_CHANGE, 0);
    }
  }
  // A bar's frame is used only for an axis the corner left at 0: x pairs with the vertical bar's
  // width, y with the horizontal bar's height.
  if (barThickness_.y == 0 && hBar_) barThickness_.y = hBar_->GetFrame().height;
  if (barThickness_.x == 0 && vBar_) barThickness_.x = vBar_->GetFrame().width;
  UpdateBars();
}

PointT<double> LScrollView::GetBarExtent() const {
  if (corner_) return {corner_->GetFrame().width, corner_->GetFrame().height};
  return {vBar_ ? vBar_->GetFrame().width : 0, hBar_ ? hBar_->GetFrame().height : 0};
}

RectT<double> LScrollView::GetVisibleExtent() const {
  const RectT<double> client = GetLookClientRect(-1);
  const PointT<double> bars = GetBarExtent();
  // Example: a 300x200 client with 16-pixel bars gives 284x184. A client narrower than the bars
  // clamps to 0 rather than going negative.
  return {0, 0, std::max(0.0, client.width - bars.x), std::max(0.0, client.height - bars.y)};
}

RectT<double> LScrollView::GetScrollRange() const {
  const RectT<double> visible = GetVisibleExtent();
  return {0, 0, clientExtent_.x > 0 ? std::max(0.0, clientExtent_.x - visible.width) : kTwoTo52,
          clientExtent_.y > 0 ? std::max(0.0, clientExtent_.y - visible.height) : kTwoTo52};
}

int LScrollView::SetClientExtent(double width, double height) {
  // Returns early only when both axes are within tolerance. A change on either axis stores both
  // sizes, updates the bars and notifies.
  if (std::fabs(width - clientExtent_.x) < kExtentTolerance && std::fabs(height - clientExtent_.y) < kExtentTolerance) {
    return kUnchanged;
  }
  // Holds a reference to the view until UpdateBars and the notification have both run.
  ConstRCPtr<LControl> self(this);
  clientExtent_ = {width, height};
  UpdateBars();
  Notify(LNotification::Create(NID_CLIENT_EXTENT_CHANGE, nullptr));
  return 0;
}

// Stores the mode and margins before measuring. With kAutoOff the recompute returns at once and
// the extent stays as it was.
int LScrollView::SetAutoExtent(int mode, int extraWidth, int extraHeight) {
  autoExtentMode_ = mode;
  extraWidth_ = extraWidth;
  extraHeight_ = extraHeight;
  RecomputeAutoExtent();
  return 0;
}

void LScrollView::SetLineMode(bool on, int lineHeight) {
  lineMode_ = on ? 1 : 0;
  lineHeight_ = lineHeight;
}

void LScrollView::RecomputeAutoExtent() {
  if (autoExtentMode_ == kAutoOff) return;
  double right = 0;
  double bottom = 0;
  const ChildControlList& children = GetChildren();
  for (int i = 0; i < children.GetCount(); ++i) {
    const RCPtr<LControl>& child = children.GetAt(static_cast<uint32_t>(i), kCreationOrder);
    const RCPtr<LLayoutDescriptor>& rules = child->GetLayoutRules();
    const RectT<double>& frame = child->GetFrame();
    // A child docked on an axis is left out of that axis's measure, while a child without layout
    // rules is always measured. Each edge is rounded position plus rounded size: x 10.4 and width
    // 20.6 give 10 + 21 = 31.
    if (!rules || !rules->xPlacement.docked) {
      right = std::max(right, RoundHalfAwayFromZero(frame.x) + RoundHalfAwayFromZero(frame.width));
    }
    if (!rules || !rules->yPlacement.docked) {
      bottom = std::max(bottom, RoundHalfAwayFromZero(frame.y) + RoundHalfAwayFromZero(frame.height));
    }
  }
  // The margins are added after measuring and the sums are clamped with ClampToTwoTo52. An axis
  // the mode does not cover keeps its current extent in the call below.
  const double width = ClampToTwoTo52(right + extraWidth_);
  const double height = ClampToTwoTo52(bottom + extraHeight_);
  const bool byWidth = autoExtentMode_ == kAutoWidth || autoExtentMode_ == kAutoBoth;
  const bool byHeight = autoExtentMode_ == kAutoHeight || autoExtentMode_ == kAutoBoth;
  SetClientExtent(byWidth ? width : clientExtent_.x, byHeight ? height : clientExtent_.y);
}

int LScrollView::UpdateBars() {
  // UpdateBars can reach itself through RecomputeAutoExtent and SetClientExtent. While updating_
  // is held by the scope below, a nested call returns kUnchanged at once.
  if (updating_) return kUnchanged;
  ConstRCPtr<LControl> self(this);
  FlagScope updating(updating_);
  // a and b are the space the bars took before this pass: the corner's size, else the bar's own
  // thickness. They rebuild the bar-free size and, at the end, show whether a bar's visibility
  // changed.
  const double a = corner_ ? corner_->GetFrame().width : vBar_ ? vBar_->GetFrame().width : 0;
  const double b = corner_ ? corner_->GetFrame().height : hBar_ ? hBar_->GetFrame().height : 0;
  const RectT<double> visible = GetVisibleExtent();
  // fullW and fullH are the area the content would have with no bars: the visible size plus any
  // bar thickness currently taken.
  const double fullW = visible.width + (a > 0 ? barThickness_.x : 0);
  const double fullH = visible.height + (b > 0 ? barThickness_.y : 0);

  // Measured before the decision so the comparison uses the children's current extent, and again
  // at the end, after the bars' new sizes are applied.
  RecomputeAutoExtent();
  // Example with full 300x200 and 16-pixel bars. Extent 320x190 first gives needV false (190 <=
  // 200) and needH true (320 > 300); the recheck below then gives 190 > 184, so both bars show.
  bool needV = clientExtent_.y > fullH;
  const bool needH = clientExtent_.x > fullW - (needV ? barThickness_.x : 0);
  // The horizontal bar takes height of its own: the vertical need is checked again against what is left.
  if (needH && !needV) needV = clientExtent_.y > fullH - barThickness_.y;
  // The second argument is the cross axis: 0 sizes the vertical bar's width, 1 the horizontal
  // bar's height.
  if (vBar_) ShowBar(vBar_, 0, needV);
  if (hBar_) ShowBar(hBar_, 1, needH);
  UpdateBarValues();

  // A bar whose visibility now differs from the space it held before reports through
  // OnBarShownChanged. OnVisibleExtentChanged runs only when the visible size really moved.
  if (vBar_ && vBar_->IsVisible(0) != (a > 0)) OnBarShownChanged(1);
  if (hBar_ && hBar_->IsVisible(0) != (b > 0)) OnBarShownChanged(0);
  if (GetVisibleExtent() != visible) OnVisibleExtentChanged();
  RecomputeAutoExtent();
  return 0;
}

void LScrollView::ShowBar(const RCPtr<LScrollbar>& bar, int crossAxis, bool show) {
  // A bar that already has the requested visibility is left alone, so its layout rule is rewritten
  // only on a real change.
  if (bar->IsVisible(0) == show) return;
  // The skin lays the bars out from the corner's size when there is a corner.
  RCPtr<LControl> sized = corner_ ? corner_ : RCPtr<LControl>(bar);
  const RCPtr<LLayoutDescriptor>& rules = sized->GetLayoutRules();
  // A part without layout rules is left as it is.
  if (!rules) return;
  LLayoutPlacementRule placement;
  LLayoutRule size;
  rules->GetAxisRules(crossAxis, placement, size);
  const double thickness = crossAxis == 0 ? barThickness_.x : barThickness_.y;
  // Keeps the part's placement rule and replaces its size rule with a self-sized absolute
  // thickness. The thickness is truncated to whole pixels (16.7 becomes 16), or set to 0 when
  // hiding.
  sized->SetAxisLayout(crossAxis, placement, LLayoutRule{kSizeToSelf, {}, 0, show ? std::trunc(thickness) : 0});
}

// For each axis, turns the client extent e and visible size v into the bar's range, thumb fraction
// and steps. It then brings the scroll offset in line with the bar's value.
void LScrollView::UpdateBarValues() {
  const RectT<double> visible = GetVisibleExtent();
  for (int axis = 0; axis < 2; ++axis) {
    RCPtr<LScrollbar> bar = axis == 0 ? hBar_ : vBar_;
    // Skips a bar that is missing or has no parent.
    if (!bar || !bar->GetParent()) continue;
    const double v = Along(visible, axis);
    const double e = Along(clientExtent_, axis);
    // Line mode example: extent 500, visible 120 and lineHeight 20 give 25 lines in total with 6
    // shown. That yields lineStep 1/19, pageStep 6/19, a thumb of 6/25 and a range of 0..19, so
    // one range unit is one line.
    if (axis == 1 && lineMode_ && lineHeight_ > 0) {
      // The value in range units is read before the range changes, so the bar keeps its line,
      // clamped to the new last line.
      const double before = BarValue(*bar);
      const double total = std::trunc(e / lineHeight_);
      const double shown = std::trunc(v / lineHeight_);
      const double small = shown < total ? 1.0 / (total - shown) : 1.0;
      bar->lineStep = small;
      bar->pageStep = std::min(shown * small, 1.0);
      bar->visibleFraction = shown < total ? shown / total : 1.0;
      bar->UpdateThumbSize();
      const double highest = shown < total ? total - shown : 0;
      (void)bar->SetValueRange(0, highest, 0);  // a linear range, which every pair of ends is
      bar->SetValue(bar->NormalizedFromValue(std::min(before, highest)));
      continue;
    }
    // Pixel mode example: extent 1000 and visible 250 give d = 750, a thumb of 0.25, pageStep
    // 250/750 ≈ 0.333 and a lineStep a tenth of that.
    const double d = e - v;
    (void)bar->SetValueRange(0, d, 0);  // linear, as above
    // When content fits (v >= e), the thumb fills the channel, pageStep is 1 and lineStep 0.1.
    const float thumb = v < e ? static_cast<float>(v / e) : 1.0f;
    const float page = v < e ? std::clamp(static_cast<float>(v / d), 0.0f, 1.0f) : 1.0f;
    bar->visibleFraction = thumb;
    bar->UpdateThumbSize();
    bar->pageStep = page;
    bar->lineStep = page / 10.0f;
    // The offset is the range times the normalized value, rounded and not below 0: value 0.5 over
    // d = 750 gives 375. It is written only when it differs from the current offset.
    const double offset = std::max(0.0, RoundHalfAwayFromZero(d * bar->GetValue()));
    const PointT<double>& current = GetScrollOffset();
    if (offset != Along(current, axis)) {
      SetScrollOffset(axis == 0 ? PointT<double>{offset, current.y} : PointT<double>{current.x, offset});
    }
  }
}

int LScrollView::OnBarValueChange(const ConstRCPtr<LNotificationDistributor>& sender,
                                  const ConstRCPtr<LNotification>& /*notification*/) {
  // The sender is compared with each bar by address, so one handler serves both bars. A
  // notification from anything else is still reported as handled.
  if (hBar_ && sender.Get() == static_cast<const LNotificationDistributor*>(hBar_.Get())) ScrollToBar(*hBar_, 0);
  if (vBar_ && sender.Get() == static_cast<const LNotificationDistributor*>(vBar_.Get())) ScrollToBar(*vBar_, 1);
  return kHandled;
}

void LScrollView::ScrollToBar(const LScrollbar& bar, int axis) {
  // Reads the bar's value in range units, which UpdateBarValues set to pixels, or to lines on the
  // vertical axis in line mode.
  const double value = BarValue(bar);
  const PointT<double> current = GetScrollOffset();
  if (axis == 0) {
    SetScrollOffset({RoundHalfAwayFromZero(value), current.y});
  } else {
    // In line mode the value is cut to a whole line and scaled: value 4.7 with 20-pixel lines
    // scrolls to 80.
    const double y = lineMode_ ? std::trunc(value) * lineHeight_ : RoundHalfAwayFromZero(value);
    SetScrollOffset({current.x, y});
  }
}

int LScrollView::OnScrollOffsetChanged(const PointT<double>& oldOffset, const PointT<double>& newOffset) {
  // Runs the base first, then moves each registered bar to the new offset over its pixel range.
  LControl::OnScrollOffsetChanged(oldOffset, newOffset);
  const RectT<double> visible = GetVisibleExtent();
  for (int axis = 0; axis < 2; ++axis) {
    RCPtr<LScrollbar> bar = axis == 0 ? hBar_ : vBar_;
    // A bar without a value-change entry in this handler is skipped.
    if (!bar || !handler_ || !handler_->HasEntry(bar, NID_VALUE_CHANGE)) continue;
    // The bar follows the offset; its change must not scroll the view back.
    CAutoNotificationDisabler<LScrollView> quiet(handler_, bar, NID_VALUE_CHANGE);
    // Example: extent 1000, visible 250 and offset 375 give a range of 750 and a value of 0.5. A
    // range of 0 sets 0 instead of dividing.
    const double range = std::max(0.0, Along(clientExtent_, axis) - Along(visible, axis));
    bar->SetValue(range > 0 ? Along(newOffset, axis) / range : 0);
  }
  return 0;
}

void LScrollView::SetScrollOffset(const PointT<double>& offset) {
  // scrolling_ is held across the base call, so child frame changes during the scroll make
  // OnChildFrameChangedHook return at once.
  FlagScope scrolling(scrolling_);
  LControl::SetScrollOffset(offset);
}

int LScrollView::OnChildFrameChangedHook(const ConstRCPtr<LControl>& child) {
  // Returns at once while the view is updating bars, scrolling, or between OnFrameChanging and
  // OnFrameChanged. This keeps the hook out of layout work the view is already doing.
  if (updating_ || scrolling_ || frameChanging_ || !child) return 0;
  // Bars and the corner are docked on both axes: they move with the view, not with its content.
  if (child->GetDockedAxisCount() == 2) {
    UpdateBars();
  } else {
    RecomputeAutoExtent();
  }
  return 0;
}

int LScrollView::OnChildRemoved(const ConstRCPtr<LControl>& /*child*/, int /*index*/) {
  // Remeasures only while the view has a root window.
  if (GetRootWindowSlot()) RecomputeAutoExtent();
  return 0;
}

int LScrollView::OnFrameChanging() {
  // Held until OnFrameChanged, which then remeasures and updates the bars once for the whole
  // resize.
  frameChanging_ = true;
  return 0;
}

int LScrollView::OnFrameChanged() {
  frameChanging_ = false;
  RecomputeAutoExtent();
  UpdateBars();
  return 0;
}

int LScrollView::CreateFromDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor) {
  // Before initialization the base builds normally. Afterwards the rebuild runs with automatic
  // extent off, so RecomputeAutoExtent returns at once during it; parts are then found again, the
  // mode restored and everything measured once.
  if (!IsInitialized()) return LControl::CreateFromDescriptor(descriptor);
  ConstRCPtr<LControl> self(this);
  const int savedMode = autoExtentMode_;
  autoExtentMode_ = kAutoOff;
  const int result = LControl::CreateFromDescriptor(descriptor);
  FindBars();
  SetUpBars();
  autoExtentMode_ = savedMode;
  RecomputeAutoExtent();
  UpdateBars();
  // OnFrameChanged also clears frameChanging_ and runs the measure and the bar update again.
  OnFrameChanged();
  return result;
}

int LScrollView::ScrollByWheel(int modifiers, int direction, bool horizontalWheel) {
  const bool hUsable = hBar_ && hBar_->IsVisible(0);
  const bool vUsable = vBar_ && vBar_->IsVisible(0);
  if (!hUsable && !vUsable) return kNotHandled;
  RCPtr<LScrollbar> bar;
  if (hUsable && vUsable) {
    // With both bars shown, a horizontal wheel or the 0x40 modifier picks the horizontal bar. With
    // one bar shown, that bar takes every wheel.
    bar = horizontalWheel || (modifiers & 0x40) ? hBar_ : vBar_;
  } else {
    bar = hUsable ? hBar_ : vBar_;
  }
  double step = (modifiers & 8) ? bar->pageStep : bar->lineStep;
  // Only direction 0 on the vertical wheel and 2 on the horizontal wheel keep the step positive;
  // every other code negates it. Example: lineStep 0.04 with direction 1 gives -0.04.
  if (direction != (horizontalWheel ? 2 : 0)) step = -step;
  ConstRCPtr<LControl> self(this);
  bar->SetValue(bar->GetValue() + step);
  return 0;
}

int LScrollView::OnMouseWheel(const ConstRCPtr<LMouseWheelParam>& wheel) {
  // A null parameter yields 1 without scrolling.
  return wheel ? ScrollByWheel(wheel->modifiers, wheel->direction, false) : 1;
}

int LScrollView::OnMouseHWheel(const ConstRCPtr<LMouseWheelParam>& wheel) {
  return wheel ? ScrollByWheel(wheel->modifiers, wheel->direction, true) : 1;
}

int LScrollView::DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                                   const ConstRCPtr<LNotification>& notification) {
  // This view's handler is tried first, and only a result of 0 passes the notification on to the
  // base.
  const int result = handler_ ? handler_->Dispatch(sender, notification) : 0;
  return result != 0 ? result : LControl::DispatchToHandler(sender, notification);
}

int LScrollView::OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) {
  // Drops this handler's entry for the distributor and id before the base unregisters it.
  if (handler_) handler_->RemoveEntry(distributor, id);
  return LControl::OnUnregister(distributor, id);
}

}  // namespace VL
