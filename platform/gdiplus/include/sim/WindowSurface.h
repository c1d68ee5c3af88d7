// Where GDI+ finds a window's pixels. GdipCreateFromHWND draws straight into the surface a window layer
// gives for the window; until a window layer registers itself, a window draws into a stand-in surface kept
// here when a test set one for it, else into user32's surface of the window (<sim/UserSurface.h>).
//
// Pixels are 32-bit premultiplied ARGB words (B, G, R, A bytes in memory), rows `stride` bytes apart. The
// surface must stay valid while a graphics made on the window exists.
#pragma once

#include <windef.h>

namespace sim {

struct WindowPixels {
  void* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
};

struct WindowSurfaceSource {
  // False when the window has no surface (GdipCreateFromHWND then fails with InvalidParameter).
  bool (*pixels)(HWND window, WindowPixels& out) = nullptr;
  // Called when a graphics on the window is flushed or deleted, so the window layer can show the pixels.
  void (*changed)(HWND window) = nullptr;
};

// Replaces the source for every later GdipCreateFromHWND; a source without `pixels` brings the stand-in
// back.
void SetWindowSurfaceSource(const WindowSurfaceSource& source);

// The stand-in: a surface of that size for the window, cleared to transparent black (0x0 removes it).
void SetStandInWindowSize(HWND window, int width, int height);
// The pixels of the window through the current source (stand-in or registered); false when it has none.
bool GetWindowPixels(HWND window, WindowPixels& out);

}  // namespace sim
