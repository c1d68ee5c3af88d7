// One saved render state of a renderer's state stack: the origin, clip, opacity and stencil that a pop
// brings back. A state holds its own reference on the stencil.
#pragma once

#include "Renderer/Stencil.h"
#include "Utilities/PointT.h"
#include "Utilities/RectT.h"

namespace VL {

class RenderState {
 public:
  RenderState(const PointT<double>& origin, const RectT<double>& clip, float opacity, bool stencilActive,
              const ConstRCPtr<LStencil>& stencil)
      : origin(origin), clip(clip), opacity(opacity), stencilActive(stencilActive), stencil(stencil) {}
  RenderState(const RenderState&) = default;
  RenderState& operator=(const RenderState&) = default;
  RenderState(RenderState&&) noexcept = default;
  RenderState& operator=(RenderState&&) noexcept = default;
  virtual ~RenderState() = default;

  PointT<double> origin;
  RectT<double> clip;
  float opacity;
  bool stencilActive;
  ConstRCPtr<LStencil> stencil;
};

}  // namespace VL
