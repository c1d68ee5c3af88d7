#include "Display.h"

#include <sim/Display.h>

#include <cstdlib>

#include "X11Display.h"

namespace sim {
namespace {

// The screen without a display, and its work area above a task bar.
constexpr RECT kScreen{0, 0, 1920, 1080};
constexpr LONG kTaskBar = 40;

// Lock held.
DisplaySink* g_sink = nullptr;
X11Display* g_x11 = nullptr;  // kept to the end of the process: its thread may outlive a stop
bool g_chosen = false;

void StopDisplay() {
  X11Display* display;
  {
    UserGuard guard(UserLock());
    display = g_x11;
    if (g_sink == g_x11) g_sink = nullptr;
  }
  if (display != nullptr) display->Stop();
}

// The display is chosen when the first window needs one: X when DISPLAY names one. Lock held.
void ChooseDisplay() {
  if (g_chosen) return;
  g_chosen = true;
  g_x11 = X11Display::Open();
  if (g_x11 == nullptr) return;
  g_sink = g_x11;
  std::atexit(StopDisplay);
}

}  // namespace

void SetDisplaySink(DisplaySink* sink) {
  UserGuard guard(UserLock());
  g_chosen = true;
  g_sink = sink;
}

void NotifyDisplay(HWND handle, DisplayChange change, const RECT& drawn) {
  ChooseDisplay();
  if (g_sink == nullptr) return;
  if (Window* window = FindWindowRecord(handle); window != nullptr && window->parent == nullptr)
    g_sink->Changed(*window, change, drawn);
}

RECT ScreenRect() {
  UserGuard guard(UserLock());
  ChooseDisplay();
  return g_sink != nullptr ? g_sink->Screen() : kScreen;
}

RECT WorkArea() {
  UserGuard guard(UserLock());
  ChooseDisplay();
  if (g_sink != nullptr) return g_sink->WorkArea();
  return RECT{kScreen.left, kScreen.top, kScreen.right, kScreen.bottom - kTaskBar};
}

bool DisplayConnected() {
  UserGuard guard(UserLock());
  ChooseDisplay();
  return g_x11 != nullptr && g_sink == g_x11;
}

unsigned long DisplayWindowOf(HWND window) {
  X11Display* display;
  {
    UserGuard guard(UserLock());
    display = g_sink == g_x11 ? g_x11 : nullptr;
  }
  return display != nullptr ? display->WindowOf(window) : 0;
}

void FlushDisplay() {
  X11Display* display;
  {
    UserGuard guard(UserLock());
    ChooseDisplay();
    display = g_sink == g_x11 ? g_x11 : nullptr;
  }
  if (display != nullptr) display->Flush();
}

}  // namespace sim
