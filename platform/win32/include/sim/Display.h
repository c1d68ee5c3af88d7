// Whether windows are shown on an X display, and what tests need to look at them there. Without DISPLAY
// in the environment when the first window appears, the machine stays headless: windows live only in
// memory (<sim/UserSurface.h>) and tests inject input (<sim/UserInput.h>). With one, every shown top-level
// window has an X window presenting its client area's surface, and X input arrives as messages.
#pragma once

#include <windef.h>

namespace sim {

// True once windows are shown on an X display.
bool DisplayConnected();
// The X window (its XID) that shows a top-level window; 0 headless or before it was first shown. Changes
// reach the display asynchronously: FlushDisplay first.
unsigned long DisplayWindowOf(HWND window);
// Waits until the display has carried out every window change made so far and turned the X input that
// had arrived into messages. Messages other threads send to the caller are answered meanwhile. Returns at
// once when headless.
void FlushDisplay();

}  // namespace sim
