// Rectangles to fill, each in its own colour: the record is itself the list of rectangles (x, y, width,
// height), with a parallel list of 0xAARRGGBB colours and an x and y scale that multiply every
// rectangle's position and extent. See CachedRecord for the handle and dirty byte that caching renderers
// use.
#pragma once

#include <cstdint>

#include "Renderer/CachedRecord.h"
#include "Utilities/RectT.h"
#include "Utilities/Storage/Array.h"

namespace VL {

template <class T>
class ColorRectListT : public Array<RectT<T>>, public CachedRecord {
 public:
  ColorRectListT() = default;
  ColorRectListT(const ColorRectListT&) = default;
  ColorRectListT& operator=(const ColorRectListT&) = default;
  ~ColorRectListT() override = default;

  // The colour of the rectangle at the same position.
  Array<unsigned int>& GetColors() { return colors_; }
  const Array<unsigned int>& GetColors() const { return colors_; }
  T GetXScale() const { return xScale_; }
  T GetYScale() const { return yScale_; }
  void SetScale(T x, T y) {
    xScale_ = x;
    yScale_ = y;
  }

  // The key of a renderer cache.
  static int GetHandle(const ColorRectListT& record) { return record.Handle(); }

 private:
  Array<unsigned int> colors_;
  T xScale_ = 1;
  T yScale_ = 1;
};

extern template class ColorRectListT<float>;

}  // namespace VL
