// Fuzzes a stored window placement and the geometry the main window takes from it: the first 44 bytes are
// the "WP" value as the profile keeps it (its length field set right, as the host checks), applied to a
// window; the window's rectangle is then cut to the desktop and moved onto it as at start-up, and the bytes
// after it are a rectangle kept in the work area. Every sum and difference must fit (the undefined-behaviour
// sanitizer watches), and the start-up rectangle must end on the desktop.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Application/ApplicationBaseWin.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

HWND Window() {
  static HWND window = [] {
    WNDCLASSW windowClass{0, DefWindowProcW, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, u"FuzzPlacement"};
    RegisterClassW(&windowClass);
    return CreateWindowExW(0, u"FuzzPlacement", u"Placed", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200, nullptr, nullptr,
                           nullptr, nullptr);
  }();
  return window;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(WINDOWPLACEMENT)) return 0;
  HWND window = Window();
  WINDOWPLACEMENT placement;
  std::memcpy(&placement, data, sizeof placement);
  placement.length = sizeof placement;
  SetWindowPlacement(window, &placement);
  ShowWindow(window, SW_RESTORE);

  RECT rect{}, desktop{};
  GetWindowRect(window, &rect);
  GetClientRect(GetDesktopWindow(), &desktop);
  const RECT placed = VL::LApplicationBaseWin::ClampToDesktop(rect, desktop);
  Check(placed.left >= desktop.left && placed.top >= desktop.top);
  Check(placed.right <= desktop.right && placed.bottom <= desktop.bottom);
  MoveWindow(window, placed.left, placed.top, placed.right - placed.left, placed.bottom - placed.top, TRUE);

  RECT any;
  if (size >= sizeof placement + sizeof any) {
    std::memcpy(&any, data + sizeof placement, sizeof any);
    const RECT kept = VL::LApplicationBaseWin::KeepInWorkArea(any, {0, 0, 1920, 1040});
    (void)kept;
  }
  return 0;
}
