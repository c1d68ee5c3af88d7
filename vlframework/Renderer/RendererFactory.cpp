// LRenderer::Create, apart from the rest of the renderer so that it alone links every back end.
#include "Renderer/D3D9Renderer.h"
#include "Renderer/FontRenderer/FreetypeFontRenderer.h"
#include "Renderer/Gdi/GDIRenderer.h"
#include "Renderer/OpenGL/GLGlyphRenderer.h"
#include "Renderer/OpenGL/GLRenderer.h"
#include "Utilities/Exception.h"

namespace VL {
namespace {

using Maker = RCPtr<LRenderer> (*)(HWND window);

// The glyph renderer feeds on the font renderer's glyphs; the OpenGL renderer holds the font renderer.
RCPtr<LRenderer> MakeGL(HWND window) {
  RCPtr<LGLGlyphRenderer> glyphs = LGLGlyphRenderer::Create();
  RCPtr<LFreetypeFontRenderer> fonts = LFreetypeFontRenderer::Create(nullptr, glyphs);
  return LGLRenderer::Create(fonts, window);
}
RCPtr<LRenderer> MakeGDI(HWND) { return LGDIRenderer::Create(); }
RCPtr<LRenderer> MakeD3D9(HWND) { return LD3D9Renderer::Create(); }

// By renderer type.
constexpr Maker kMakers[] = {
    MakeGL,    // 0 OpenGL
    MakeGDI,   // 1 GDI+
    MakeD3D9,  // 2 Direct3D 9
};

}  // namespace

RCPtr<LRenderer> LRenderer::Create(int type, const RectT<LONG>&, HWND window) {
  if (type < 0 || type >= int(std::size(kMakers)) || kMakers[type] == nullptr)
    Throw<std::domain_error>(ThrowSite{"VL::LRenderer::Create", "Renderer\\Renderer", 62});
  return kMakers[type](window);
}

}  // namespace VL
