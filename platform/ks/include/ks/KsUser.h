// The user-mode half of kernel streaming: creating a pin through a filter handle. Included by <ks.h> in
// user-mode code.
#pragma once

// Creates a pin of the filter: Connect is followed in memory by the connection's KSDATAFORMAT (FormatSize
// bytes). The pin handle is closed with CloseHandle. Answers a Win32 error code (ERROR_SUCCESS).
DWORD KsCreatePin(HANDLE FilterHandle, PKSPIN_CONNECT Connect, ACCESS_MASK DesiredAccess,
                  PHANDLE ConnectionHandle);
