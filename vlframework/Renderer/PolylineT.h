// A polyline to draw: its points in drawing order (the record is itself the list of points) and the line
// width of the outline operations, which scaling never changes. See CachedRecord for the handle and dirty
// byte that caching renderers use.
#pragma once

#include "Renderer/CachedRecord.h"
#include "Utilities/PointT.h"
#include "Utilities/Storage/Array.h"

namespace VL {

template <class T>
class PolylineT : public Array<PointT<T>>, public CachedRecord {
 public:
  PolylineT() = default;
  PolylineT(const PolylineT&) = default;
  PolylineT& operator=(const PolylineT&) = default;
  ~PolylineT() override = default;

  float GetLineWidth() const { return lineWidth_; }
  void SetLineWidth(float width) { lineWidth_ = width; }

  // The key of a renderer cache.
  static int GetHandle(const PolylineT& record) { return record.Handle(); }

 private:
  float lineWidth_ = 1.0f;
};

extern template class PolylineT<float>;

}  // namespace VL
