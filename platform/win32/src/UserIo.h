// The routing tables of <sim/UserIo.h>, for the calls that use them.
#pragma once

#include <sim/UserIo.h>

namespace sim {

// Null when no layer registered the type.
const UserIoOperations* UserIoOf(const ObjectType* type);
// ERROR_FILE_NOT_FOUND when no layer serves devices.
DWORD OpenDevice(const DeviceOpenRequest& request, HANDLE* handle);
// The enabled interfaces of a class, each path followed by a NUL; empty when no layer lists devices.
std::u16string DeviceInterfaceList(const GUID& interfaceClass);
// Every device node; empty when no layer lists them.
std::vector<DeviceNodeRecord> DeviceNodes();

}  // namespace sim
