/*
 * Moves the peak up at once and down per window, and derives the slot count and the first
 * completion's schedule shift from it.
 */
#include "PeakDelay.h"

void PeakDelay::Restart() {
  last_ = -1;
  // Negative: observations count only after kWarmUpFrames frames.
  windowFrames_ = -kWarmUpFrames;
  windowMaximum_ = 1;
}

ULONG PeakDelay::SlotCount() const {
  const LONG peak = Value();
  return static_cast<ULONG>((peak < 8 ? peak : 8) + 7);
}

LONG PeakDelay::MeasureFirst(LONG lag, BOOLEAN lagKnown, ULONG ringFrames) {
  if (!lagKnown) {
    last_ = 0;
    return last_;
  }
  // An unseeded peak (no saved value) starts from the first lag seen.
  if (Value() == 0) Set(lag);
  LONG d = lag;
  if (d < 1) {
    d = 1;
  } else if (d > 1) {
    d += static_cast<LONG>(ringFrames);
  }
  last_ = d - 1;
  return last_;
}

void PeakDelay::Observe(LONG lag, ULONG frames) {
  windowFrames_ += static_cast<LONG>(frames);
  if (windowFrames_ >= 0) {
    if (lag > Value()) {
      Set(lag);
      windowFrames_ = 0;
      windowMaximum_ = 1;
    } else {
      if (lag > windowMaximum_) windowMaximum_ = lag;
      if (windowFrames_ >= kWindowFrames) {
        // No new peak all window: the peak falls to its largest lag, never below 1.
        if (windowMaximum_ < Value()) Set(windowMaximum_);
        windowFrames_ = 0;
        windowMaximum_ = 1;
      }
    }
  }
  last_ = lag;
}
