// WGL and gdi32's pixel formats on Mesa through a headless EGL display (surfaceless platform): each window
// that a context is made current on gets an EGL pbuffer as its back buffer, presented by copying its
// pixels into the window's surface.
#include <sim/UserSurface.h>
#include <sim/Wgl.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr DWORD kWindowFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
constexpr DWORD kChooseFlags =
    PFD_DRAW_TO_WINDOW | PFD_DRAW_TO_BITMAP | PFD_SUPPORT_GDI | PFD_SUPPORT_OPENGL | PFD_STEREO | PFD_DOUBLEBUFFER;

PIXELFORMATDESCRIPTOR Format(DWORD flags) {
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof(PIXELFORMATDESCRIPTOR);
  pfd.nVersion = 1;
  pfd.dwFlags = flags;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 32;
  pfd.cRedBits = pfd.cGreenBits = pfd.cBlueBits = pfd.cAlphaBits = 8;
  pfd.cRedShift = 16;
  pfd.cGreenShift = 8;
  pfd.cAlphaShift = 24;
  return pfd;
}

struct WindowTarget {
  int format = 0;
  EGLSurface surface = EGL_NO_SURFACE;
  int width = 0;
  int height = 0;
  int presents = 0;
};

struct Context {
  EGLContext egl = EGL_NO_CONTEXT;
  int format = 0;
  bool current = false;         // on some thread
  std::vector<RECT> swapHints;  // GL_WIN_swap_hint's since the last swap, as GL gives them (bottom up)
};

struct Fault {
  DWORD error = 0;
  int skip = 0;
  int times = 0;
  int failed = 0;
  bool active = false;
};

// Everything below is guarded by State::lock, but for the GL calls of the thread's own context.
struct State {
  std::recursive_mutex lock;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;
  bool started = false;
  std::vector<PIXELFORMATDESCRIPTOR> formats = sim::DefaultPixelFormats();
  std::string extensions = "WGL_ARB_extensions_string WGL_ARB_pixel_format";
  std::map<HWND, WindowTarget> windows;
  Fault faults[5];
};

State& Wgl() {
  static auto* state = new State;  // lives to the end of the process, past every static destructor
  return *state;
}

using Guard = std::lock_guard<std::recursive_mutex>;

// Functions travel as PROC and are cast back to their own type by the caller, as on the platform.
template <typename F>
PROC AsProc(F function) {
  return reinterpret_cast<PROC>(function);
}

struct Current {
  Context* context = nullptr;
  HDC dc = nullptr;
  HWND window = nullptr;
  bool swapped = false;  // since the context was made current on the window
};
thread_local Current t_current;

template <typename T>
T FailWith(DWORD error, T result) {
  SetLastError(error);
  return result;
}

// True when an injected fault takes this call (the last error is then set).
bool Faulted(sim::WglCall call) {
  State& s = Wgl();
  Guard guard(s.lock);
  Fault& f = s.faults[static_cast<int>(call)];
  if (!f.active) return false;
  if (f.skip > 0) {
    --f.skip;
    return false;
  }
  if (f.times == 0) return false;
  if (f.times > 0) --f.times;
  ++f.failed;
  SetLastError(f.error);
  return true;
}

bool Start(State& s) {
  if (s.started) return s.display != EGL_NO_DISPLAY;
  s.started = true;
  // llvmpipe rasterises on a pool of threads unless told otherwise; a frame then ends waiting for the pool
  // to wake and finish, which costs more than a panel's frames take to rasterise (one control's change:
  // about 16 us on the drawing thread against 100 to 150 us handed to the pool, on a loaded machine), and
  // starting the pool adds to the first frame. So frames are rasterised on the thread that draws them,
  // unless the environment names a pool.
  setenv("LP_NUM_THREADS", "0", 0);
  auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  EGLDisplay display = getDisplay ? getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)
                                  : EGL_NO_DISPLAY;
  EGLint major = 0, minor = 0;
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) return false;
  const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                               EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                               EGL_NONE};
  EGLint count = 0;
  if (!eglChooseConfig(display, attributes, &s.config, 1, &count) || count < 1) {
    eglTerminate(display);
    return false;
  }
  s.display = display;
  return true;
}

