// The clipboard's side of a window's destruction. Internal to platform_win32.
#pragma once

#include <windows.h>

namespace sim {

// The clipboard's owner is being destroyed: it renders its delayed formats (WM_RENDERALLFORMATS) and stops
// being the owner. Lock not held.
void ClipboardOwnerGoes(HWND window);

}  // namespace sim
