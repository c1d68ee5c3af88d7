// The context of the inert Direct3D 9 renderer: nothing beyond the base context.
#pragma once

#include "Renderer/RenderContextInfo.h"

namespace VL {

class LD3D9RenderContextInfo : public LRenderContextInfo {
 public:
  static RCPtr<LD3D9RenderContextInfo> Create(const RectT<LONG>& windowRect, HWND window) {
    return RCPtr<LD3D9RenderContextInfo>(new LD3D9RenderContextInfo(windowRect, window));
  }

 protected:
  using LRenderContextInfo::LRenderContextInfo;
  ~LD3D9RenderContextInfo() override = default;
};

}  // namespace VL

VL_CLASS_NAME(VL::LD3D9RenderContextInfo);
