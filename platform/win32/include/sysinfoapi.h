// Milliseconds since the machine started, on the machine's clock.
#pragma once

#include <windef.h>

// Wraps after 49.7 days, as on the platform.
DWORD GetTickCount(void);
ULONGLONG GetTickCount64(void);
