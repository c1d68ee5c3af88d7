// A scope in which a look or a control part draws into a rectangle: the rectangle's top-left corner
// becomes (0, 0), drawing is clipped to it and to whatever clip was in force, and the state comes back
// when the scope ends, also when an exception leaves it.
#pragma once

#include "Renderer/Renderer.h"

namespace VL {

class LRendererStateGuard {
 public:
  // A relative push of rect as frame and clip, with the stencil (null allowed); holds the renderer.
  LRendererStateGuard(const ConstRCPtr<LRenderer>& renderer, const RectT<double>& rect,
                      const ConstRCPtr<LStencil>& stencil);
  ~LRendererStateGuard();
  LRendererStateGuard(const LRendererStateGuard&) = delete;
  LRendererStateGuard& operator=(const LRendererStateGuard&) = delete;

 private:
  RCPtr<LRenderer> renderer_;
};

}  // namespace VL
