// Where user mode's device calls (platform/win32) meet the kernel's user-mode entry.
#include <km/PnpManager.h>
#include <km/UserIo.h>

#include <sim/UserIo.h>
#include <sim/Win32Process.h>

#include <mutex>

#include "IoInternal.h"

namespace kernel {
namespace {

// One row of the status-to-Win32 error table.
struct ErrorOf {
  NTSTATUS status;
  DWORD error;
};

// The first matching row wins. Several statuses share an error, for example the
// STATUS_INVALID_PARAMETER variants all map to ERROR_INVALID_PARAMETER.
constexpr ErrorOf kErrors[] = {
    {STATUS_SUCCESS, ERROR_SUCCESS},
    {STATUS_PENDING, ERROR_IO_PENDING},
    {STATUS_BUFFER_OVERFLOW, ERROR_MORE_DATA},
    {STATUS_DATATYPE_MISALIGNMENT, ERROR_NOACCESS},
    {STATUS_DEVICE_BUSY, ERROR_BUSY},
    {STATUS_UNSUCCESSFUL, ERROR_GEN_FAILURE},
    {STATUS_NOT_IMPLEMENTED, ERROR_INVALID_FUNCTION},
    {STATUS_ACCESS_VIOLATION, ERROR_NOACCESS},
    {STATUS_INVALID_HANDLE, ERROR_INVALID_HANDLE},
    {STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
    {STATUS_NO_SUCH_DEVICE, ERROR_FILE_NOT_FOUND},
    {STATUS_INVALID_DEVICE_REQUEST, ERROR_INVALID_FUNCTION},
    {STATUS_NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY},
    {STATUS_ACCESS_DENIED, ERROR_ACCESS_DENIED},
    {STATUS_BUFFER_TOO_SMALL, ERROR_INSUFFICIENT_BUFFER},
    {STATUS_OBJECT_TYPE_MISMATCH, ERROR_INVALID_HANDLE},
    {STATUS_OBJECT_NAME_INVALID, ERROR_INVALID_NAME},
    {STATUS_OBJECT_NAME_NOT_FOUND, ERROR_FILE_NOT_FOUND},
    {STATUS_OBJECT_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
    {STATUS_SHARING_VIOLATION, ERROR_SHARING_VIOLATION},
    {STATUS_DELETE_PENDING, ERROR_ACCESS_DENIED},
    {STATUS_INSUFFICIENT_RESOURCES, ERROR_NO_SYSTEM_RESOURCES},
    {STATUS_DEVICE_NOT_CONNECTED, ERROR_DEVICE_NOT_CONNECTED},
    {STATUS_DEVICE_NOT_READY, ERROR_NOT_READY},
    {STATUS_IO_TIMEOUT, ERROR_SEM_TIMEOUT},
    {STATUS_NOT_SUPPORTED, ERROR_NOT_SUPPORTED},
    {STATUS_INVALID_PARAMETER_1, ERROR_INVALID_PARAMETER},
    {STATUS_INVALID_PARAMETER_2, ERROR_INVALID_PARAMETER},
    {STATUS_INVALID_PARAMETER_3, ERROR_INVALID_PARAMETER},
    {STATUS_CANCELLED, ERROR_OPERATION_ABORTED},
    {STATUS_INVALID_DEVICE_STATE, ERROR_BAD_COMMAND},
    {STATUS_INVALID_BUFFER_SIZE, ERROR_INVALID_USER_BUFFER},
    {STATUS_NOT_FOUND, ERROR_NOT_FOUND},
    {STATUS_NO_MATCH, ERROR_NO_MATCH},
};

// The 32-bit flag travels into every IRP and UserRequestScope of the request.
UserCaller ThisProcess() { return UserCaller{sim::IsThirtyTwoBitProcess()}; }

// Opens from user mode are never relative: the related handle is always null.
DWORD Open(void*, const sim::DeviceOpenRequest& request, HANDLE* handle) {
  return Win32ErrorOf(UserCreateFile(request.path, nullptr, request.access, request.share, ThisProcess(), handle));
}

// body is the handle object's body, so no handle lookup is made here. Information is truncated to
// a DWORD for the caller.
DWORD Control(void* body, DWORD code, void* input, DWORD inputSize, void* output, DWORD outputSize,
              DWORD* returned) {
  ULONG_PTR information = 0;
  NTSTATUS status = ControlFile(static_cast<PFILE_OBJECT>(FileOfHandleObject(body)), code, input, inputSize, output,
                                outputSize, ThisProcess(), &information);
  *returned = static_cast<DWORD>(information);
  return Win32ErrorOf(status);
}

// Appends each path followed by a NUL to whatever paths already holds, giving a multi-string; two
// paths "a" and "b" add "a\0b\0".
void ListInterfaces(void*, const GUID& interfaceClass, std::u16string& paths) {
  for (const std::u16string& path : DeviceInterfacePaths(interfaceClass)) {
    paths += path;
    paths.push_back(u'\0');
  }
}

// Appends one record per node status, copying the instance id, started flag and problem fields.
void ListNodes(void*, std::vector<sim::DeviceNodeRecord>& nodes) {
  for (const DeviceNodeStatus& node : DeviceNodeStatuses()) {
    nodes.push_back({node.instanceId, node.started, node.problem, node.problemStatus});
  }
}

}  // namespace

// A status absent from the table becomes ERROR_MR_MID_NOT_FOUND.
DWORD Win32ErrorOf(NTSTATUS status) {
  for (const ErrorOf& row : kErrors) {
    if (row.status == status) return row.error;
  }
  return ERROR_MR_MID_NOT_FOUND;
}

void RouteUserModeDevices() {
  static std::once_flag once;
  // call_once registers the handlers a single time, however often this is called or from however
  // many threads.
  std::call_once(once, [] {
    sim::RegisterUserIo(FileHandleType, sim::UserIoOperations{nullptr, nullptr, Control});
    sim::SetDeviceOpener(Open, nullptr);
    sim::SetDeviceInterfaceLister(ListInterfaces, nullptr);
    sim::SetDeviceNodeLister(ListNodes, nullptr);
  });
}

}  // namespace kernel
