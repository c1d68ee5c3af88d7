// Device I/O control on an open handle. Devices are served by the layer that opened their handle
// (<sim/UserIo.h>); a file has no controls (ERROR_INVALID_FUNCTION). Synchronous only: `overlapped`
// must be null.
#pragma once

#include <windef.h>
#include <winerror.h>

BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize, LPVOID outBuffer,
                     DWORD outBufferSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped);
