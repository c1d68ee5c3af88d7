/*
 * Keeps a process-wide list of top-level windows, each with a class name, a title and a visibility
 * flag, and answers the window-finding, showing and foreground calls from it.
 * sim::AddTopLevelWindow and sim::RemoveTopLevelWindow are the only calls that change the list.
 * One mutex guards the list, the next handle and the foreground handle, and every entry point
 * takes it before reading any of them. Find must run with that lock held. Handles are made-up
 * numbers handed out in rising steps of 4 and are not given back when a window is removed.
 */
#include <sim/TopLevelWindows.h>
#include <sim/Unicode.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Window {
  HWND handle;
  std::u16string className;
  std::u16string title;
  bool visible;
};

std::mutex g_lock;
std::vector<Window> g_windows;
HWND g_foreground = nullptr;
// Each new handle is 4 past the last, so every handle keeps the low two bits of this start.
uintptr_t g_nextHandle = 0x10010;

bool SameText(std::u16string_view a, std::u16string_view b) {
  // Only ASCII A to Z are folded: "Notepad" matches "NOTEPAD", but accented capitals compare
  // exactly.
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char16_t x, char16_t y) {
           return lower(x) == lower(y);
         });
}

Window* Find(HWND handle) {
  // The pointer points into the vector, so it is good only while the lock is held and nothing is
  // added or erased.
  auto it = std::find_if(g_windows.begin(), g_windows.end(), [handle](const Window& w) { return w.handle == handle; });
  return it == g_windows.end() ? nullptr : &*it;
}

}  // namespace

namespace sim {

HWND AddTopLevelWindow(std::u16string_view className, std::u16string_view title) {
  std::lock_guard<std::mutex> guard(g_lock);
  HWND handle = reinterpret_cast<HWND>(g_nextHandle);
  g_nextHandle += 4;
  // New windows start hidden until ShowWindow is called.
  g_windows.push_back({handle, std::u16string(className), std::u16string(title), false});
  return handle;
}

void RemoveTopLevelWindow(HWND window) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_windows.erase(std::remove_if(g_windows.begin(), g_windows.end(), [window](const Window& w) { return w.handle == window; }),
                  g_windows.end());
  // Clearing the foreground keeps GetForegroundWindow from returning a handle that is gone.
  if (g_foreground == window) g_foreground = nullptr;
}

}  // namespace sim

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
  std::lock_guard<std::mutex> guard(g_lock);
  for (const Window& window : g_windows) {
    // A null criterion matches any window, and the first match in the order the windows were added
    // wins.
    if (className != nullptr && !SameText(window.className, className)) continue;
    if (windowName != nullptr && !SameText(window.title, windowName)) continue;
    return window.handle;
  }
  return nullptr;
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
  std::u16string wideClass = className != nullptr ? sim::Utf8ToUtf16(className) : std::u16string();
  std::u16string wideName = windowName != nullptr ? sim::Utf8ToUtf16(windowName) : std::u16string();
  // A null name stays null rather than becoming an empty string, which would match only windows
  // with an empty class or title.
  return FindWindowW(className != nullptr ? wideClass.c_str() : nullptr, windowName != nullptr ? wideName.c_str() : nullptr);
}

BOOL ShowWindow(HWND handle, int command) {
  std::lock_guard<std::mutex> guard(g_lock);
  Window* window = Find(handle);
  if (window == nullptr) return FALSE;
  BOOL wasVisible = window->visible ? TRUE : FALSE;
  // Every command except SW_HIDE shows the window, and the result is the visibility from before
  // the call.
  window->visible = command != SW_HIDE;
  return wasVisible;
}

BOOL IsWindowVisible(HWND handle) {
  std::lock_guard<std::mutex> guard(g_lock);
  Window* window = Find(handle);
  return window != nullptr && window->visible ? TRUE : FALSE;
}

BOOL SetForegroundWindow(HWND handle) {
  std::lock_guard<std::mutex> guard(g_lock);
  // An unknown handle fails and leaves the foreground as it was.
  if (Find(handle) == nullptr) return FALSE;
  g_foreground = handle;
  return TRUE;
}

HWND GetForegroundWindow(void) {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_foreground;
}
