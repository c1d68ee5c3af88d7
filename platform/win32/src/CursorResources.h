// LoadCursorW's half for a module's own cursors (sim/Cursors.h). Internal to platform_win32.
#pragma once

#include <windef.h>

namespace sim {

// The shared cursor of the module's group-cursor resource; null with the last error set when the module
// has none of that name or its data is not a cursor.
HCURSOR LoadModuleCursor(HINSTANCE module, LPCWSTR name);

}  // namespace sim
