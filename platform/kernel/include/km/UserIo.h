// The kernel side of user mode's device calls. CreateFileW on a device path, DeviceIoControl and the
// closing of the handle (platform/win32) come here, and here become IRPs, as the I/O manager makes them:
//
// - Create: "\\?\<symbolic link of an enabled device interface>[\rest]" (case-insensitive; "\\.\" too)
//   opens the interface's device. The file object's FileName is "\<reference string>[\rest]" (just "[\rest]"
//   for an interface without one). With `related` the name is opened relative to that open file (a pin
//   under its filter) and passed as it is. IRP_MJ_CREATE goes to the top of the device's stack with
//   RequestorMode UserMode. Share access is checked for opens of a device path, per device and FileName,
//   as the I/O manager checks it; a DO_EXCLUSIVE device takes one open at a time.
// - Control: IRP_MJ_DEVICE_CONTROL with the buffers as the code's method says: METHOD_BUFFERED through one
//   system buffer (copied back up to IoStatus.Information bytes), METHOD_IN/OUT_DIRECT with the output
//   buffer locked in an MDL, METHOD_NEITHER with the caller's own addresses (Type3InputBuffer, UserBuffer).
//   The handle must have the access the code asks for. Synchronous: a pending request is waited for.
// - Win32: once a driver is loaded, CreateFileW on a device path and DeviceIoControl on its handle reach
//   these calls through the user-mode layer's routing (sim/UserIo.h), with the process's 32-bit setting
//   and statuses turned into Win32 errors (Win32ErrorOf); <cfgmgr32.h> lists the enabled interfaces
//   (DeviceInterfacePaths).
// - Close: the machine's CloseHandle needs nothing from here. The last handle of a file sends
//   IRP_MJ_CLEANUP; the last reference to it (handles and the kernel's own) sends IRP_MJ_CLOSE.
//
// Every request carries the caller's 32-bit flag (IoIs32bitProcess). Calls run at passive level on the
// caller's thread; any thread may call.
#pragma once

#include <guiddef.h>
#include <winerror.h>
#include <km/Irp.h>

#include <string>
#include <string_view>
#include <vector>

namespace kernel {

struct UserCaller {
  bool thirtyTwoBit = false;
};

// Whether CreateFileW should send this path here: it starts with "\\?\" or "\\.\".
bool IsDevicePath(std::u16string_view path);

// STATUS_OBJECT_NAME_NOT_FOUND for a path that names no enabled interface, STATUS_INVALID_HANDLE for a bad
// `related`, STATUS_SHARING_VIOLATION, STATUS_ACCESS_DENIED (exclusive device open), STATUS_NO_SUCH_DEVICE
// (the device is being removed), or what the driver answered to the create.
NTSTATUS UserCreateFile(std::u16string_view path, HANDLE related, ACCESS_MASK desiredAccess, ULONG shareAccess,
                        const UserCaller& caller, HANDLE* handle);

// STATUS_INVALID_HANDLE for a handle that is no open device file, STATUS_ACCESS_DENIED when the handle
// lacks the code's access, STATUS_ACCESS_VIOLATION for a buffered or direct buffer that is not the
// caller's memory, or what the driver answered. *information is IoStatus.Information.
NTSTATUS UserDeviceIoControl(HANDLE file, ULONG ioControlCode, PVOID inputBuffer, ULONG inputLength,
                             PVOID outputBuffer, ULONG outputLength, const UserCaller& caller,
                             ULONG_PTR* information);

bool IsDeviceHandle(HANDLE handle);

// The Win32 error user mode reports for a status, as the platform maps them (ERROR_MR_MID_NOT_FOUND for
// one it has no mapping for).
DWORD Win32ErrorOf(NTSTATUS status);

// The user-mode paths ("\\?\...") of the enabled interfaces of a class, in registration order.
std::vector<std::u16string> DeviceInterfacePaths(const GUID& interfaceClass);

}  // namespace kernel
