/*
 * Keeps labels unfocusable and holds the shared truncated-text tooltip rule and float point clamp.
 */
#include "Controls/Label.h"

#include <algorithm>

namespace VL {

int LLabel::PostInitialize() {
  SetNotFocusable(true);
  return 0;
}

LControl::String LLabel::TruncatedTextToolTip(const LControl& control) {
  if (control.IsTextTruncated()) return control.GetText();
  // The base version, named outright so an override using this rule cannot call itself.
  return control.LControl::GetToolTipText();
}

PointT<float> LLabel::ToFloatPoint(const PointT<double>& point) {
  constexpr double kLimit = 8388608.0;
  return {static_cast<float>(std::clamp(point.x, -kLimit, kLimit)),
          static_cast<float>(std::clamp(point.y, -kLimit, kLimit))};
}

}  // namespace VL
