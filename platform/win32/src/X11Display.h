// The X11 display: one X window per shown top-level window, holding a copy of the window's whole surface
// as last drawn (each drawing brings the part it drew) and sending the X server the part of it that the X
// screen shows where the X window is now (all of a window no larger than the screen); what it has not sent
// since it was drawn (off the screen then) it sends when a move brings it on. X input is turned into this
// machine's input (<sim/UserInput.h>). A window manager, when one runs, is told what the window's styles
// allow (size hints, Motif functions and decorations) and who the window is (WM_CLASS, _NET_WM_PID); where
// it puts or sizes a window anyway, the window follows (PlaceClientArea), save for the position or size the
// program set after the display read that. Internal to platform_win32.
//
// Threads: one display thread owns the X connection; nothing else calls Xlib. Changed runs on the thread
// that changed a window with the user lock held: it only records the change (copying the pixels of a
// drawn window on the thread that drew them, which alone draws them; no other change reads pixels, as a
// move may come from any thread) and wakes the display thread. The display thread applies the changes,
// sends pictures (again after any move, the program's or another client's, from the copy it holds) and
// injects input, holding its own lock only to take changes and hand back memory. Lock order: the user
// lock, then the display's own.
#pragma once

#include <memory>

#include "Display.h"

namespace sim {

class X11Display : public DisplaySink {
 public:
  // Connects to the display DISPLAY names and starts the display thread; null (headless) when there is
  // no display or it has no 24-bit true-colour visual.
  static X11Display* Open();
  // Ends the display thread (at exit), waiting for it a short while.
  void Stop();

  void Changed(const Window& window, DisplayChange change, const RECT& drawn) override;
  RECT Screen() override;
  RECT WorkArea() override;

  unsigned long WindowOf(HWND window);
  // Lock not held.
  void Flush();

 private:
  struct State;
  class Loop;
  explicit X11Display(std::unique_ptr<State> state);
  void Run();

  std::unique_ptr<State> state_;
};

}  // namespace sim
