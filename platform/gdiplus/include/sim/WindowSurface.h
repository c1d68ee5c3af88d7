// Where GDI+ finds a window's pixels. GdipCreateFromHWND draws straight into the surface a window layer
// gives for the window; until a window layer registers itself, a window draws into a stand-in surface kept
// here when a test set one for it, else into user32's surface of the window (<sim/UserSurface.h>).
//
// Pixels are 32-bit premultiplied ARGB words (B, G, R, A bytes in memory), rows `stride` bytes apart. The
// surface must stay valid while a graphics made on the window exists: a source whose pixels a window may
// replace (user32's, at a size change) hands a reference that the graphics holds.
#pragma once

#include <cairo.h>
#include <windef.h>

namespace sim {

struct WindowPixels {
  void* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
  // When set, a reference of the caller's to the surface whose pixels these are (cairo_surface_destroy when
  // done); held, it keeps them valid after the window has gone on to a new surface.
  cairo_surface_t* owner = nullptr;
  // Where they lie on the window layer's surface, in its own coordinates; a graphics made on them hands
  // it back with each change, wherever the window has gone since.
  RECT place{};
};

struct WindowSurfaceSource {
  // False when the window has no surface (GdipCreateFromHWND then fails with InvalidParameter); an `owner`
  // it hands is the caller's to release.
  bool (*pixels)(HWND window, WindowPixels& out) = nullptr;
  // Called when a graphics on the window is flushed or deleted, so the window layer can show the pixels it
  // drew: those at `place`, as the layer gave them when the graphics was made.
  void (*changed)(HWND window, const RECT& place) = nullptr;
};

// Replaces the source for every later GdipCreateFromHWND; a source without `pixels` brings the stand-in
// back.
void SetWindowSurfaceSource(const WindowSurfaceSource& source);

// The stand-in: a surface of that size for the window, cleared to transparent black (0x0 removes it).
void SetStandInWindowSize(HWND window, int width, int height);
// The pixels of the window through the current source (stand-in or registered), valid until the window
// changes size (`owner` is left null); false when it has none.
bool GetWindowPixels(HWND window, WindowPixels& out);

}  // namespace sim
