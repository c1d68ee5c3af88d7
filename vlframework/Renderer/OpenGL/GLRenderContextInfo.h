// The OpenGL renderer's context for one window: the window's device context, which carries the renderer's
// pixel format and on which the renderer's one GL context is made current for each frame.
//
// Threads: the UI thread only.
#pragma once

#include "Renderer/RenderContextInfo.h"

namespace VL {

class LGLRenderContextInfo : public LRenderContextInfo {
 public:
  static RCPtr<LGLRenderContextInfo> Create(const RectT<LONG>& windowRect, HWND window) {
    return RCPtr<LGLRenderContextInfo>(new LGLRenderContextInfo(windowRect, window));
  }

 protected:
  LGLRenderContextInfo(const RectT<LONG>& windowRect, HWND window) : LRenderContextInfo(windowRect, window) {}
  ~LGLRenderContextInfo() override = default;
};

}  // namespace VL

VL_CLASS_NAME(VL::LGLRenderContextInfo);
