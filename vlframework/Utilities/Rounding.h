// The framework's one rule for turning floating values into whole numbers: round half away from zero
// (x - 0.5 below zero, else x + 0.5, in the value's own precision), then truncate toward zero. What
// happens outside an integer's range differs by caller, so the range check is the caller's.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace VL {

// The rounded value, still floating. From 2^52 (2^23 for float) on every value is whole already, and
// adding 0.5 there would land on an even neighbour: such values, infinities and NaN come back as they are.
template <class F>
F RoundHalfAwayFromZero(F value) {
  if (!(std::fabs(value) < F(1) / std::numeric_limits<F>::epsilon())) return value;
  return std::trunc(value < 0 ? value - F(0.5) : value + F(0.5));
}

// The rounded value as Int, or nullopt when it does not fit Int or the value is NaN.
template <class Int, class F>
std::optional<Int> RoundToInteger(F value) {
  F rounded = RoundHalfAwayFromZero(value);
  // -2^31 and -2^63 are exact in float and double, and so is their negation, one past the maximum.
  constexpr F kLowest = static_cast<F>(std::numeric_limits<Int>::min());
  if (!(rounded >= kLowest && rounded < -kLowest)) return std::nullopt;
  return static_cast<Int>(rounded);
}

// 2^52, from which on every double is whole: the framework's bound for coordinates, extents and offsets,
// and the size or scroll range that stands for "no limit".
constexpr double kTwoTo52 = 4503599627370496.0;

// The value within -2^52 .. 2^52; NaN gives 2^52, so nothing past the clamp is NaN.
inline double ClampToTwoTo52(double value) { return std::fmax(-kTwoTo52, std::fmin(kTwoTo52, value)); }

// Rounded and saturated: below -2147483648 (and NaN) gives -2147483648, above 2147483647 gives 2147483647.
inline int32_t RoundToInt32Saturated(double value) {
  if (!(value >= -2147483648.0)) return std::numeric_limits<int32_t>::min();
  if (value > 2147483647.0) return std::numeric_limits<int32_t>::max();
  return *RoundToInteger<int32_t>(value);
}

}  // namespace VL
