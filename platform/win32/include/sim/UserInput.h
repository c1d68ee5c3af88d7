// Input of this machine's keyboard and mouse, injected as the system would deliver it: the event goes to
// the window under the pointer (or the capture, or the focus window of the foreground thread), is queued
// as an input message of that window's thread, and GetKeyState follows it when the message is taken.
// Double-clicks come of two presses within the double-click time and distance on a CS_DBLCLKS window.
// Without a display, tests drive the windows this way; with one, X input arrives here too.
#pragma once

#include <windef.h>

namespace sim {

// Screen coordinates. A press on an inactive top-level window activates it when the press is taken.
void InjectMouseMove(int x, int y);
// `button` is VK_LBUTTON, VK_RBUTTON or VK_MBUTTON.
void InjectMouseButton(int button, bool down, int x, int y);
// `delta` in wheel units (WHEEL_DELTA, 120, is one notch; positive is away from the user or to the right).
void InjectMouseWheel(int delta, bool horizontal, int x, int y);
// A key going down or up. The generic VK_SHIFT, VK_CONTROL and VK_MENU stand for their left keys; the
// messages carry the generic keys, GetKeyState knows both.
void InjectKey(int virtualKey, bool down);

// Helpers in a window's client coordinates: a move there, then a press and a release.
void ClickWindow(HWND window, int x, int y, int button);

}  // namespace sim
