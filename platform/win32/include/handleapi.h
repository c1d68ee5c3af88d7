// Closing handles of the machine's one handle table (sim/HandleTable.h): files, events, devices. The
// console's standard handles and the current process's pseudo handle close without effect.
#pragma once

#include <windef.h>
#include <winerror.h>

// FALSE with ERROR_INVALID_HANDLE for a value that is not an open handle.
BOOL CloseHandle(HANDLE object);
