// The console's standard handles as host descriptors, for the C run-time's _open_osfhandle.
#pragma once

#include <winnt.h>

namespace sim {

// 0, 1 or 2 for a standard handle of the console, else -1.
int ConsoleDescriptor(HANDLE handle);

}  // namespace sim
