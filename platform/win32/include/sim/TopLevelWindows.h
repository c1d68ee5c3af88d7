// The machine's list of top-level windows, which user32's FindWindow searches (<winuser.h>). The layer that
// makes a program's windows adds each of its top-level windows here and removes it when the window goes; a
// test adds a stand-in for a program's window it needs to be found.
#pragma once

#include <windef.h>

#include <string_view>

namespace sim {

// A new hidden window of that class and title, listed after the others.
HWND AddTopLevelWindow(std::u16string_view className, std::u16string_view title);
// Unlisted; it stops being the foreground window.
void RemoveTopLevelWindow(HWND window);

}  // namespace sim
