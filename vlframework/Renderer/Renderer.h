// The one abstract drawing surface of the framework. A window owns one renderer, made by Create from the
// "RendererType" setting: 0 OpenGL, 1 GDI+, 2 Direct3D 9 (inert).
//
// The base class keeps the render state every back end shares: the origin (the translation of drawing
// coordinates against the device), the clip rectangle, the viewport, an opacity that callers carry along,
// the current stencil with its active flag, and a stack of saved states. Pushes save the state and move
// into a rectangle; every push is matched by one PopState. Back ends override SetClipRect and Translate
// (calling the base first) to follow the state on the device; the stack operations are the base's in
// every renderer, so all back ends see the same sequence of SetClipRect, Translate and SetStencil calls.
//
// Coordinates are pixels, x to the right and y downwards, relative to the origin. Neither BeginDraw nor
// EndDraw resets the state: a frame pops every state it pushed.
//
// Threads: the UI thread only; nothing here is locked.
#pragma once

#include <windows.h>

#include <vector>

#include "Renderer/MeasurementRenderer.h"
#include "Renderer/RenderContextInfo.h"
#include "Renderer/RenderState.h"
#include "Renderer/Stencil.h"
#include "Utilities/Color.h"
#include "Utilities/PointT.h"
#include "Utilities/RectT.h"

namespace VL {

class LBitmap;
template <class T>
class PolylineT;
template <class T>
class ColorRectListT;

class LRenderer : public LMeasurementRenderer {
 public:
  enum Type { kOpenGL = 0, kGDIPlus = 1, kDirect3D9 = 2 };
  enum ResizeType { kStretch = 0, kTile = 1, kCenter = 2 };

  // The renderer of that type for the window; the client rectangle is not used. Any other type throws
  // the domain error "Domain Error : VL::LRenderer::Create : Renderer\Renderer : Line 62". Defined with
  // the back ends (RendererFactory.cpp, library vlframework_renderer_factory).
  static RCPtr<LRenderer> Create(int type, const RectT<LONG>& clientRect, HWND window);

  // Makes this back end's context for the window into out; 0 or a negative code.
  virtual int InitRenderContextInfo(const RectT<LONG>& clientRect, HWND window, RCPtr<LRenderContextInfo>& out) = 0;
  virtual int GetRendererType() const = 0;
  // Stores the viewport; 0.
  virtual int SetViewport(const RectT<LONG>& viewport);
  // Replaces the current stencil (null allowed); the active flag stays as it is; 0.
  virtual int SetStencil(const ConstRCPtr<LStencil>& stencil);
  // Start and finish a frame into the context's window; the base does nothing and returns 0.
  virtual int BeginDraw(const ConstRCPtr<LRenderContextInfo>& context);
  virtual int EndDraw(const ConstRCPtr<LRenderContextInfo>& context);

  // One line of text with the top-left corner of its line box at position.
  virtual void DrawText(const StringT<WCHAR, char>& text, const ConstRCPtr<LFont>& font, const PointT<LONG>& position,
                        const Color& color) = 0;
  virtual void DrawRect(const RectT<LONG>& rect, const Color& color, float lineWidth) = 0;
  virtual void FillRect(const RectT<LONG>& rect, const Color& color) = 0;
  // FillRect with the fill colour when its alpha is above 0, then DrawRect with the border when the
  // border's alpha is above 0.
  virtual void DrawFilledRect(const RectT<LONG>& rect, const Color& fill, const Color& border, float borderWidth);
  // Every rectangle, scaled by the list's scales, in its own colour, at offset. The cache flag lets a
  // caching renderer keep what it builds for the list.
  virtual void DrawColorRectList(const ColorRectListT<float>& list, const PointT<double>& offset, bool cache) = 0;
  virtual void DrawLine(const PointT<float>& from, const PointT<float>& to, const Color& color, float lineWidth) = 0;
  // The polyline operations draw point p at origin + offset + (p.x * scale.x, p.y * scale.y); the scale
  // never applies to the line width. With cache false a caching renderer drops what it kept for the
  // polyline after drawing.
  // A separate line for each pair of points (0-1, 2-3, ...).
  virtual void DrawLineSegments(const PolylineT<float>& polyline, const Color& color, const PointT<float>& offset,
                                const PointT<float>& scale, bool cache) = 0;
  // One open line through the points in order.
  virtual void DrawPolyline(const PolylineT<float>& polyline, const Color& color, const PointT<float>& offset,
                            const PointT<float>& scale, bool cache) = 0;
  // The outline through the points (whether it closes is the back end's).
  virtual void DrawPolygon(const PolylineT<float>& polyline, const Color& color, const PointT<float>& offset,
                           const PointT<float>& scale, bool cache) = 0;
  virtual void FillPolygon(const PolylineT<float>& polyline, const Color& color, const PointT<float>& offset,
                           const PointT<float>& scale, bool cache) = 0;
  // The bitmap's source rectangle into destination, by ResizeType; a plain copy when the sizes agree.
  virtual void DrawBitmap(const ConstRCPtr<LBitmap>& bitmap, const RectT<LONG>& destination, int resizeType) = 0;

  // With a saved state: pushes the state, translates by delta rounded and moves the stored clip against
  // it, so the clip keeps its device area. Without one: nothing.
  virtual void PushTranslation(const PointT<double>& delta);
  // Pushes the state, clips to clip (relative: intersected with frame and the current clip; snapped to
  // whole pixels; in the coordinates before the call) and moves the origin to the frame's corner (relative:
  // by the frame's position; else to it). A stencil given is installed; one given while another is active
  // is replaced by a new stencil of its size.
  virtual void PushClipAndTranslation(const RectT<double>& frame, const RectT<double>& clip,
                                      const ConstRCPtr<LStencil>& stencil, bool relative);
  virtual void PushState();
  // Brings back the last saved state; nothing on an empty stack.
  virtual void PopState();
  // Stores clip (unrounded) as the current clip.
  virtual void SetClipRect(const RectT<double>& clip);
  // Adds delta (unrounded) to the origin.
  virtual void Translate(const PointT<double>& delta);

  const PointT<double>& GetOrigin() const { return origin_; }
  const RectT<double>& GetClipRect() const { return clip_; }
  const RectT<LONG>& GetViewport() const { return viewport_; }
  float GetOpacity() const { return opacity_; }
  void SetOpacity(float opacity) { opacity_ = opacity; }
  bool IsStencilActive() const { return stencilActive_; }
  void SetStencilActive(bool active) { stencilActive_ = active; }
  const ConstRCPtr<LStencil>& GetStencil() const { return stencil_; }
  size_t GetStateCount() const { return states_.size(); }

  // The clip before any push: +-1e15 (in single precision) on both axes.
  static const RectT<double> kUnboundedClip;

 protected:
  LRenderer();
  ~LRenderer() override;

  // The origin moved by delta without Translate, for back ends that draw at an offset for one call.
  void ShiftOrigin(const PointT<double>& delta) {
    origin_.x += delta.x;
    origin_.y += delta.y;
  }

 private:
  PointT<double> origin_;
  RectT<double> clip_;
  RectT<LONG> viewport_;
  float opacity_ = 1.0f;
  bool stencilActive_ = false;
  ConstRCPtr<LStencil> stencil_;
  // Used as a stack; a vector keeps its storage, so steady painting allocates nothing for it.
  std::vector<RenderState> states_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LRenderer);
