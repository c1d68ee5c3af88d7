// The WGL layer (<gl/GL.h>) as tests see it: the pixel formats every device context offers, the WGL
// extension string, and injected failures of the calls a renderer's set-up makes.
//
// Threads: any; each setting is process-wide and each scope restores what it replaced.
#pragma once

#include <gl/GL.h>

#include <string>
#include <vector>

namespace sim {

// The formats offered unless a test says otherwise: 1 double-buffered and presenting by copy, 2 double-
// buffered by exchange, 3 single-buffered; all RGBA with 32 colour bits (8 of them alpha).
std::vector<PIXELFORMATDESCRIPTOR> DefaultPixelFormats();

class PixelFormatsScope {
 public:
  explicit PixelFormatsScope(std::vector<PIXELFORMATDESCRIPTOR> formats);
  ~PixelFormatsScope();
  PixelFormatsScope(const PixelFormatsScope&) = delete;
  PixelFormatsScope& operator=(const PixelFormatsScope&) = delete;

 private:
  std::vector<PIXELFORMATDESCRIPTOR> saved_;
};

// "WGL_ARB_extensions_string WGL_ARB_pixel_format" unless a scope sets another.
class WglExtensionsScope {
 public:
  explicit WglExtensionsScope(std::string extensions);
  ~WglExtensionsScope();
  WglExtensionsScope(const WglExtensionsScope&) = delete;
  WglExtensionsScope& operator=(const WglExtensionsScope&) = delete;

 private:
  std::string saved_;
};

enum class WglCall { kChoosePixelFormat, kSetPixelFormat, kCreateContext, kMakeCurrent, kGetProcAddress };

// While it lives, calls of `call` fail with `error` as the last error: after `skip` calls that go through,
// the next `times` calls (every later one when times is -1). A wglMakeCurrent with a null context counts
// and fails too. One fault per call at a time.
class WglFault {
 public:
  WglFault(WglCall call, DWORD error, int skip = 0, int times = 1);
  ~WglFault();
  WglFault(const WglFault&) = delete;
  WglFault& operator=(const WglFault&) = delete;

  // How many calls it failed so far.
  int Failed() const;

 private:
  WglCall call_;
};

// How often the window's surface received the back buffer (a swap, or a context leaving the window
// without one).
int WglPresentCount(HWND window);

}  // namespace sim