// Forgets the windows that are gone. Lock held.
void SweepWindows(State& s) {
  for (auto it = s.windows.begin(); it != s.windows.end();) {
    if (IsWindow(it->first)) {
      ++it;
      continue;
    }
    if (it->second.surface != EGL_NO_SURFACE) eglDestroySurface(s.display, it->second.surface);
    it = s.windows.erase(it);
  }
}

bool ValidFormat(const State& s, int format) { return format >= 1 && format <= int(s.formats.size()); }

// The back buffer of the window at its client size, made or remade as needed. Lock held.
EGLSurface TargetSurface(State& s, HWND window, WindowTarget& target) {
  RECT client{};
  GetClientRect(window, &client);
  int width = std::max<int>(1, client.right - client.left);
  int height = std::max<int>(1, client.bottom - client.top);
  if (target.surface != EGL_NO_SURFACE && target.width == width && target.height == height) return target.surface;
  if (target.surface != EGL_NO_SURFACE) eglDestroySurface(s.display, target.surface);
  const EGLint attributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  target.surface = eglCreatePbufferSurface(s.display, s.config, attributes);
  target.width = target.surface != EGL_NO_SURFACE ? width : 0;
  target.height = target.surface != EGL_NO_SURFACE ? height : 0;
  return target.surface;
}

// The parts of a window's back buffer that a present copies, in the window's coordinates (top row 0).
using Rects = std::vector<RECT>;

// The pack state a present changes, put back afterwards so that the program's own read-backs see theirs.
struct PackState {
  GLint alignment = 4, rowLength = 0, skipRows = 0, skipPixels = 0, invert = 0, readBuffer = GL_BACK;
  PackState() {
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &rowLength);
    glGetIntegerv(GL_PACK_SKIP_ROWS, &skipRows);
    glGetIntegerv(GL_PACK_SKIP_PIXELS, &skipPixels);
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    glGetIntegerv(GL_PACK_INVERT_MESA, &invert);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_INVERT_MESA, 1);
  }
  ~PackState() {
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
    glPixelStorei(GL_PACK_SKIP_ROWS, skipRows);
    glPixelStorei(GL_PACK_SKIP_PIXELS, skipPixels);
    glReadBuffer(readBuffer);
    glPixelStorei(GL_PACK_INVERT_MESA, invert);
    while (glGetError() != GL_NO_ERROR) {
    }
  }
};

// Copies the parts of the back buffer current on this thread into the window's surface: `parts`, or the
// whole buffer when there are none. Mesa reads top row first on request (GL_MESA_pack_invert, in every
// compatibility context), so the pixels go straight into the surface's rows. The surface is opaque: the
// back buffer's colours are taken as they are, with full alpha.
void Present(HWND window, WindowTarget& target, const Rects& parts) {
  const int width = target.width;
  const int height = target.height;
  sim::SurfaceView view{};
  if (!sim::GetWindowSurfaceView(window, &view)) return;
  cairo_surface_flush(view.surface);
  unsigned char* data = cairo_image_surface_get_data(view.surface);
  const int stride = cairo_image_surface_get_stride(view.surface);
  PackState pack;
  glPixelStorei(GL_PACK_ROW_LENGTH, stride / 4);
  const RECT whole{0, 0, width, height};
  const RECT* begin = parts.empty() ? &whole : parts.data();
  const RECT* end = parts.empty() ? &whole + 1 : parts.data() + parts.size();
  for (const RECT* part = begin; part != end; ++part) {
    // What the surface's clip lets through, in the window's coordinates.
    const int left = std::max({0, int(part->left), int(view.clip.left - view.origin.x)});
    const int right = std::min({width, int(part->right), int(view.clip.right - view.origin.x)});
    const int top = std::max({0, int(part->top), int(view.clip.top - view.origin.y)});
    const int bottom = std::min({height, int(part->bottom), int(view.clip.bottom - view.origin.y)});
    if (left >= right || top >= bottom) continue;
    auto row = [&](int y) {
      return reinterpret_cast<uint32_t*>(data + ptrdiff_t(view.origin.y + y) * stride) + view.origin.x + left;
    };
    glReadPixels(left, height - bottom, right - left, bottom - top, GL_BGRA, GL_UNSIGNED_BYTE, row(top));
    for (int y = top; y < bottom; ++y) {
      // Eight pixels at a time, a block the compiler turns into vector instructions (the pass over a
      // whole window cost as much as the read-back, pixel by pixel).
      uint32_t* pixel = row(y);
      uint32_t* const stop = pixel + (right - left);
      for (; stop - pixel >= 8; pixel += 8)
        for (int i = 0; i < 8; ++i) pixel[i] |= 0xFF000000u;
      for (; pixel != stop; ++pixel) *pixel |= 0xFF000000u;
    }
  }
  cairo_surface_mark_dirty(view.surface);
  cairo_surface_destroy(view.surface);
  // Where the pixels went, though a child window may have moved since the view was taken.
  sim::SurfaceDrawn(window, view.clip);
  ++target.presents;
}

