// ole32's start on a thread: OleInitialize and OleUninitialize, counted per thread. Tests make the start
// fail with <sim/Ole.h>.
#pragma once

#include <windef.h>
#include <winerror.h>

// S_OK for the thread's first call, S_FALSE for a later one; the injected failure otherwise.
HRESULT OleInitialize(LPVOID reserved);
void OleUninitialize(void);
