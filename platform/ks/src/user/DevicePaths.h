// User mode's way to the kernel's devices: CreateFileW on a device path, DeviceIoControl and CloseHandle
// on the handle it answers go to the I/O manager's user entry (km/UserIo.h), as the system's own calls do.
// A user-mode handle wraps the I/O manager's handle of the open file; closing it closes that.
#pragma once

#include <winnt.h>

namespace ks::user {

// Installs the routes of the user-mode layer (once; later calls do nothing).
void InstallDevicePaths();

// The I/O manager's handle behind a device handle of user mode, or null for any other handle.
HANDLE KernelHandleOf(HANDLE userHandle);
// Wraps an I/O manager's handle as a user-mode device handle, which takes it over.
HANDLE WrapKernelHandle(HANDLE kernelHandle);
// Whether user mode runs as a 32-bit process (its requests say so).
bool ThirtyTwoBitCaller();

}  // namespace ks::user
