// The GDI+ renderer's context for one window: the back buffer the frames are drawn into (kept between
// frames, so only invalid rectangles need repainting) and, during a frame, the graphics on it.
//
// Threads: the UI thread only.
#pragma once

#include <gdiplus.h>

#include "Renderer/RenderContextInfo.h"

namespace VL {

class LGDIRenderContextInfo : public LRenderContextInfo {
 public:
  static RCPtr<LGDIRenderContextInfo> Create(const RectT<LONG>& windowRect, HWND window);

  // The graphics of the frame; throws "Runtime Error : Null Pointer :  : VL::LGDIRenderContextInfo::
  // GetGraphics : Renderer\Gdi\GDIRenderer : Line 57" when there is none.
  Gdiplus::GpGraphics* GetGraphics() const;
  Gdiplus::GpBitmap* GetBackBuffer() const { return backBuffer_; }

 protected:
  LGDIRenderContextInfo(const RectT<LONG>& windowRect, HWND window) : LRenderContextInfo(windowRect, window) {}
  ~LGDIRenderContextInfo() override;

 private:
  friend class LGDIRenderer;
  void DeleteGraphics();
  void DeleteBackBuffer();

  Gdiplus::GpGraphics* graphics_ = nullptr;
  Gdiplus::GpBitmap* backBuffer_ = nullptr;
};

}  // namespace VL

VL_CLASS_NAME(VL::LGDIRenderContextInfo);
