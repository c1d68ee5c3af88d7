// Renderer type 0: the drawing surface on the fixed-function OpenGL pipeline, WGL and GLU. One renderer
// holds one WGL context, made current on a window's device context only between BeginDraw and EndDraw;
// every window gets its own render context whose device context carries the renderer's pixel format.
// Coordinates are the client area's: origin top left, y downwards, one unit per pixel.
//
// Cacheable polylines, polygons and colour-rectangle lists are compiled into display lists and replayed
// until their dirty flag is set; bitmaps become textures holding their root image; text is drawn from the
// glyph processor's atlases, an underlined font's underline filled under the text's advance where the
// face puts it, as GDI+ does. Bitmaps, fills and glyphs go to the frame's quad batch (GLQuadBatch.h),
// which sends them to GL in a few draws and keeps the frame's translation itself; lines, polygons and
// colour-rectangle lists draw straight through GL, the batch drawn first and the translation put on the
// model-view matrix for them. Clipping is the scissor box, to which the batch cuts its quads itself (a
// tiled bitmap gives it only the tiles that can show there, however far its destination reaches). A
// swap presents only the frame's invalid region where the driver takes swap hints, as the GDI+ renderer
// does. Every 7200 frames the caches release what was not used since the previous purge.
//
// Set-up failures show a warning box from the framework string table and throw; GL errors are drained
// and dropped. A wglMakeCurrent that fails at the start of a frame shows its box once per renderer: the
// frames come at timer rate and would otherwise stack up boxes.
//
// Threads: the UI thread only; nothing here is locked.
#pragma once

#include <gl/GL.h>

#include "Renderer/ColorRectListT.h"
#include "Renderer/FontRenderer/FontRenderer.h"
#include "Renderer/OpenGL/GLDisplayList.h"
#include "Renderer/OpenGL/GLQuadBatch.h"
#include "Renderer/OpenGL/GLRenderContextInfo.h"
#include "Renderer/OpenGL/GLTexture.h"
#include "Renderer/PolylineT.h"
#include "Renderer/PurgableObjectCache.h"
#include "Renderer/Renderer.h"
#include "Utilities/Graphics/Bitmap.h"
#include "Utilities/Storage/GetBits.h"

namespace VL {

class LGLRenderer : public LRenderer {
 public:
  using PolylineCache = PurgableObjectCache<LGLDisplayList, PolylineT<float>, int, &PolylineT<float>::GetHandle, 8,
                                            &GetBits<8, 4, int>>;
  using ColorRectCache = PurgableObjectCache<LGLDisplayList, ColorRectListT<float>, int,
                                             &ColorRectListT<float>::GetHandle, 8, &GetBits<8, 4, int>>;
  using TextureCache =
      PurgableObjectCache<LGLTexture, ConstRCPtr<LBitmap>, int32_t, &LBitmap::GetHandle, 8, &GetBits<8, 4, int32_t>>;

  static constexpr uint32_t kPurgeFrames = 7200;

  // Chooses the pixel format for the window and creates the WGL context; throws on failure.
  static RCPtr<LGLRenderer> Create(const RCPtr<LFontRenderer>& fontRenderer, HWND window);

  int GetFontMetrics(const ConstRCPtr<LFont>& font, int& height, int& ascent, int& descent) const override;
  RectT<float> MeasureText(const StringT<WCHAR, char>& text, const ConstRCPtr<LFont>& font) const override;
  int InitRenderContextInfo(const RectT<LONG>& clientRect, HWND window, RCPtr<LRenderContextInfo>& out) override;
  int GetRendererType() const override { return kOpenGL; }
  int SetViewport(const RectT<LONG>& viewport) override;
  // E_INVALIDARG for a context that is not this back end's.
  int BeginDraw(const ConstRCPtr<LRenderContextInfo>& context) override;
  int EndDraw(const ConstRCPtr<LRenderContextInfo>& context) override;

  void DrawText(const StringT<WCHAR, char>& text, const ConstRCPtr<LFont>& font, const PointT<LONG>& position,
                const Color& color) override;
  void DrawRect(const RectT<LONG>& rect, const Color& color, float lineWidth) override;
  void FillRect(const RectT<LONG>& rect, const Color& color) override;
  void DrawColorRectList(const ColorRectListT<float>& list, const PointT<double>& offset, bool cache) override;
  void DrawLine(const PointT<float>& from, const PointT<float>& to, const Color& color, float lineWidth) override;
  void DrawLineSegments(const PolylineT<float>& polyline, const Color& color, const PointT<float>& offset,
                        const PointT<float>& scale, bool cache) override;
  void DrawPolyline(const PolylineT<float>& polyline, const Color& color, const PointT<float>& offset,
                    const PointT<float>& scale, bool cache) override;
  // The outline through the points; it is not closed.
  void DrawPolygon(const PolylineT<float>& polyline, const Color& color, const PointT<float>& offset,
                   const PointT<float>& scale, bool cache) override;
  void FillPolygon(const PolylineT<float>& polyline, const Color& color, const PointT<float>& offset,
                   const PointT<float>& scale, bool cache) override;
  // A null bitmap throws E_INVALIDARG; an unknown resize type a logic error (unless the sizes agree).
  void DrawBitmap(const ConstRCPtr<LBitmap>& bitmap, const RectT<LONG>& destination, int resizeType) override;
  void SetClipRect(const RectT<double>& clip) override;
  void Translate(const PointT<double>& delta) override;

