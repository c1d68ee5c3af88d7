// A rectangle by origin and extent, never by corners: right = x + width, bottom = y + height. A width or
// height of 0 or less makes it empty. Integer rectangles are window rectangles and invalidation
// regions, floats glyph and texture rectangles, doubles control frames.
#pragma once

#include <type_traits>

#include <winnt.h>

namespace VL {

template <class T>
struct RectT {
  T x{};
  T y{};
  T width{};
  T height{};

  bool operator==(const RectT&) const = default;
  bool IsEmpty() const { return !(width > 0 && height > 0); }

  // Each member (width and height too, not the corners) rounded half away from zero and saturated to
  // the 32-bit range (NaN gives the minimum).
  RectT<LONG> ToIntRect() const requires std::is_same_v<T, double>;
  RectT<double> ToDouble() const requires std::is_same_v<T, LONG>;

  // In place: a negative extent is turned round (its origin moves by it), then the four edges snap down
  // to whole pixels, except that an edge lying within a relative 2^-52 below a whole number snaps up to
  // it, so a value that is a whole number but for the last bit lands on that pixel.
  void NormalizeToPixels() requires std::is_same_v<T, double>;

  // out = the overlap of a and b, written even when empty; true when it is not empty (integers: both
  // extents at least 1; doubles: both above 2^-52).
  static bool Intersect(RectT& out, const RectT& a, const RectT& b)
    requires std::is_same_v<T, LONG> || std::is_same_v<T, double>;
  // out = the smallest rectangle holding a and b, empty ones included; true when both extents of the
  // result exceed 2^-23. On ties a's edge is taken.
  static bool Union(RectT& out, const RectT& a, const RectT& b) requires std::is_same_v<T, float>;
};

extern template struct RectT<LONG>;
extern template struct RectT<float>;
extern template struct RectT<double>;

}  // namespace VL