// A back buffer just made holds whatever the memory held: it starts transparent black, the context's
// state left as it was.
void ClearNewBackBuffer() {
  glPushAttrib(GL_COLOR_BUFFER_BIT | GL_SCISSOR_BIT);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glPopAttrib();
  while (glGetError() != GL_NO_ERROR) {
  }
}

// Makes nothing current on this thread. A window left without a swap shows what was drawn, as the front
// buffer of a single-buffered format, or one a program copied its back buffer to, would.
void ReleaseCurrent(State& s) {
  Current& c = t_current;
  if (c.context == nullptr) return;
  if (!c.swapped) {
    auto it = s.windows.find(c.window);
    if (it != s.windows.end() && IsWindow(c.window)) Present(c.window, it->second, {});
  }
  c.context->swapHints.clear();
  eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  c.context->current = false;
  c = Current{};
}

void WINAPI AddSwapHintRect(GLint x, GLint y, GLsizei width, GLsizei height) {
  Context* context = t_current.context;
  if (context == nullptr || width <= 0 || height <= 0) return;
  context->swapHints.push_back(RECT{x, y, LONG(x + width), LONG(y + height)});
}

const char* WINAPI GetExtensionsString(HDC) {
  State& s = Wgl();
  Guard guard(s.lock);
  // Stays valid while the scope that set it lives.
  return s.extensions.c_str();
}

bool Matches(const PIXELFORMATDESCRIPTOR& pfd, int attribute, int value, bool& known) {
  known = true;
  switch (attribute) {
    case WGL_DRAW_TO_WINDOW_ARB: return bool(pfd.dwFlags & PFD_DRAW_TO_WINDOW) == (value != 0);
    case WGL_SUPPORT_OPENGL_ARB: return bool(pfd.dwFlags & PFD_SUPPORT_OPENGL) == (value != 0);
    case WGL_DOUBLE_BUFFER_ARB: return bool(pfd.dwFlags & PFD_DOUBLEBUFFER) == (value != 0);
    case WGL_PIXEL_TYPE_ARB:
      return pfd.iPixelType == (value == WGL_TYPE_RGBA_ARB ? PFD_TYPE_RGBA : PFD_TYPE_COLORINDEX);
    case WGL_COLOR_BITS_ARB: return pfd.cColorBits >= value;
    case WGL_SWAP_METHOD_ARB:
      if (value == WGL_SWAP_COPY_ARB) return (pfd.dwFlags & PFD_SWAP_COPY) != 0;
      if (value == WGL_SWAP_EXCHANGE_ARB) return (pfd.dwFlags & PFD_SWAP_EXCHANGE) != 0;
      return (pfd.dwFlags & (PFD_SWAP_COPY | PFD_SWAP_EXCHANGE)) == 0;
    default: known = false; return false;
  }
}

