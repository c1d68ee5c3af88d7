// What a renderer needs to draw into one window: the window's client rectangle when the context was made,
// its handle, the region to repaint in the next frame (the window refills it before each frame) and the
// window's device context. The context takes the device context from the window when it is made and gives
// it back when it is destroyed. Each back end derives its own context from this one.
//
// Threads: the UI thread only.
#pragma once

#include <windows.h>

#include "ObjectBase/RCPtr.h"
#include "Utilities/RectList.h"
#include "Utilities/RectT.h"

namespace VL {

class LRenderContextInfo : public LRefCountedObject {
 public:
  static RCPtr<LRenderContextInfo> Create(const RectT<LONG>& windowRect, HWND window);

  const RectT<LONG>& GetWindowRect() const { return windowRect_; }
  // The window's size handler keeps this at (0, 0, client width, client height).
  void SetWindowRect(const RectT<LONG>& rect) { windowRect_ = rect; }
  HWND GetWindow() const { return window_; }
  RectList& GetInvalidRegion() { return invalidRegion_; }
  const RectList& GetInvalidRegion() const { return invalidRegion_; }
  // Null when the window gave none.
  HDC GetDeviceContext() const { return deviceContext_; }

 protected:
  LRenderContextInfo(const RectT<LONG>& windowRect, HWND window);
  ~LRenderContextInfo() override;

 private:
  RectT<LONG> windowRect_;
  HWND window_;
  RectList invalidRegion_;
  HDC deviceContext_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LRenderContextInfo);
