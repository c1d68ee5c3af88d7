/*
 * Implements the OpenGL renderer on Windows: at construction it chooses a pixel format, tests it
 * on a throwaway probe window with its own context and, unless that format both double-buffers and
 * swaps by copy, tries an ARB-chosen one. A frame runs from BeginDraw, which makes the renderer's
 * single context current on the window's device context and starts the quad batch, to EndDraw,
 * which drains the batch, presents the frame and releases the context. Bitmaps, fills and glyphs
 * join the batch. Lines, outlines, polygons and colour-rectangle lists flush it first
 * (BeginDirect) and draw straight through GL, optionally recorded into display lists that are
 * cached per polyline or list and purged by age every so many frames.
 */
#include "Renderer/OpenGL/GLRenderer.h"

#include <gl/GLU.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "ControlBase/FrameworkStringsSource.h"
#include "Renderer/Font.h"
#include "Renderer/OpenGL/GLPolygon.h"
#include "Utilities/Exception.h"
#include "Utilities/Rounding.h"
#include "Utilities/Storage/Array.h"

namespace VL {

namespace {

// The function and source names that each throw site reports.
constexpr std::string_view kSource = "Renderer\\OpenGL\\GLRenderer";
constexpr std::string_view kConstructor = "VL::LGLRenderer::LGLRenderer";
constexpr ThrowSite kChooseSite{kConstructor, kSource, 264};
constexpr ThrowSite kProbeSite{kConstructor, kSource, 276};
constexpr ThrowSite kProbeFormatSite{kConstructor, kSource, 287};
constexpr ThrowSite kProbeContextSite{kConstructor, kSource, 297};
constexpr ThrowSite kExtensionFormatSite{kConstructor, kSource, 372};
constexpr ThrowSite kContextInfoSite{"VL::LGLRenderer::InitRenderContextInfo", kSource, 461};
constexpr ThrowSite kNullBitmapSite{"VL::LGLRenderer::DrawBitmap", kSource, 1401};
constexpr ThrowSite kResizeTypeSite{"VL::LGLRenderer::DrawBitmap", kSource, 1453};

// Of the tiles of `step` pixels laid from `from` on while they start before `to`, those that may reach into
// [low, high): where the first of them starts, and the bound their starts stay below. The span is widened
// by what the quads' floats may round their corners by once the batch's translation `offset` is added, so
// no tile the batch would keep is left out.
struct TileSpan {
  int64_t first, end;
};
// Example: from 0, to 1000, step 100, low 250, high 420, offset 0 gives a slack of about 1.0004,
// so low becomes about 249.0 and high about 421.0. Then skipped = floor(2.49) - 1 = 1, first = 100
// and end = ceil(421.0004) = 422, so the tiles starting at 100, 200, 300 and 400 are walked.
TileSpan TilesShown(int64_t from, int64_t to, int64_t step, double low, double high, double offset) {
  const double slack = 1 + (std::abs(low) + std::abs(high) + std::abs(offset) + double(step)) * 0x1p-21;
  low -= slack;
  high += slack;
  // When the widened span misses [from, to), the span returned starts and ends at from, so no tile
  // is walked; the negated test also yields that span for a NaN bound.
  if (!(low < double(to) && high > double(from))) return {from, from};
  // One step early, in case the division rounded up.
  const double skipped = std::floor((low - double(from)) / double(step)) - 1;
  // A zero or negative skip count leaves the first tile at from, so the walk never starts before
  // the destination.
  const int64_t first = skipped > 0 ? from + int64_t(skipped) * step : from;
  // No tile starting at or after ceil(high) can reach into the span; when high passes to, the
  // destination's own end bounds the starts instead.
  return {first, high < double(to) ? int64_t(std::ceil(high)) : to};
}

// The characters of a system error box, terminator included.
constexpr size_t kSystemMessageLimit = 180;
// Room for the formats wglChoosePixelFormatARB may report; only the first of them is used.
constexpr UINT kMaxExtensionFormats = 64;

// Known to flag a format as generic although it is the driver's accelerated one.
constexpr DWORD kMisflaggedFormatFlags = 0x8465;
constexpr int kMisflaggedFormatIndex = 14;

// Asks for an RGBA window format with 32 colour bits that supports GL and swaps by copy,
// double-buffered only when asked.
PIXELFORMATDESCRIPTOR RequestedFormat(bool doubleBuffered) {
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof(PIXELFORMATDESCRIPTOR);
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_SWAP_COPY | (doubleBuffered ? PFD_DOUBLEBUFFER : 0);
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 32;
  return pfd;
}

// A descriptor with only its size and version set.
PIXELFORMATDESCRIPTOR BareFormat() {
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof(PIXELFORMATDESCRIPTOR);
  pfd.nVersion = 1;
  return pfd;
}

// Zero-terminated attribute and value pairs for wglChoosePixelFormatARB: a window format, RGBA,
// double-buffered, swapping by copy.
constexpr int kExtensionAttributes[] = {
    WGL_DRAW_TO_WINDOW_ARB, 1,                             //
    WGL_PIXEL_TYPE_ARB,     WGL_TYPE_RGBA_ARB,             //
    WGL_DOUBLE_BUFFER_ARB,  1,                             //
    WGL_SWAP_METHOD_ARB,    WGL_SWAP_COPY_ARB,             //
    0,                      0,
};

// Casts what wglGetProcAddress returned to the entry point's own function type; a null result
// stays null.
template <typename F>
F ProcAs(PROC proc) {
  return reinterpret_cast<F>(proc);
}

// Blends each source over what is drawn by its alpha, the state the direct draws set before
// drawing.
void BlendingOn() {
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// Sets GL's current colour from all four channels.
void ColorOf(const Color& color) { glColor4f(color.r, color.g, color.b, color.a); }

// The integer rectangle as doubles on whole pixels.
RectT<double> PixelRect(const RectT<LONG>& rect) {
  RectT<double> r = rect.ToDouble();
  r.NormalizeToPixels();
  return r;
}

// Undoes what the construction made when a later step throws.
struct ProbeWindow {
  HWND window = nullptr;
  HDC dc = nullptr;
  // The DC is released before the window it belongs to is destroyed.
  ~ProbeWindow() {
    if (dc != nullptr) ReleaseDC(window, dc);
    if (window != nullptr) DestroyWindow(window);
  }
};

struct WindowDC {
  HWND window;
  HDC dc;
  // Holds the window's DC for one scope and releases it on every exit, a throw included.
  explicit WindowDC(HWND w) : window(w), dc(GetDC(w)) {}
  ~WindowDC() {
    if (dc != nullptr) ReleaseDC(window, dc);
  }
  WindowDC(const WindowDC&) = delete;
  WindowDC& operator=(const WindowDC&) = delete;
};

}  // namespace

// Replaces each "%d" with the code as a signed 32-bit decimal and each "%s" with the text (nothing
// when null), and copies every other character as it is. For example, "Error %d: %s" with code 5
// and text "Access is denied." becomes "Error 5: Access is denied.".
StringT<WCHAR, char> FillMessagePlaceholders(const StringT<WCHAR, char>& format, DWORD code, const WCHAR* text,
                                             size_t limit) {
  std::u16string out;
  const std::u16string codeText = [&] {
    std::string digits = std::to_string(static_cast<int32_t>(code));
    return std::u16string(digits.begin(), digits.end());
  }();
  const WCHAR* f = format.GetText();
  for (size_t i = 0; f[i] != 0; ++i) {
    if (f[i] == u'%' && f[i + 1] == u'd') {
      out += codeText;
      ++i;
    } else if (f[i] == u'%' && f[i + 1] == u's') {
      out += text != nullptr ? text : u"";
      ++i;
    } else {
      out += f[i];
    }
  }
  // A limit of 180 keeps at most 179 characters, leaving room for the terminator; a limit of 0
  // keeps everything.
  if (limit > 0 && out.size() > limit - 1) out.resize(limit - 1);
  return StringT<WCHAR, char>(out.c_str());
}

RCPtr<LGLRenderer> LGLRenderer::Create(const RCPtr<LFontRenderer>& fontRenderer, HWND window) {
  return RCPtr<LGLRenderer>(new LGLRenderer(fontRenderer, window));
}

// The caption and driver hint are read first, because any error box shown while the pixel format
// is chosen uses them.
LGLRenderer::LGLRenderer(const RCPtr<LFontRenderer>& fontRenderer, HWND window) : fontRenderer_(fontRenderer) {
  RCPtr<LStringTable> strings = GetFrameworkStrings();
  strings->GetString(u"GL_ERROR_CAPTION", caption_);
  strings->GetString(u"GL_ERROR_UPDATE_DRIVER", updateDriver_);
  ChoosePixelFormatFor(window);
  texEnvMode_ = GL_MODULATE;
}

// Asks Windows for the format closest to the request on the target window's DC, then proves that
// format on a probe window by setting it and making a context there. This fills in pixelFormat_,
// pixelFormatDescriptor_, doubleBuffered_, swapCopy_, glContext_ and addSwapHintRect_. Every
// failure up to the context shows an error box and throws.
void LGLRenderer::ChoosePixelFormatFor(HWND window) {
  WindowDC target(window);
  PIXELFORMATDESCRIPTOR requested = RequestedFormat(doubleBuffered_);
  pixelFormat_ = ChoosePixelFormat(target.dc, &requested);
  if (pixelFormat_ == 0) {
    ShowPlainError(u"GL_ERROR_MESSAGE_CHOOSE_PIXEL_FORMAT");
    Throw<std::runtime_error>(kChooseSite);
  }
  ProbeWindow probe;
  // A 1 x 1 popup used only to carry the format and make the first context; ProbeWindow releases
  // its DC and destroys it when this call ends, however it ends.
  probe.window = CreateWindowExW(0, u"STATIC", u"", WS_POPUPWINDOW, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  if (probe.window == nullptr) Throw<std::runtime_error>(kProbeSite);
  probe.dc = GetDC(probe.window);
  if (!SetPixelFormat(probe.dc, pixelFormat_, &requested)) {
    ShowPlainError(u"GL_ERROR_MESSAGE_SET_PIXEL_FORMAT");
    Throw<std::runtime_error>(kProbeFormatSite);
  }
  glContext_ = wglCreateContext(probe.dc);
  if (glContext_ == nullptr) {
    ShowPlainError(u"GL_ERROR_MESSAGE_CREATE_CONTEXT");
    Throw<std::runtime_error>(kProbeContextSite);
  }
  // The flags are those of the format actually set, which may differ from what was requested.
  DescribePixelFormat(probe.dc, pixelFormat_, sizeof(pixelFormatDescriptor_), &pixelFormatDescriptor_);
  const DWORD flags = pixelFormatDescriptor_.dwFlags;
  doubleBuffered_ = (flags & PFD_DOUBLEBUFFER) != 0;
  // Example: a format flagged PFD_SWAP_COPY and PFD_SUPPORT_COMPOSITION does not count as swapping
  // by copy, so an ARB format is tried next.
  swapCopy_ = (flags & PFD_SWAP_COPY) && !(flags & PFD_SUPPORT_COMPOSITION);
  wglMakeCurrent(probe.dc, glContext_);
  try {
    // wglGetProcAddress and wglGetExtensionsStringARB need a current context, which is why the
    // probe's context is made current first.
    if (!(doubleBuffered_ && swapCopy_)) UseExtensionFormat(probe.dc, target.dc);
  } catch (...) {
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(glContext_);
    glContext_ = nullptr;
    throw;
  }
  // A swap then copies only what the frame's region names to the window (GL_WIN_swap_hint), as the GDI+
  // renderer presents only its invalid rectangles; without it every swap copies the whole back buffer.
  if (wglGetCurrentContext() == glContext_)
    addSwapHintRect_ = ProcAs<PFNGLADDSWAPHINTRECTWINPROC>(wglGetProcAddress("glAddSwapHintRectWIN"));
  // The constructor leaves no context current; each frame makes it current in BeginDraw.
  wglMakeCurrent(nullptr, nullptr);
}

// Returns without changing anything (keeping the probe's format and context) when the extension,
// its entry point or a matching format is missing, when the first match is generic, or when no
// context can be made on the target. It throws only when the target refuses the format.
void LGLRenderer::UseExtensionFormat(HDC probe, HDC target) {
  if (!IsWGLExtensionSupported(probe, "WGL_ARB_pixel_format")) return;
  auto choose = ProcAs<PFNWGLCHOOSEPIXELFORMATARBPROC>(wglGetProcAddress("wglChoosePixelFormatARB"));
  if (choose == nullptr) return;
  int formats[kMaxExtensionFormats] = {};
  UINT count = 0;
  // A failed call and an empty match list are treated alike.
  if (!choose(target, kExtensionAttributes, nullptr, kMaxExtensionFormats, formats, &count) || count == 0) return;
  const int format = formats[0];
  PIXELFORMATDESCRIPTOR described{};
  DescribePixelFormat(target, format, sizeof(described), &described);
  // Only a format with exactly these flags at exactly this index has its generic flag cleared, so
  // the test below keeps it.
  if (described.dwFlags == kMisflaggedFormatFlags && format == kMisflaggedFormatIndex)
    described.dwFlags = kMisflaggedFormatFlags & ~DWORD(PFD_GENERIC_FORMAT);
  // A generic format is not taken in place of the one the probe already holds.
  if (described.dwFlags & PFD_GENERIC_FORMAT) return;
  if (!SetPixelFormat(target, format, &described)) {
    ShowPlainError(u"GL_ERROR_MESSAGE_SET_PIXEL_FORMAT");
    Throw<std::runtime_error>(kExtensionFormatSite);
  }
  // A context is made on the target itself; if that fails, the target keeps the new format while
  // the probe's context stays in use.
  HGLRC context = wglCreateContext(target);
  if (context == nullptr) return;
  // The old context is released before it is deleted, since it is current here.
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(glContext_);
  glContext_ = context;
  pixelFormatDescriptor_ = described;
  pixelFormat_ = format;
  doubleBuffered_ = (described.dwFlags & PFD_DOUBLEBUFFER) != 0;
  swapCopy_ = (described.dwFlags & PFD_SWAP_COPY) != 0;
}

// Releases whatever context is current on this thread before deleting the renderer's own, and
// forgets the window it last drew into.
LGLRenderer::~LGLRenderer() {
  wglMakeCurrent(nullptr, nullptr);
  if (glContext_ != nullptr) wglDeleteContext(glContext_);
  glContext_ = nullptr;
  currentContext_ = nullptr;
}

// Rejects an empty name, or one with a space, since such a name could match across two entries of
// the space-separated list.
bool LGLRenderer::IsWGLExtensionSupported(HDC dc, const char* name) {
  if (name == nullptr || *name == 0 || std::strchr(name, ' ') != nullptr) return false;
  auto extensions = ProcAs<PFNWGLGETEXTENSIONSSTRINGARBPROC>(wglGetProcAddress("wglGetExtensionsStringARB"));
  if (extensions == nullptr) {
    ShowSystemError(u"GL_ERROR_MESSAGE_GET_PROC_ADDRESS");
    return false;
  }
  const char* list = extensions(dc);
  if (list == nullptr) return false;
  const size_t length = std::strlen(name);
  // A match counts only as a whole entry: looking for "WGL_ARB_pixel_format" in
  // "WGL_ARB_pixel_format_float WGL_ARB_pixel_format" fails at the first hit (followed by '_') and
  // succeeds at the second; the search goes on from one character after each hit.
  for (const char* at = std::strstr(list, name); at != nullptr; at = std::strstr(at + 1, name)) {
    const bool starts = at == list || at[-1] == ' ';
    const bool ends = at[length] == ' ' || at[length] == 0;
    if (starts && ends) return true;
  }
  return false;
}

// Shows the named framework string with the driver hint appended, in a warning box owned by no
// window.
void LGLRenderer::ShowPlainError(const WCHAR* identifier) const {
  StringT<WCHAR, char> text;
  GetFrameworkStrings()->GetString(identifier, text);
  text += updateDriver_;
  MessageBoxW(nullptr, text.GetText(), caption_.GetText(), MB_ICONWARNING);
}

// GetLastError is read first, before the string lookups and FormatMessageW can change it.
void LGLRenderer::ShowSystemError(const WCHAR* identifier) const {
  const DWORD code = GetLastError();
  WCHAR* systemText = nullptr;
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, code, LANG_USER_DEFAULT,
                 reinterpret_cast<LPWSTR>(&systemText), 0, nullptr);
  StringT<WCHAR, char> format;
  GetFrameworkStrings()->GetString(identifier, format);
  format += updateDriver_;
  // The stored text is a format only for its two known placeholders: printing it as a printf format would
  // read arguments that are not there for any other "%" a translation brings.
  StringT<WCHAR, char> text = FillMessagePlaceholders(format, code, systemText, kSystemMessageLimit);
  MessageBoxW(nullptr, text.GetText(), caption_.GetText(), MB_OK);
  // FormatMessageW allocated the system text with LocalAlloc; it stays null when the code has no
  // message.
  if (systemText != nullptr) LocalFree(systemText);
}

// Only the first failure in this renderer's life shows a box; later ones just return false, so a
// failing context does not raise a box every frame.
bool LGLRenderer::MakeContextCurrent(HDC dc, HGLRC context) {
  if (wglMakeCurrent(dc, context)) return true;
  if (!makeCurrentReported_) {
    makeCurrentReported_ = true;
    ShowSystemError(u"GL_ERROR_MESSAGE_MAKE_CONTEXT_CURRENT");
  }
  return false;
}

// Gives the window the renderer's pixel format and sets the fixed GL state on it, with the
// renderer's context made current there for the duration; whatever context and DC were current
// before are current again afterwards.
int LGLRenderer::InitRenderContextInfo(const RectT<LONG>& clientRect, HWND window, RCPtr<LRenderContextInfo>& out) {
  RCPtr<LGLRenderContextInfo> context = LGLRenderContextInfo::Create(clientRect, window);
  out = context;
  PIXELFORMATDESCRIPTOR bare = BareFormat();
  // A failure shows a box and throws after out has already been set.
  if (!SetPixelFormat(context->GetDeviceContext(), pixelFormat_, &bare)) {
    ShowPlainError(u"GL_ERROR_MESSAGE_SET_PIXEL_FORMAT");
    Throw<std::runtime_error>(kContextInfoSite);
  }
  // In a frame, what it batched so far belongs to the window it was drawing into.
  if (CGLQuadBatch::Current() == &batch_) batch_.Flush();
  // Both are saved, so a call made in the middle of another window's frame puts that frame's
  // context back.
  HGLRC previousContext = wglGetCurrentContext();
  HDC previousDC = wglGetCurrentDC();
  wglMakeCurrent(context->GetDeviceContext(), glContext_);
  glClearColor(0, 0, 0, 0);
  glColor4f(1, 1, 1, 1);
  glDisable(GL_LIGHTING);
  glDisable(GL_DITHER);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glShadeModel(GL_SMOOTH);
  glEnable(GL_TEXTURE_2D);
  BlendingOn();
  glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
  glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glEnable(GL_ALPHA_TEST);
  // Fragments at or below this alpha are discarded before blending.
  glAlphaFunc(GL_GREATER, 0.003921569f);
  glDisable(GL_POLYGON_SMOOTH);
  glEnable(GL_POINT_SMOOTH);
  glEnable(GL_LINE_SMOOTH);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  wglMakeCurrent(previousDC, previousContext);
  return 0;
}

// The box GL keeps is read back, so the projection spans the viewport GL really holds.
int LGLRenderer::SetViewport(const RectT<LONG>& viewport) {
  LRenderer::SetViewport(viewport);
  glViewport(viewport.x, viewport.y, viewport.width, viewport.height);
  GLint v[4] = {};
  glGetIntegerv(GL_VIEWPORT, v);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // The bottom and top are swapped so that y runs downwards from the top-left corner, as the
  // layout's coordinates do.
  gluOrtho2D(0, v[2], v[3], 0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  return 0;
}

// Returns E_INVALIDARG for a context that is not the GL renderer's own; otherwise every frame is
// begun, even when the context cannot be made current.
int LGLRenderer::BeginDraw(const ConstRCPtr<LRenderContextInfo>& context) {
  const auto* glContext = dynamic_cast<const LGLRenderContextInfo*>(context.Get());
  if (glContext == nullptr) return E_INVALIDARG;
  if (glContext != currentContext_.Get()) {
    currentContext_ = ConstRCPtr<LGLRenderContextInfo>(const_cast<LGLRenderContextInfo*>(glContext));
    // A new window clears the recorded viewport, so its own rectangle differs and reaches GL
    // below.
    LRenderer::SetViewport({0, 0, 0, 0});
  }
  // Without the context the viewport and projection would be recorded but never reach GL, and every later
  // frame would draw through a stale projection: the next frame that gets the context sets them.
  if (!MakeContextCurrent(glContext->GetDeviceContext(), glContext_))
    LRenderer::SetViewport({0, 0, 0, 0});
  else if (glContext->GetWindowRect() != GetViewport())
    SetViewport(glContext->GetWindowRect());
  // The base model-view matrix is pushed so that EndDraw can pop it; the batch reads the scissor
  // box and viewport from GL as it begins.
  glEnable(GL_SCISSOR_TEST);
  glPushMatrix();
  batch_.Begin();
  return 0;
}

// The batch is drained before the matrix is popped, so its quads draw under the frame's base
// matrix. GL errors are drained both before and after presenting.
int LGLRenderer::EndDraw(const ConstRCPtr<LRenderContextInfo>& context) {
  batch_.End();
  DrainGLErrors();
  glPopMatrix();
  glDisable(GL_SCISSOR_TEST);
  HDC dc = context ? context->GetDeviceContext() : nullptr;
  // Single-buffered frames are only flushed. Frames that swap by copy send their invalid region as
  // hints and swap. Any other double-buffered frame copies its back buffer to the front.
  if (!doubleBuffered_) {
    glFlush();
  } else if (swapCopy_) {
    if (context) AddSwapHints(context->GetInvalidRegion());
    wglSwapLayerBuffers(dc, WGL_SWAP_MAIN_PLANE);
  } else {
    glFlush();
    CopyGLBuffer(GL_BACK, GL_FRONT, GL_COLOR);
  }
  DrainGLErrors();
  ++frameCount_;
  // Example: if kPurgeFrames were 100, the purge would run on frame 101 and then on every 101st
  // frame after it.
  if (frameCount_ - lastPurgeFrame_ > kPurgeFrames) {
    lastPurgeFrame_ = frameCount_;
    PurgeCaches();
  }
  wglMakeCurrent(nullptr, nullptr);
  return 0;
}

// Does nothing when the context gave no swap-hint entry point. Each rectangle is flipped to GL's
// bottom-up rows: with a viewport 600 high, a rectangle at y 10 and 20 high is hinted at y 570.
void LGLRenderer::AddSwapHints(const RectList& region) {
  if (addSwapHintRect_ == nullptr) return;
  Array<RectT<LONG>> rects;
  region.Enumerate(rects);
  const LONG height = GetViewport().height;
  for (int i = 0; i < rects.GetCount(); ++i) {
    const RectT<LONG>& r = rects[i];
    addSwapHintRect_(r.x, height - (r.y + r.height), r.width, r.height);
  }
}

// Copies the whole viewport from one buffer to another with the raster position at the bottom-left
// corner, under its own bottom-up projection and an identity model-view matrix. The read and draw
// buffers, the logic op, the raster position and both matrices are all put back afterwards.
void LGLRenderer::CopyGLBuffer(GLenum readBuffer, GLenum drawBuffer, GLenum what) {
  GLint savedRead = 0, savedDraw = 0, savedLogicOp = 0;
  glGetIntegerv(GL_READ_BUFFER, &savedRead);
  glGetIntegerv(GL_DRAW_BUFFER, &savedDraw);
  glGetIntegerv(GL_LOGIC_OP_MODE, &savedLogicOp);
  GLfloat savedRaster[4] = {};
  glGetFloatv(GL_CURRENT_RASTER_POSITION, savedRaster);
  glReadBuffer(readBuffer);
  glDrawBuffer(drawBuffer);
  const RectT<LONG>& viewport = GetViewport();
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  gluOrtho2D(0, viewport.width, 0, viewport.height);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glRasterPos4f(0, 0, 0, 1);
  glLogicOp(GL_COPY);
  // glLogicOp only applies while a logic op is enabled; GL_COPY writes the pixels unchanged if one
  // is.
  glCopyPixels(0, 0, viewport.width, viewport.height, what);
  DrainGLErrors();
  glLogicOp(GLenum(savedLogicOp));
  glRasterPos4fv(savedRaster);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glDrawBuffer(GLenum(savedDraw));
  glReadBuffer(GLenum(savedRead));
}

// Each cache drops what is older than the mark left by the previous purge, then moves its mark to
// its clock, so the next purge drops what is older than this one.
void LGLRenderer::PurgeCaches() {
  auto purge = [](auto& cache) {
    cache.PurgeOlderThan(cache.GetMark());
    cache.SetMark(cache.GetClock());
  };
  purge(fillPolygonLists_);
  purge(drawPolygonLists_);
  purge(lineSegmentLists_);
  purge(polylineLists_);
  purge(colorRectLists_);
  purge(textures_);
}

// Without a font renderer, returns E_FAIL and leaves the metrics as they were.
int LGLRenderer::GetFontMetrics(const ConstRCPtr<LFont>& font, int& height, int& ascent, int& descent) const {
  return fontRenderer_ ? fontRenderer_->GetFontMetrics(font, height, ascent, descent) : E_FAIL;
}

// Without a font renderer, returns an empty rectangle.
RectT<float> LGLRenderer::MeasureText(const StringT<WCHAR, char>& text, const ConstRCPtr<LFont>& font) const {
  return fontRenderer_ ? fontRenderer_->MeasureText(text, font) : RectT<float>{};
}

// Turns the clip rectangle into GL's bottom-up scissor box and records it in the batch. Example:
// origin (10, 20), clip at (5, 0) that is 100 wide and 50 high, viewport 600 high: the box is x
// 15, y 600 - 70 = 530, 100 x 50. Parts left of or below the window are cut off the width or
// height.
void LGLRenderer::SetClipRect(const RectT<double>& clip) {
  LRenderer::SetClipRect(clip);
  int left = RoundToInt32Saturated(GetOrigin().x + clip.x);
  int y = RoundToInt32Saturated(double(GetViewport().height) - (GetOrigin().y + clip.y + clip.height));
  int w = RoundToInt32Saturated(clip.width);
  int h = RoundToInt32Saturated(clip.height);
  if (left < 0) {
    w += left;
    left = 0;
  }
  if (y < 0) {
    h += y;
    y = 0;
  }
  // An empty clip becomes a one-pixel box at x equal to the viewport's width, so glScissor and the
  // batch always get a box of positive size.
  const CGLQuadBatch::Box box =
      w < 1 || h < 1 ? CGLQuadBatch::Box{GetViewport().width, 0, 1, 1} : CGLQuadBatch::Box{left, y, w, h};
  glScissor(box[0], box[1], box[2], box[3]);
  batch_.SetScissor(box);
}

// The base renderer's origin and the batch's translation move together, so what is clipped and
// what is drawn stay aligned.
void LGLRenderer::Translate(const PointT<double>& delta) {
  LRenderer::Translate(delta);
  batch_.Translate(delta);
}

// Flushes the batch, so everything queued before draws first, then pushes a matrix carrying the
// batch's translation, since direct drawing does not go through the batch. Each call must be
// paired with EndDirect.
void LGLRenderer::BeginDirect() {
  batch_.Flush();
  glPushMatrix();
  glTranslated(batch_.GetOffset().x, batch_.GetOffset().y, 0);
}

void LGLRenderer::EndDirect() { glPopMatrix(); }

// Glyph positions are taken relative to the translation set here, which is undone on return; any
// underline is drawn while it is still in place.
void LGLRenderer::DrawText(const StringT<WCHAR, char>& text, const ConstRCPtr<LFont>& font,
                           const PointT<LONG>& position, const Color& color) {
  if (!fontRenderer_ || text.IsEmpty()) return;
  // The glyphs' quads join the batch in this colour, drawn under texEnvMode_ (GL_MODULATE).
  batch_.SetColor(color);
  Translate({double(position.x), double(position.y)});
  fontRenderer_->RenderText(text, font, fontRenderer_->GetProcessor(), 0, 0,
                            LGlyphProcessor::kRunAlways | LGlyphProcessor::kAccumulateBounds |
                                LGlyphProcessor::kKeepTexture | LGlyphProcessor::kDrawGlyphs);
  if (font && (font->GetStyle() & LFont::kUnderline)) DrawUnderline(font, color);
  Translate({-double(position.x), -double(position.y)});
}

// Example: top 10.3 and thickness 1.0 give rows 10 to 11 (ceil 9.8 and ceil 10.8), a single row. A
// line thinner than a pixel still fills at least one row because end is at least first + 1.
void LGLRenderer::DrawUnderline(const ConstRCPtr<LFont>& font, const Color& color) {
  float top = 0, thickness = 0;
  if (fontRenderer_->GetUnderline(font, top, thickness) != S_OK) return;
  // Under the line's advance (the run's bounds end where the pen did), filled over the pixels whose
  // centres it covers, as GDI+ fills it.
  const RectT<float> run = fontRenderer_->GetBounds();
  const LONG first = LONG(std::ceil(top - 0.5f));
  const LONG end = std::max(first + 1, LONG(std::ceil(top + thickness - 0.5f)));
  const LONG width = LONG(std::lround(run.x + run.width));
  if (width > 0) FillRect({0, first, width, end - first}, color);
}

// An outline drawn straight through GL, so it lands after anything batched before it.
void LGLRenderer::DrawRect(const RectT<LONG>& rect, const Color& color, float lineWidth) {
  BeginDirect();
  BlendingOn();
  glDisable(GL_TEXTURE_2D);
  glLineWidth(lineWidth);
  ColorOf(color);
  const RectT<double> r = PixelRect(rect);
  // The fifth vertex repeats the first so the strip closes the rectangle.
  glBegin(GL_LINE_STRIP);
  glVertex2d(r.x, r.y);
  glVertex2d(r.x + r.width, r.y);
  glVertex2d(r.x + r.width, r.y + r.height);
  glVertex2d(r.x, r.y + r.height);
  glVertex2d(r.x, r.y);
  glEnd();
  EndDirect();
}

// Joins the batch in the given colour, so it keeps its order among the batched quads.
void LGLRenderer::FillRect(const RectT<LONG>& rect, const Color& color) {
  batch_.SetColor(color);
  batch_.AddFill(PixelRect(rect));
}

// Draws at once with no flush or translation of its own, so it must be called inside
// BeginDirect/EndDirect or while a display list is being compiled, as DrawColorRectList does.
void LGLRenderer::FillRectDirect(const RectT<LONG>& rect, const Color& color) {
  glColor4fv(&color.r);
  glDisable(GL_TEXTURE_2D);
  BlendingOn();
  const RectT<double> r = PixelRect(rect);
  glBegin(GL_QUADS);
  glVertex2d(r.x, r.y);
  glVertex2d(r.x + r.width, r.y);
  glVertex2d(r.x + r.width, r.y + r.height);
  glVertex2d(r.x, r.y + r.height);
  glEnd();
}

void LGLRenderer::DrawLine(const PointT<float>& from, const PointT<float>& to, const Color& color, float lineWidth) {
  BeginDirect();
  BlendingOn();
  glDisable(GL_TEXTURE_2D);
  glLineWidth(lineWidth);
  ColorOf(color);
  glBegin(GL_LINES);
  glVertex2f(from.x, from.y);
  glVertex2f(to.x, to.y);
  glEnd();
  EndDirect();
}

// The slot holds the new list even when it cannot be begun, in which case null is returned and
// EndList does nothing.
ConstRCPtr<LGLDisplayList> LGLRenderer::StartList(ConstRCPtr<LGLDisplayList>& slot) {
  RCPtr<LGLDisplayList> made = LGLDisplayList::Create(1);
  slot = made;
  // A list that cannot be begun leaves the commands to draw at once.
  return made->BeginCompile(0) == S_OK ? ConstRCPtr<LGLDisplayList>(made) : ConstRCPtr<LGLDisplayList>();
}

// A list the context does not know is left alone: no glEndList is issued and nothing is called.
void LGLRenderer::EndList(const ConstRCPtr<LGLDisplayList>& compiling) {
  if (!compiling || !glIsList(compiling->GetName())) return;
  glEndList();
  DrainGLErrors();
  // Compiling recorded the commands without drawing them.
  compiling->CallLists(0, 1);
}

// Draws each rectangle, scaled by the list's factors, as a direct fill at the offset. When cache
// is set, a clean list is replayed from its stored display list, and a dirty one is compiled
// again.
void LGLRenderer::DrawColorRectList(const ColorRectListT<float>& list, const PointT<double>& offset, bool cache) {
  BeginDirect();
  glTranslated(offset.x, offset.y, 0);
  ConstRCPtr<LGLDisplayList> compiling;
  if (cache) {
    const bool dirty = list.GetDirty() != 0;
    // The dirty flag is read and then cleared, so the next call with an unchanged list replays the
    // stored one.
    list.ClearDirty();
    ConstRCPtr<LGLDisplayList>& slot = colorRectLists_.Get(list, dirty);
    if (slot) {
      slot->CallLists(0, 1);
      EndDirect();
      return;
    }
    compiling = StartList(slot);
  } else {
    // Drawing without the cache drops any stored list, so a later cached call cannot replay
    // outdated contents.
    colorRectLists_.Remove(ColorRectListT<float>::GetHandle(list));
  }
  const Array<unsigned int>& colors = list.GetColors();
  // Rectangles are filled from the last to the first; one with no colour entry is filled with
  // FromARGB(0).
  for (int i = list.GetCount() - 1; i >= 0; --i) {
    const RectT<float>& r = list[i];
    const RectT<LONG> scaled{RoundToInt32Saturated(double(r.x) * list.GetXScale()),
                             RoundToInt32Saturated(double(r.y) * list.GetYScale()),
                             RoundToInt32Saturated(double(r.width) * list.GetXScale()),
                             RoundToInt32Saturated(double(r.height) * list.GetYScale())};
    FillRectDirect(scaled, Color().FromARGB(i < colors.GetCount() ? colors[i] : 0));
  }
  EndList(compiling);
  EndDirect();
}

// Issues the GL commands for one kind of polyline; the caller has already set the colour,
// transforms and list compilation.
void LGLRenderer::IssuePoly(PolyKind kind, const PolylineT<float>& polyline) {
  const int count = polyline.GetCount();
  switch (kind) {
    case PolyKind::kSegments:
    case PolyKind::kPolyline:
      // An empty polyline draws nothing and never takes the address of its first point.
      if (count == 0) return;
      glLineWidth(polyline.GetLineWidth());
      glEnableClientState(GL_VERTEX_ARRAY);
      glVertexPointer(2, GL_FLOAT, kind == PolyKind::kSegments ? 0 : GLsizei(sizeof(float) * 2), &polyline[0].x);
      glDrawArrays(kind == PolyKind::kSegments ? GL_LINES : GL_LINE_STRIP, 0, count);
      glDisableClientState(GL_VERTEX_ARRAY);
      break;
    case PolyKind::kOutline:
      BlendingOn();
      glDisable(GL_TEXTURE_2D);
      glLineWidth(polyline.GetLineWidth());
      glBegin(GL_LINE_STRIP);
      for (int i = 0; i < count; ++i) glVertex2f(polyline[i].x, polyline[i].y);
      glEnd();
      break;
    case PolyKind::kFill:
      // The fill goes through a tessellator, which lets the polygon be concave.
      CGLPolygon().Tessellate(polyline);
      break;
  }
}

// Draws under offset then scale, so each point is scaled first: point (2, 3) with scale (10, 10)
// and offset (5, 5) lands at (25, 35).
void LGLRenderer::DrawPoly(PolyKind kind, const PolylineT<float>& polyline, const Color& color,
                           const PointT<float>& offset, const PointT<float>& scale, bool cache) {
  BeginDirect();
  glTranslated(offset.x, offset.y, 0);
  glScalef(scale.x, scale.y, 1);
  PolylineCache* lists = nullptr;
  PolylineCache* otherPolygonLists = nullptr;
  switch (kind) {
    case PolyKind::kSegments:
    case PolyKind::kPolyline:
      glDisable(GL_TEXTURE_2D);
      ColorOf(color);
      lists = kind == PolyKind::kSegments ? &lineSegmentLists_ : &polylineLists_;
      break;
    case PolyKind::kOutline:
      ColorOf(color);
      lists = &drawPolygonLists_;
      otherPolygonLists = &fillPolygonLists_;
      break;
    case PolyKind::kFill:
      glColor4fv(&color.r);
      glDisable(GL_TEXTURE_2D);
      BlendingOn();
      lists = &fillPolygonLists_;
      otherPolygonLists = &drawPolygonLists_;
      break;
  }
  const int handle = PolylineT<float>::GetHandle(polyline);
  ConstRCPtr<LGLDisplayList> compiling;
  if (cache) {
    const bool dirty = polyline.GetDirty() != 0;
    polyline.ClearDirty();
    // Outline and fill share the polyline's one dirty flag: the change must reach the other list too.
    if (dirty && otherPolygonLists != nullptr) otherPolygonLists->Remove(handle);
    ConstRCPtr<LGLDisplayList>& slot = lists->Get(polyline, dirty);
    if (slot) {
      if (kind == PolyKind::kOutline) ColorOf(color);
      slot->CallLists(0, 1);
      EndDirect();
      return;
    }
    compiling = StartList(slot);
  } else {
    // Without the cache, both the outline's and the fill's stored lists for the polyline are
    // dropped.
    lists->Remove(handle);
    if (otherPolygonLists != nullptr) otherPolygonLists->Remove(handle);
  }
  IssuePoly(kind, polyline);
  EndList(compiling);
  EndDirect();
}

void LGLRenderer::DrawLineSegments(const PolylineT<float>& polyline, const Color& color, const PointT<float>& offset,
                                   const PointT<float>& scale, bool cache) {
  DrawPoly(PolyKind::kSegments, polyline, color, offset, scale, cache);
}

void LGLRenderer::DrawPolyline(const PolylineT<float>& polyline, const Color& color, const PointT<float>& offset,
                               const PointT<float>& scale, bool cache) {
  DrawPoly(PolyKind::kPolyline, polyline, color, offset, scale, cache);
}

void LGLRenderer::DrawPolygon(const PolylineT<float>& polyline, const Color& color, const PointT<float>& offset,
                              const PointT<float>& scale, bool cache) {
  DrawPoly(PolyKind::kOutline, polyline, color, offset, scale, cache);
}

void LGLRenderer::FillPolygon(const PolylineT<float>& polyline, const Color& color, const PointT<float>& offset,
                              const PointT<float>& scale, bool cache) {
  DrawPoly(PolyKind::kFill, polyline, color, offset, scale, cache);
}

// Throws for a null bitmap and for an unknown resize type. The quads reach the batch through the
// bitmap's texture, which is made anew when it is missing, unnamed, or no longer known to GL.
void LGLRenderer::DrawBitmap(const ConstRCPtr<LBitmap>& bitmap, const RectT<LONG>& destination, int resizeType) {
  if (!bitmap) ThrowFailedResult(E_INVALIDARG, kNullBitmapSite);
  const RectT<LONG>& region = bitmap->GetRegion();
  ConstRCPtr<LGLTexture>& slot = textures_.Get(bitmap, false);
  if (!slot || slot->GetName() == GLuint(-1) || !glIsTexture(slot->GetName())) slot = CreateBitmapTexture(bitmap);
  ConstRCPtr<LGLTexture> texture = slot;
  // The quads join the batch, drawn in white under GL_MODULATE: the image's own colours.
  batch_.SetColor({1, 1, 1, 1});
  const LONG naturalWidth = region.width;
  const LONG naturalHeight = region.height;
  // A destination of the bitmap's own size is always stretched, giving a single texel-for-pixel
  // quad.
  if (naturalWidth == destination.width && naturalHeight == destination.height) resizeType = kStretch;
  // A skin places a region and a layout a destination anywhere a 32-bit integer reaches: their ends are
  // summed in 64 bits, which the quads' floats hold as they would any far coordinate.
  const GLQuadRect source{float(region.x), float(region.y), float(int64_t{region.x} + naturalWidth),
                          float(int64_t{region.y} + naturalHeight)};
  // DrawQuad and AddQuad are called through a non-const reference to the shared texture.
  auto& quads = const_cast<LGLTexture&>(*texture);
  const int64_t x = destination.x, y = destination.y;
  const int64_t right = x + destination.width, bottom = y + destination.height;
  switch (resizeType) {
    case kStretch:
      quads.DrawQuad(source, {float(x), float(y), float(right), float(bottom)});
      break;
    case kTile: {
      // An empty bitmap has no tile to repeat.
      if (naturalWidth <= 0 || naturalHeight <= 0) break;
      // A destination may reach as far as an integer goes with a tile of a pixel: only the tiles that can
      // show in the frame's scissor box are walked (outside a frame, all of them).
      const bool inFrame = CGLQuadBatch::Current() == &batch_;
      // Outside a frame the bounds are unbounded, so every tile is walked.
      const RectT<double> shown = inFrame ? batch_.GetShown() : kUnboundedClip;
      const TileSpan columns = TilesShown(x, right, naturalWidth, shown.x, shown.x + shown.width, batch_.GetOffset().x);
      const TileSpan rows = TilesShown(y, bottom, naturalHeight, shown.y, shown.y + shown.height, batch_.GetOffset().y);
      quads.BeginQuads();
      // Every tile is whole, so the last one in a row or column may reach past right or bottom.
      for (int64_t left = columns.first; left < columns.end; left += naturalWidth)
        for (int64_t top = rows.first; top < rows.end; top += naturalHeight)
          quads.AddQuad(source, {float(left), float(top), float(left + naturalWidth), float(top + naturalHeight)});
      quads.EndQuads();
      break;
    }
    case kCenter: {
      // Example: a bitmap 31 wide in a destination 100 wide starts 69 / 2 = 34 pixels in; in one
      // 10 wide it starts -21 / 2 = -10, since the division rounds toward zero.
      const int64_t left = x + (int64_t{destination.width} - naturalWidth) / 2;
      const int64_t top = y + (int64_t{destination.height} - naturalHeight) / 2;
      quads.DrawQuad(source, {float(left), float(top), float(left + naturalWidth), float(top + naturalHeight)});
      break;
    }
    default:
      Throw<std::logic_error>("Invalid ResizeType passed to DrawBitmap!", kResizeTypeSite);
  }
}

}  // namespace VL