BOOL WINAPI ChoosePixelFormatARB(HDC dc, const int* intAttributes, const FLOAT*, UINT max, int* formats,
                                 UINT* count) {
  if (WindowFromDC(dc) == nullptr) return FailWith(ERROR_INVALID_HANDLE, FALSE);
  if (formats == nullptr || count == nullptr) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  State& s = Wgl();
  Guard guard(s.lock);
  UINT found = 0;
  for (size_t i = 0; i < s.formats.size() && found < max; ++i) {
    bool all = true;
    for (const int* a = intAttributes; a != nullptr && a[0] != 0; a += 2) {
      bool known = true;
      bool match = Matches(s.formats[i], a[0], a[1], known);
      if (!known) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
      all = all && match;
    }
    if (all) formats[found++] = int(i) + 1;
  }
  *count = found;
  return TRUE;
}

}  // namespace

namespace sim {

std::vector<PIXELFORMATDESCRIPTOR> DefaultPixelFormats() {
  return {Format(kWindowFlags | PFD_DOUBLEBUFFER | PFD_SWAP_COPY),
          Format(kWindowFlags | PFD_DOUBLEBUFFER | PFD_SWAP_EXCHANGE), Format(kWindowFlags)};
}

PixelFormatsScope::PixelFormatsScope(std::vector<PIXELFORMATDESCRIPTOR> formats) {
  State& s = Wgl();
  Guard guard(s.lock);
  saved_ = std::exchange(s.formats, std::move(formats));
}

PixelFormatsScope::~PixelFormatsScope() {
  State& s = Wgl();
  Guard guard(s.lock);
  s.formats = std::move(saved_);
}

WglExtensionsScope::WglExtensionsScope(std::string extensions) {
  State& s = Wgl();
  Guard guard(s.lock);
  saved_ = std::exchange(s.extensions, std::move(extensions));
}

WglExtensionsScope::~WglExtensionsScope() {
  State& s = Wgl();
  Guard guard(s.lock);
  s.extensions = std::move(saved_);
}

WglFault::WglFault(WglCall call, DWORD error, int skip, int times) : call_(call) {
  State& s = Wgl();
  Guard guard(s.lock);
  s.faults[static_cast<int>(call)] = Fault{error, skip, times, 0, true};
}

WglFault::~WglFault() {
  State& s = Wgl();
  Guard guard(s.lock);
  s.faults[static_cast<int>(call_)] = Fault{};
}

int WglFault::Failed() const {
  State& s = Wgl();
  Guard guard(s.lock);
  return s.faults[static_cast<int>(call_)].failed;
}

int WglPresentCount(HWND window) {
  State& s = Wgl();
  Guard guard(s.lock);
  auto it = s.windows.find(window);
  return it == s.windows.end() ? 0 : it->second.presents;
}

}  // namespace sim

int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* descriptor) {
  if (Faulted(sim::WglCall::kChoosePixelFormat)) return 0;
  if (WindowFromDC(dc) == nullptr) return FailWith(ERROR_INVALID_HANDLE, 0);
  if (descriptor == nullptr) return FailWith(ERROR_INVALID_PARAMETER, 0);
  State& s = Wgl();
  Guard guard(s.lock);
  DWORD wanted = descriptor->dwFlags & kChooseFlags;
  if (descriptor->dwFlags & PFD_DOUBLEBUFFER_DONTCARE) wanted &= ~DWORD(PFD_DOUBLEBUFFER);
  const DWORD swap = descriptor->dwFlags & (PFD_SWAP_COPY | PFD_SWAP_EXCHANGE);
  int best = 0;
  int bestScore = -1;
  for (size_t i = 0; i < s.formats.size(); ++i) {
    const PIXELFORMATDESCRIPTOR& f = s.formats[i];
    if ((f.dwFlags & wanted) != wanted || f.iPixelType != descriptor->iPixelType ||
        f.cColorBits < descriptor->cColorBits)
      continue;
    const int score = ((f.dwFlags & PFD_GENERIC_FORMAT) ? 0 : 2) + ((f.dwFlags & swap) == swap ? 1 : 0);
    if (score > bestScore) {
      best = int(i) + 1;
      bestScore = score;
    }
  }
  return best != 0 ? best : FailWith(ERROR_INVALID_PIXEL_FORMAT, 0);
}

BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR*) {
  if (Faulted(sim::WglCall::kSetPixelFormat)) return FALSE;
  HWND window = WindowFromDC(dc);
  if (window == nullptr) return FailWith(ERROR_INVALID_HANDLE, FALSE);
  State& s = Wgl();
  Guard guard(s.lock);
  if (!ValidFormat(s, format)) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  SweepWindows(s);
  WindowTarget& target = s.windows[window];
  if (target.format != 0 && target.format != format) return FailWith(ERROR_INVALID_PIXEL_FORMAT, FALSE);
  target.format = format;
  return TRUE;
}

int GetPixelFormat(HDC dc) {
  HWND window = WindowFromDC(dc);
  if (window == nullptr) return FailWith(ERROR_INVALID_HANDLE, 0);
  State& s = Wgl();
  Guard guard(s.lock);
  auto it = s.windows.find(window);
  return it == s.windows.end() ? 0 : it->second.format;
}

int DescribePixelFormat(HDC dc, int format, UINT bytes, LPPIXELFORMATDESCRIPTOR descriptor) {
  if (WindowFromDC(dc) == nullptr) return FailWith(ERROR_INVALID_HANDLE, 0);
  State& s = Wgl();
  Guard guard(s.lock);
  if (descriptor == nullptr) return int(s.formats.size());
  if (!ValidFormat(s, format)) return FailWith(ERROR_INVALID_PARAMETER, 0);
  std::memcpy(descriptor, &s.formats[size_t(format) - 1], std::min<size_t>(bytes, sizeof(PIXELFORMATDESCRIPTOR)));
  return int(s.formats.size());
}

HGLRC wglCreateContext(HDC dc) {
  if (Faulted(sim::WglCall::kCreateContext)) return nullptr;
  HWND window = WindowFromDC(dc);
  if (window == nullptr) return FailWith(ERROR_INVALID_HANDLE, HGLRC(nullptr));
  State& s = Wgl();
  Guard guard(s.lock);
  auto it = s.windows.find(window);
  if (it == s.windows.end() || it->second.format == 0) return FailWith(ERROR_INVALID_PIXEL_FORMAT, HGLRC(nullptr));
  if (!Start(s) || !eglBindAPI(EGL_OPENGL_API)) return FailWith(ERROR_NOT_SUPPORTED, HGLRC(nullptr));
  EGLContext egl = eglCreateContext(s.display, s.config, EGL_NO_CONTEXT, nullptr);
  if (egl == EGL_NO_CONTEXT) return FailWith(ERROR_NOT_ENOUGH_MEMORY, HGLRC(nullptr));
  auto* context = new Context;
  context->egl = egl;
  context->format = it->second.format;
  return reinterpret_cast<HGLRC>(context);
}

BOOL wglDeleteContext(HGLRC handle) {
  if (handle == nullptr) return FailWith(ERROR_INVALID_HANDLE, FALSE);
  auto* context = reinterpret_cast<Context*>(handle);
  State& s = Wgl();
  Guard guard(s.lock);
  if (t_current.context == context) ReleaseCurrent(s);
  if (context->current) return FailWith(ERROR_BUSY, FALSE);
  eglDestroyContext(s.display, context->egl);
  delete context;
  return TRUE;
}

