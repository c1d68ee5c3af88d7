#include "Renderer/RendererStateGuard.h"

namespace VL {

// The renderer is handed around read-only, but the guard's whole job is to change its state.
LRendererStateGuard::LRendererStateGuard(const ConstRCPtr<LRenderer>& renderer, const RectT<double>& rect,
                                         const ConstRCPtr<LStencil>& stencil)
    : renderer_(renderer) {
  if (renderer_) renderer_->PushClipAndTranslation(rect, rect, stencil, true);
}

LRendererStateGuard::~LRendererStateGuard() {
  if (renderer_) renderer_->PopState();
}

}  // namespace VL
