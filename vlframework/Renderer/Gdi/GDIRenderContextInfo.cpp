/*
 * Creates the GDI+ window context and releases its two GDI+ objects. Each delete helper frees its
 * object only when present and then sets the pointer to null, so a second call does nothing. The
 * destructor frees the graphics before the bitmap it draws on.
 */
#include "Renderer/Gdi/GDIRenderContextInfo.h"

#include "Utilities/Exception.h"

namespace VL {

using namespace Gdiplus::DllExports;

RCPtr<LGDIRenderContextInfo> LGDIRenderContextInfo::Create(const RectT<LONG>& windowRect, HWND window) {
  return RCPtr<LGDIRenderContextInfo>(new LGDIRenderContextInfo(windowRect, window));
}

LGDIRenderContextInfo::~LGDIRenderContextInfo() {
  DeleteGraphics();
  DeleteBackBuffer();
}

Gdiplus::GpGraphics* LGDIRenderContextInfo::GetGraphics() const {
  if (graphics_ == nullptr)
    Throw<std::runtime_error>("Null Pointer : ",
                              ThrowSite{"VL::LGDIRenderContextInfo::GetGraphics", "Renderer\\Gdi\\GDIRenderer", 57});
  return graphics_;
}

void LGDIRenderContextInfo::DeleteGraphics() {
  if (graphics_ != nullptr) GdipDeleteGraphics(graphics_);
  graphics_ = nullptr;
}

void LGDIRenderContextInfo::DeleteBackBuffer() {
  if (backBuffer_ != nullptr) GdipDisposeImage(backBuffer_);
  backBuffer_ = nullptr;
}

}  // namespace VL