BOOL wglMakeCurrent(HDC dc, HGLRC handle) {
  if (Faulted(sim::WglCall::kMakeCurrent)) return FALSE;
  State& s = Wgl();
  Guard guard(s.lock);
  if (handle == nullptr) {
    ReleaseCurrent(s);
    return TRUE;
  }
  auto* context = reinterpret_cast<Context*>(handle);
  HWND window = WindowFromDC(dc);
  if (window == nullptr) return FailWith(ERROR_INVALID_HANDLE, FALSE);
  auto it = s.windows.find(window);
  if (it == s.windows.end() || it->second.format != context->format)
    return FailWith(ERROR_INVALID_PIXEL_FORMAT, FALSE);
  if (context->current && t_current.context != context) return FailWith(ERROR_BUSY, FALSE);
  ReleaseCurrent(s);
  const EGLSurface previous = it->second.surface;
  EGLSurface surface = TargetSurface(s, window, it->second);
  if (surface == EGL_NO_SURFACE || !eglMakeCurrent(s.display, surface, surface, context->egl))
    return FailWith(ERROR_NOT_ENOUGH_MEMORY, FALSE);
  if (surface != previous) ClearNewBackBuffer();
  context->current = true;
  t_current = Current{context, dc, window};
  return TRUE;
}

HGLRC wglGetCurrentContext(void) { return reinterpret_cast<HGLRC>(t_current.context); }
HDC wglGetCurrentDC(void) { return t_current.dc; }

PROC wglGetProcAddress(LPCSTR name) {
  if (Faulted(sim::WglCall::kGetProcAddress)) return nullptr;
  if (name == nullptr || t_current.context == nullptr) return FailWith(ERROR_INVALID_HANDLE, PROC(nullptr));
  State& s = Wgl();
  Guard guard(s.lock);
  auto offers = [&](const char* extension) {
    std::string list = " " + s.extensions + " ";
    return list.find(std::string(" ") + extension + " ") != std::string::npos;
  };
  if (std::strcmp(name, "wglGetExtensionsStringARB") == 0)
    return offers("WGL_ARB_extensions_string") ? AsProc(&GetExtensionsString)
                                               : FailWith(ERROR_PROC_NOT_FOUND, PROC(nullptr));
  if (std::strcmp(name, "wglChoosePixelFormatARB") == 0)
    return offers("WGL_ARB_pixel_format") ? AsProc(&ChoosePixelFormatARB)
                                          : FailWith(ERROR_PROC_NOT_FOUND, PROC(nullptr));
  if (std::strcmp(name, "glAddSwapHintRectWIN") == 0) return AsProc(&AddSwapHintRect);
  if (std::strncmp(name, "wgl", 3) == 0) return FailWith(ERROR_PROC_NOT_FOUND, PROC(nullptr));
  PROC found = AsProc(eglGetProcAddress(name));
  return found != nullptr ? found : FailWith(ERROR_PROC_NOT_FOUND, PROC(nullptr));
}

BOOL wglSwapLayerBuffers(HDC dc, UINT planes) {
  if ((planes & WGL_SWAP_MAIN_PLANE) == 0) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  return SwapBuffers(dc);
}

BOOL SwapBuffers(HDC dc) {
  HWND window = WindowFromDC(dc);
  if (window == nullptr) return FailWith(ERROR_INVALID_HANDLE, FALSE);
  State& s = Wgl();
  Guard guard(s.lock);
  auto it = s.windows.find(window);
  if (it == s.windows.end() || it->second.format == 0) return FailWith(ERROR_INVALID_PIXEL_FORMAT, FALSE);
  // The back buffer is read through the thread's context, which must be drawing into this window.
  if (t_current.context == nullptr || t_current.window != window || it->second.surface == EGL_NO_SURFACE)
    return FailWith(ERROR_INVALID_HANDLE, FALSE);
  // The hints become the window's rows, top row 0.
  Rects parts;
  std::vector<RECT>& hints = t_current.context->swapHints;
  const LONG height = it->second.height;
  for (const RECT& hint : hints) parts.push_back(RECT{hint.left, height - hint.bottom, hint.right, height - hint.top});
  hints.clear();
  Present(window, it->second, parts);
  t_current.swapped = true;
  return TRUE;
}
