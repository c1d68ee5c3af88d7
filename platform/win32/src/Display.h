// The display under user32: without one (the default) windows live only in memory; with one, each
// top-level window is shown on it (<sim/Display.h>, X11Display.h). Internal to platform_win32.
#pragma once

#include "UserState.h"

namespace sim {

// What a display does with top-level windows. Calls come with the user lock held, on the thread that
// changed the window; a display must not call back into user32 from them. With Drawn comes the part of
// the window's surface that was drawn (surface coordinates).
class DisplaySink {
 public:
  virtual ~DisplaySink() = default;
  virtual void Changed(const Window& window, DisplayChange change, const RECT& drawn) = 0;
  virtual RECT Screen() = 0;
  virtual RECT WorkArea() = 0;
};

// Installs or removes (null) the display. Lock not held.
void SetDisplaySink(DisplaySink* sink);

// The display's window manager put a top-level window's client area at `client` (screen coordinates): the
// window follows on its own thread, as a window the system moves does (WM_WINDOWPOSCHANGED, then WM_MOVE
// and WM_SIZE), except in what the program has set since the display last heard of it (`heard`, the
// window's counts then): a move of the program's keeps the window's position, a sizing its size. Any
// thread; lock not held; returns at once.
void PlaceClientArea(HWND window, const RECT& client, Placements heard);

}  // namespace sim
