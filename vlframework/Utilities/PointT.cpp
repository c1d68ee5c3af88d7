#include "Utilities/PointT.h"

#include "Utilities/Rounding.h"

namespace VL {

template <class T>
PointT<LONG> PointT<T>::ToLong() const requires std::is_same_v<T, double> {
  return PointT<LONG>{RoundToInt32Saturated(x), RoundToInt32Saturated(y)};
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
