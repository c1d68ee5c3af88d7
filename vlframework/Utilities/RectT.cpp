/*
 * Out-of-line members of the rectangle template, compiled once here for LONG, float and double by
 * the explicit instantiations at the end. Conversions to integers follow the framework's rounding
 * rule. Pixel normalisation snaps edges with a small relative tolerance. Intersection and union
 * compute the right and bottom edges as origin plus extent, in 64 bits for integers so that the
 * sums cannot wrap.
 */
#include "Utilities/RectT.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Utilities/Rounding.h"

namespace VL {

namespace {

constexpr double kDoubleEpsilon = 2.220446049250313e-16;  // 2^-52
constexpr float kFloatEpsilon = 1.1920929e-7f;            // 2^-23

// Floor with a relative tolerance: a value less than a relative 2^-52 below a whole number snaps up.
double SnapDown(double v) {
  // For positive values, v + v*eps is truncated, so the double just below 3 reaches 3 first. For
  // negative values, the small positive nudge and the -1 make truncation act as a floor: -1.5
  // gives -2, while -2 stays -2.
  return std::trunc(v >= 0 ? v + v * kDoubleEpsilon : v - v * kDoubleEpsilon - 1.0);
}

LONG ClampToLong(int64_t v) {
  // Extents saturate instead of wrapping: a 64-bit difference of 3e9 becomes INT32_MAX.
  return static_cast<LONG>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

template <class T>
RectT<LONG> RectT<T>::ToIntRect() const requires std::is_same_v<T, double> {
  // Each field is rounded on its own, so the rounded x plus the rounded width can miss the rounded
  // right edge: x 1.5 and width 2.5 give x 2 and width 3 (right 5), though the right edge 4.0
  // rounds to 4.
  return RectT<LONG>{RoundToInt32Saturated(x), RoundToInt32Saturated(y), RoundToInt32Saturated(width),
                     RoundToInt32Saturated(height)};
}

template <class T>
RectT<double> RectT<T>::ToDouble() const requires std::is_same_v<T, LONG> {
  return RectT<double>{double(x), double(y), double(width), double(height)};
}

template <class T>
void RectT<T>::NormalizeToPixels() requires std::is_same_v<T, double> {
  if (width < 0) {
    // A negative extent is flipped over the same span: x 10 with width -4 becomes x 6 with width
    // 4.
    x += width;
    width = -width;
  }
  if (height < 0) {
    y += height;
    height = -height;
  }
  // The edges are snapped, not the extents, so both sides land on pixel boundaries: x 0.5 with
  // width 1 gives left 0 and right 1, so width 1.
  double left = SnapDown(x);
  double top = SnapDown(y);
  double right = SnapDown(x + width);
  double bottom = SnapDown(y + height);
  *this = RectT{T(left), T(top), T(right - left), T(bottom - top)};
}

template <class T>
bool RectT<T>::Intersect(RectT& out, const RectT& a, const RectT& b)
  requires std::is_same_v<T, LONG> || std::is_same_v<T, double>
{
  if constexpr (std::is_same_v<T, LONG>) {
    // Edges of 32-bit rectangles can pass the 32-bit range: work in 64 bits.
    int64_t left = std::max<int64_t>(a.x, b.x);
    int64_t top = std::max<int64_t>(a.y, b.y);
    // Edges are summed in 64 bits: x 2147483000 with width 1000 gives 2147484000, which is past
    // LONG.
    int64_t right = std::min(int64_t{a.x} + a.width, int64_t{b.x} + b.width);
    int64_t bottom = std::min(int64_t{a.y} + a.height, int64_t{b.y} + b.height);
    // Left and top are maxima of LONG values, so they fit. The extents turn negative when the
    // rectangles do not meet, and they are written anyway: a at 0 with width 5 and b at 10 give
    // width -5.
    out = RectT{LONG(left), LONG(top), ClampToLong(right - left), ClampToLong(bottom - top)};
    // Rectangles that only touch give an extent of 0 and so return false.
    return right - left >= 1 && bottom - top >= 1;
  } else {
    double left = std::max(a.x, b.x);
    double top = std::max(a.y, b.y);
    double right = std::min(a.x + a.width, b.x + b.width);
    double bottom = std::min(a.y + a.height, b.y + b.height);
    out = RectT{T(left), T(top), T(right - left), T(bottom - top)};
    // The threshold is the absolute 2^-52, whatever the coordinates' magnitude.
    return out.width > kDoubleEpsilon && out.height > kDoubleEpsilon;
  }
}

template <class T>
bool RectT<T>::Union(RectT& out, const RectT& a, const RectT& b) requires std::is_same_v<T, float> {
  // An empty rectangle still widens the result: (0,0,0,0) and (10,10,5,5) give (0,0,15,15).
  float left = b.x < a.x ? b.x : a.x;
  float top = b.y < a.y ? b.y : a.y;
  float aRight = a.x + a.width, bRight = b.x + b.width;
  float aBottom = a.y + a.height, bBottom = b.y + b.height;
  float right = bRight > aRight ? bRight : aRight;
  float bottom = bBottom > aBottom ? bBottom : aBottom;
  out = RectT{T(left), T(top), T(right - left), T(bottom - top)};
  return out.width > kFloatEpsilon && out.height > kFloatEpsilon;
}

// clang compiles the bodies of members whose constraints fail for a type, hence the T() casts above.
template struct RectT<LONG>;
template struct RectT<float>;
template struct RectT<double>;

}  // namespace VL
