// Fills a polygon through the GLU tessellator: the triangles reach GL through the tessellator's callbacks
// as ordinary primitives, so they are recorded into a display list when one is being compiled. One
// tessellator and one vertex buffer serve the whole process: the buffer grows to the largest polygon seen
// and never shrinks. The odd winding rule; polygons whose edges cross are drawn as the tessellator makes
// them without a combine callback.
//
// Threads: the UI thread only, with the renderer's GL context current.
#pragma once

#include "Renderer/PolylineT.h"

namespace VL {

class CGLPolygon {
 public:
  // Creates the process-wide tessellator on first use.
  CGLPolygon();

  // The polyline's points as one contour, filled.
  void Tessellate(const PolylineT<float>& polyline);

  // The process-wide vertex buffer's size in doubles.
  static size_t GetVertexBufferSize();
};

}  // namespace VL
