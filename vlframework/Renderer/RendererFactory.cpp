// LRenderer::Create, apart from the rest of the renderer so that it alone links every back end.
#include "Renderer/D3D9Renderer.h"
#include "Renderer/Gdi/GDIRenderer.h"
#include "Utilities/Exception.h"

namespace VL {
namespace {

using Maker = RCPtr<LRenderer> (*)();

RCPtr<LRenderer> MakeGDI() { return LGDIRenderer::Create(); }
RCPtr<LRenderer> MakeD3D9() { return LD3D9Renderer::Create(); }

// By renderer type. The OpenGL back end joins this table when it is built; until then its type is refused
// like unknown ones.
constexpr Maker kMakers[] = {
    nullptr,   // 0 OpenGL
    MakeGDI,   // 1 GDI+
    MakeD3D9,  // 2 Direct3D 9
};

}  // namespace

RCPtr<LRenderer> LRenderer::Create(int type, const RectT<LONG>&, HWND) {
  if (type < 0 || type >= int(std::size(kMakers)) || kMakers[type] == nullptr)
    Throw<std::domain_error>(ThrowSite{"VL::LRenderer::Create", "Renderer\\Renderer", 62});
  return kMakers[type]();
}

}  // namespace VL
