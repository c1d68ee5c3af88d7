#include "Display.h"

namespace sim {
namespace {

// The screen without a display, and its work area above a task bar.
constexpr RECT kScreen{0, 0, 1920, 1080};
constexpr LONG kTaskBar = 40;

DisplaySink* g_sink = nullptr;  // lock held

}  // namespace

void SetDisplaySink(DisplaySink* sink) {
  UserGuard guard(UserLock());
  g_sink = sink;
}

void NotifyDisplay(HWND handle, DisplayChange change) {
  if (g_sink == nullptr) return;
  if (Window* window = FindWindowRecord(handle); window != nullptr && window->parent == nullptr)
    g_sink->Changed(*window, change);
}

RECT ScreenRect() {
  UserGuard guard(UserLock());
  return g_sink != nullptr ? g_sink->Screen() : kScreen;
}

RECT WorkArea() {
  UserGuard guard(UserLock());
  if (g_sink != nullptr) return g_sink->WorkArea();
  return RECT{kScreen.left, kScreen.top, kScreen.right, kScreen.bottom - kTaskBar};
}

}  // namespace sim
