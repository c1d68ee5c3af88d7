#include "Utilities/PointT.h"

#include "Utilities/Rounding.h"

namespace VL {
namespace {

// Shared by ToLong and ToIntPoint without one naming the other: clang instantiates the bodies of members
// whose constraints fail under an explicit instantiation, and a call between them would not compile.
PointT<LONG> RoundedToLong(double x, double y) { return PointT<LONG>{RoundToInt32Saturated(x), RoundToInt32Saturated(y)}; }

}  // namespace

template <class T>
PointT<LONG> PointT<T>::ToLong() const requires std::is_same_v<T, double> {
  return RoundedToLong(x, y);
}

template <class T>
PointT<LONG> PointT<T>::ToIntPoint() const requires std::is_same_v<T, double> {
  return RoundedToLong(x, y);
}

template <class T>
void PointT<T>::Round() requires std::is_same_v<T, double> {
  // Adding 0 turns -0.0 (from -0.4, say) into 0.
  x = RoundHalfAwayFromZero(x) + 0.0;
  y = RoundHalfAwayFromZero(y) + 0.0;
}

template <class T>
PointT<double> PointT<T>::ToDouble() const requires std::is_same_v<T, LONG> {
  return PointT<double>{static_cast<double>(x), static_cast<double>(y)};
}

template struct PointT<LONG>;
template struct PointT<float>;
template struct PointT<double>;

}  // namespace VL
