// The pixels of windows: every top-level window has one surface, a cairo image surface of 32-bit BGRA
// pixels (CAIRO_FORMAT_ARGB32, always opaque) the size of its client area wherever the window is; only a
// client area of an absurd size (past 32767 pixels on a side, or more pixels than a rectangle twice the
// screen each way) gets one of at most twice the screen each way from its top-left corner, and drawing
// past that is clipped. Child windows draw into their top-level window's surface. Device contexts (GetDC,
// BeginPaint) are views of a surface; drawing layers (GDI+) draw through these views, and tests read the
// pixels back.
//
// Threads: a surface is drawn on its window's thread. A size change of the window replaces the surface
// (keeping what it showed), a move never does; a view holds its own reference, so a surface never goes
// away under a drawer.
#pragma once

#include <cairo.h>
#include <windef.h>

#include <cstdint>
#include <string>

namespace sim {

struct SurfaceView {
  cairo_surface_t* surface;  // a reference of the caller's: cairo_surface_destroy when done
  POINT origin;              // where the client area's (0, 0) lies on the surface
  RECT clip;                 // what drawing may touch, in surface coordinates
};

// The client area of a window (child windows included). False for a window that does not exist.
bool GetWindowSurfaceView(HWND window, SurfaceView* view);
// What a device context draws on (BeginPaint's clip is the update rectangle). The screen's device context,
// GetDC(NULL), is a 1 x 1 surface for measuring. False for a released or unknown device context.
bool GetDCSurfaceView(HDC dc, SurfaceView* view);
// Tells the display that a window's pixels changed outside BeginPaint/EndPaint and GetDC/ReleaseDC,
// which tell it themselves: those of its client area, or those of `part` of the top-level window's surface
// (a view's clip, which stays where the view was taken when a child window moves; an empty `part` is the
// client area).
void SurfaceDrawn(HWND window);
void SurfaceDrawn(HWND window, const RECT& part);

// A pixel of a window's client area as 0xAARRGGBB; 0 outside it or for no window.
uint32_t ReadWindowPixel(HWND window, int x, int y);
// The top-level window's surface as a PNG file (tests, golden images).
bool WriteWindowPng(HWND window, const std::string& hostPath);

}  // namespace sim
