/*
 * Fills polylines through the GLU tessellator, whose callbacks are GL's own glBegin, glVertex3dv
 * and glEnd, so the triangles go straight to GL. The first CGLPolygon sets up the tessellator.
 * Tessellate then copies the points into the shared buffer and feeds them in as one contour.
 */
#include "Renderer/OpenGL/GLPolygon.h"

#include <gl/GLU.h>

#include <vector>

namespace VL {

namespace {

// Both live to the end of the process.
GLUtesselator* g_tessellator = nullptr;
std::vector<double>& VertexBuffer() {
  static auto* buffer = new std::vector<double>;
  return *buffer;
}

template <typename F>
_GLUfuncptr Callback(F function) {
  // GLU takes every callback as the same generic function pointer type.
  return reinterpret_cast<_GLUfuncptr>(function);
}

}  // namespace

CGLPolygon::CGLPolygon() {
  if (g_tessellator != nullptr) return;
  g_tessellator = gluNewTess();
  if (g_tessellator == nullptr) return;
  // A fixed normal along z, since every point is given z 0.
  gluTessNormal(g_tessellator, 0, 0, 1);
  gluTessProperty(g_tessellator, GLU_TESS_TOLERANCE, 1.0);
  gluTessCallback(g_tessellator, GLU_TESS_VERTEX, Callback(&glVertex3dv));
  gluTessCallback(g_tessellator, GLU_TESS_BEGIN, Callback(&glBegin));
  gluTessCallback(g_tessellator, GLU_TESS_END, Callback(&glEnd));
}

void CGLPolygon::Tessellate(const PolylineT<float>& polyline) {
  std::vector<double>& buffer = VertexBuffer();
  const size_t count = size_t(polyline.GetCount());
  // Sized before the first vertex: the tessellator keeps the addresses until the polygon ends.
  if (buffer.size() < 3 * count) buffer.resize(3 * count);
  // Without a tessellator nothing is drawn, although the buffer has already grown.
  if (g_tessellator == nullptr) return;
  gluTessProperty(g_tessellator, GLU_TESS_BOUNDARY_ONLY, 0);
  gluTessBeginPolygon(g_tessellator, buffer.data());
  gluTessBeginContour(g_tessellator);
  for (size_t j = 0; j < count; ++j) {
    // Each vertex's own address is its data, so the vertex callback receives the coordinates.
    double* vertex = &buffer[3 * j];
    vertex[0] = polyline[int(j)].x;
    vertex[1] = polyline[int(j)].y;
    vertex[2] = 0;
    gluTessVertex(g_tessellator, vertex, vertex);
  }
  gluTessEndContour(g_tessellator);
  gluTessEndPolygon(g_tessellator);
}

size_t CGLPolygon::GetVertexBufferSize() { return VertexBuffer().size(); }

}  // namespace VL
