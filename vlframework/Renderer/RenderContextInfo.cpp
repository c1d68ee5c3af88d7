/*
 * Makes a window's render context, which takes the window's device context when made and, on
 * destruction, frees the invalid region and gives the device context back.
 */
#include "Renderer/RenderContextInfo.h"

namespace VL {

RCPtr<LRenderContextInfo> LRenderContextInfo::Create(const RectT<LONG>& windowRect, HWND window) {
  return RCPtr<LRenderContextInfo>(new LRenderContextInfo(windowRect, window));
}

LRenderContextInfo::LRenderContextInfo(const RectT<LONG>& windowRect, HWND window)
    : windowRect_(windowRect), window_(window), deviceContext_(GetDC(window)) {}

LRenderContextInfo::~LRenderContextInfo() {
  invalidRegion_.FreeAll();
  // Skipped when GetDC gave no device context.
  if (deviceContext_ != nullptr) ReleaseDC(window_, deviceContext_);
}

}  // namespace VL