  // For tests and diagnostics.
  uint32_t GetFrameCount() const { return frameCount_; }
  uint32_t GetLastPurgeFrame() const { return lastPurgeFrame_; }
  bool IsDoubleBuffered() const { return doubleBuffered_; }
  bool IsSwapCopy() const { return swapCopy_; }
  int GetPixelFormatIndex() const { return pixelFormat_; }
  const PIXELFORMATDESCRIPTOR& GetPixelFormatDescriptor() const { return pixelFormatDescriptor_; }
  HGLRC GetGLContext() const { return glContext_; }
  const PolylineCache& GetFillPolygonLists() const { return fillPolygonLists_; }
  const PolylineCache& GetDrawPolygonLists() const { return drawPolygonLists_; }
  const PolylineCache& GetLineSegmentLists() const { return lineSegmentLists_; }
  const PolylineCache& GetPolylineLists() const { return polylineLists_; }
  const ColorRectCache& GetColorRectLists() const { return colorRectLists_; }
  const TextureCache& GetTextures() const { return textures_; }
  const CGLQuadBatch& GetBatch() const { return batch_; }

 protected:
  LGLRenderer(const RCPtr<LFontRenderer>& fontRenderer, HWND window);
  ~LGLRenderer() override;

 private:
  enum class PolyKind { kSegments, kPolyline, kOutline, kFill };

  void ChoosePixelFormatFor(HWND window);
  // The extension's format in place of the first one, when it is better (step of the construction).
  void UseExtensionFormat(HDC probe, HDC target);
  bool IsWGLExtensionSupported(HDC dc, const char* name);
  // False when the context could not be made current (reported once per renderer).
  bool MakeContextCurrent(HDC dc, HGLRC context);
  // The region's rectangles as the next swap's hints (none for an empty region: the whole buffer goes).
  void AddSwapHints(const RectList& region);
  // The whole viewport from one colour buffer to another (`what`: GL_COLOR), GL's state kept.
  void CopyGLBuffer(GLenum readBuffer, GLenum drawBuffer, GLenum what);
  void PurgeCaches();
  void ShowPlainError(const WCHAR* identifier) const;
  void ShowSystemError(const WCHAR* identifier) const;
  // Draws the batch's pending quads and pushes GL's model-view with the frame's translation on it, for
  // what draws straight through GL; EndDirect pops it.
  void BeginDirect();
  static void EndDirect();
  // A fill straight through GL under the current model-view (a display list records it).
  static void FillRectDirect(const RectT<LONG>& rect, const Color& color);
  void DrawPoly(PolyKind kind, const PolylineT<float>& polyline, const Color& color, const PointT<float>& offset,
                const PointT<float>& scale, bool cache);
  void IssuePoly(PolyKind kind, const PolylineT<float>& polyline);
  // The underline of the text just run, from the line's top-left corner at the origin.
  void DrawUnderline(const ConstRCPtr<LFont>& font, const Color& color);
  // A new list in the cache's slot, begun compiling (null when it could not be begun); and its end, after
  // which it is called.
  static ConstRCPtr<LGLDisplayList> StartList(ConstRCPtr<LGLDisplayList>& slot);
  static void EndList(const ConstRCPtr<LGLDisplayList>& compiling);

  RCPtr<LFontRenderer> fontRenderer_;
  bool doubleBuffered_ = true;
  bool swapCopy_ = true;
  int texEnvMode_ = GL_MODULATE;
  uint32_t frameCount_ = 0;
  uint32_t lastPurgeFrame_ = 0;
  PolylineCache fillPolygonLists_{256};
  PolylineCache drawPolygonLists_{256};
  PolylineCache lineSegmentLists_{256};
  PolylineCache polylineLists_{256};
  ColorRectCache colorRectLists_{256};
  TextureCache textures_{64};
  CGLQuadBatch batch_;
  ConstRCPtr<LGLRenderContextInfo> currentContext_;
  HGLRC glContext_ = nullptr;
  PIXELFORMATDESCRIPTOR pixelFormatDescriptor_{};
  int pixelFormat_ = 0;
  StringT<WCHAR, char> caption_;
  StringT<WCHAR, char> updateDriver_;
  bool makeCurrentReported_ = false;
  PFNGLADDSWAPHINTRECTWINPROC addSwapHintRect_ = nullptr;  // null where the driver offers no swap hints
};

// A message text from a string table with its placeholders filled: "%d" by the code and "%s" by the text,
// every other character as it stands (a stray "%" included), at most `limit` - 1 characters.
StringT<WCHAR, char> FillMessagePlaceholders(const StringT<WCHAR, char>& format, DWORD code, const WCHAR* text,
                                             size_t limit);

}  // namespace VL

VL_CLASS_NAME(VL::LGLRenderer);
