/*
 * Binds a progress bar to its skin parts when it initializes. On every value change it resizes the
 * active overlay along the horizontal axis and rewrites the percentage label from the completed
 * fraction.
 */
#include "Controls/ProgressBar.h"

#include "Utilities/Rounding.h"

namespace VL {

namespace {

constexpr int kHorizontal = 0;

}  // namespace

int LProgressBar::Initialize() {
  const int result = LControl::Initialize();
  activeOverlay_ = RCPtr<LControl>(FindChildByName(u"activeOverlay"));
  timeRemainingLabel_ = RCPtr<LLabel>(ConstRCPtr<LLabel>(FindChildByName(u"timeRemainingLabel")));
  if (timeRemainingLabel_) timeRemainingLabel_->SetVisible(false);
  percentCompleteLabel_ = RCPtr<LLabel>(ConstRCPtr<LLabel>(FindChildByName(u"percentCompleteLabel")));
  SetValue(0.0);
  return result;
}

int LProgressBar::PostInitialize() {
  SetNotFocusable(true);
  OnValueChanged();
  return 0;
}

int LProgressBar::OnValueChanged() { return SetProgress(GetValue()); }

int LProgressBar::SetProgress(double fraction) {
  ConstRCPtr<LControl> self(this);
  // Example: a 200-pixel frame at fraction 0.254 gives 50.8, rounded to 51 pixels. A width of 0
  // hides the overlay instead of sizing it to nothing.
  const double width = RoundHalfAwayFromZero(GetFrame().width * fraction);
  if (activeOverlay_) {
    if (width > 0) {
      activeOverlay_->SetVisible(true);
      activeOverlay_->SetAxisAbsoluteSize(kHorizontal, width);
    } else {
      activeOverlay_->SetVisible(false);
    }
  }
  if (percentCompleteLabel_) percentCompleteLabel_->SetText(String::FromDouble(fraction * 100.0, 0));
  return 0;
}

}  // namespace VL
