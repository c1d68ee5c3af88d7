// A point (x, y) of 32-bit integers (window and mouse coordinates), floats or doubles (control
// coordinates; the same two doubles serve as a size, width and height).
#pragma once

#include <type_traits>

#include <winnt.h>

namespace VL {

template <class T>
struct PointT {
  T x{};
  T y{};

  bool operator==(const PointT&) const = default;

  // Axis 0 is x (width), any other axis y (height).
  T& Component(int axis) { return axis == 0 ? x : y; }
  const T& Component(int axis) const { return axis == 0 ? x : y; }

  // Each coordinate rounded half away from zero, saturated to the 32-bit range (NaN gives the minimum).
  PointT<LONG> ToLong() const requires std::is_same_v<T, double>;
  PointT<LONG> ToIntPoint() const requires std::is_same_v<T, double>;
  // Each coordinate rounded in place half away from zero to a whole number (-0.0 gives 0).
  void Round() requires std::is_same_v<T, double>;
  PointT<double> ToDouble() const requires std::is_same_v<T, LONG>;
};

extern template struct PointT<LONG>;
extern template struct PointT<float>;
extern template struct PointT<double>;

}  // namespace VL
