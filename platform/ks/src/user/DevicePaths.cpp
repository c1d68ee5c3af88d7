/*
 * Routes user-mode device opens and DeviceIoControl to the I/O manager's user entry points. Each
 * kernel handle is wrapped in an object of the layer's own handle type: Open creates the kernel
 * file and wraps it, Control unwraps the handle and forwards the request, and the wrapper's
 * destructor closes the kernel handle. InstallDevicePaths must run before either route is used.
 */
#include "DevicePaths.h"

#include <km/UserIo.h>
#include <sim/HandleTable.h>
#include <sim/UserIo.h>
#include <sim/Win32Process.h>
#include <winerror.h>

#include "Win32Error.h"

namespace ks::user {
namespace {

const sim::ObjectType kDeviceHandleType{"KsUserDevice", false};

struct DeviceHandle {
  explicit DeviceHandle(HANDLE handle) : kernelHandle(handle) {}
  // Runs when the wrapper is freed, so closing the user handle also closes the I/O manager's open
  // file.
  ~DeviceHandle() { sim::CloseHandle(kernelHandle); }
  DeviceHandle(const DeviceHandle&) = delete;
  DeviceHandle& operator=(const DeviceHandle&) = delete;
  HANDLE kernelHandle;
};

DWORD Control(void* body, DWORD code, void* input, DWORD inputSize, void* output, DWORD outputSize,
              DWORD* returned) {
  ULONG_PTR information = 0;
  NTSTATUS status = kernel::UserDeviceIoControl(static_cast<DeviceHandle*>(body)->kernelHandle, code, input,
                                                inputSize, output, outputSize, {ThirtyTwoBitCaller()}, &information);
  *returned = static_cast<DWORD>(information);
  return Win32ErrorOf(status);
}

DWORD Open(void*, const sim::DeviceOpenRequest& request, HANDLE* handle) {
  HANDLE kernelHandle = nullptr;
  NTSTATUS status = kernel::UserCreateFile(request.path, nullptr, request.access, request.share,
                                           {ThirtyTwoBitCaller()}, &kernelHandle);
  if (!NT_SUCCESS(status)) return Win32ErrorOf(status);
  *handle = WrapKernelHandle(kernelHandle);
  return ERROR_SUCCESS;
}

const sim::UserIoOperations kOperations{nullptr, nullptr, Control};

}  // namespace

void InstallDevicePaths() {
  // A function-local static runs the registration only once, even when callers race.
  static const bool installed = [] {
    sim::RegisterUserIo(kDeviceHandleType, kOperations);
    sim::SetDeviceOpener(Open, nullptr);
    return true;
  }();
  (void)installed;
}

HANDLE WrapKernelHandle(HANDLE kernelHandle) {
  auto* body = sim::NewObject<DeviceHandle>(&kDeviceHandleType, kernelHandle);
  HANDLE handle = sim::InsertHandle(body);
  // Drops the creation reference once the handle exists, so the handle alone keeps the wrapper
  // alive.
  sim::DereferenceObject(body);
  return handle;
}

HANDLE KernelHandleOf(HANDLE userHandle) {
  void* body = nullptr;
  // A handle of any other object type fails here and answers null.
  if (!NT_SUCCESS(sim::ReferenceObjectByHandle(userHandle, &kDeviceHandleType, &body))) return nullptr;
  HANDLE kernelHandle = static_cast<DeviceHandle*>(body)->kernelHandle;
  // The kernel handle is read before the reference goes, and the caller receives no reference of
  // its own.
  sim::DereferenceObject(body);
  return kernelHandle;
}

bool ThirtyTwoBitCaller() { return sim::IsThirtyTwoBitProcess(); }

}  // namespace ks::user
