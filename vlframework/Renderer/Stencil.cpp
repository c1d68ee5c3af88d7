/*
 * Creates stencils: Create makes one of a given size, and CreateSameSize makes a new one with this
 * stencil's width and height.
 */
#include "Renderer/Stencil.h"

namespace VL {

RCPtr<LStencil> LStencil::Create(LONG width, LONG height) { return RCPtr<LStencil>(new LStencil(width, height)); }

RCPtr<LStencil> LStencil::CreateSameSize() const { return Create(width_, height_); }

}  // namespace VL
