// How the user-mode I/O calls reach objects that other layers make. A layer that serves devices (the
// kernel-streaming layer) registers an opener for device paths and the operations of its own object type;
// CreateFileW, ReadFile, WriteFile and DeviceIoControl then route to it, and CloseHandle closes its handles
// through the machine's handle table (the object's destroy callback does the layer's clean-up).
#pragma once

// Only the base types: the device layer includes this beside the kernel's headers.
#include <guiddef.h>
#include <sim/Object.h>
#include <winnt.h>

#include <string>
#include <string_view>
#include <vector>

namespace sim {

// What each call does on an object of a type; every entry answers a Win32 error (ERROR_SUCCESS when
// done). A null entry answers ERROR_INVALID_FUNCTION. `body` stays referenced for the call's length.
struct UserIoOperations {
  DWORD (*read)(void* body, void* buffer, DWORD size, DWORD* done);
  DWORD (*write)(void* body, const void* buffer, DWORD size, DWORD* done);
  DWORD (*control)(void* body, DWORD code, void* input, DWORD inputSize, void* output, DWORD outputSize,
                   DWORD* returned);
};

// The table must outlive its use; a second registration of a type replaces the first.
void RegisterUserIo(const ObjectType& type, const UserIoOperations& operations);

struct DeviceOpenRequest {
  std::u16string_view path;  // as the caller gave it ("\\?\usb#vid_...#{guid}\global")
  DWORD access;              // CreateFileW's arguments, unchanged
  DWORD share;
  DWORD disposition;
  DWORD flags;
};

// Answers ERROR_SUCCESS with a new handle of the machine's table, or the error for CreateFileW.
using DeviceOpener = DWORD (*)(void* context, const DeviceOpenRequest& request, HANDLE* handle);

// One opener serves every device path: "\\?\..." and "\\.\..." except the file paths "\\?\C:\...". A new
// registration replaces the old one; a null opener removes it.
void SetDeviceOpener(DeviceOpener opener, void* context);

// Appends the user-mode paths of the enabled interfaces of a class to paths, each followed by a NUL
// (<cfgmgr32.h> serves them to programs). A new registration replaces the old one; none lists nothing.
using DeviceInterfaceLister = void (*)(void* context, const GUID& interfaceClass, std::u16string& paths);
void SetDeviceInterfaceLister(DeviceInterfaceLister lister, void* context);

// What the configuration manager knows of one device node: its instance id, whether it is started, and its
// problem code with the status that caused it (0 and STATUS_SUCCESS without a problem).
struct DeviceNodeRecord {
  std::u16string instanceId;
  bool started;
  DWORD problem;
  LONG problemStatus;
};
// Appends every device node that exists; <cfgmgr32.h> serves them to programs. A new registration
// replaces the old one; none lists nothing.
using DeviceNodeLister = void (*)(void* context, std::vector<DeviceNodeRecord>& nodes);
void SetDeviceNodeLister(DeviceNodeLister lister, void* context);

}  // namespace sim
