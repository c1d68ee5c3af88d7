/*
 * Opens device files for user-mode callers and carries their device I/O controls to the driver
 * stack as IRPs. UserCreateFile resolves either a device path or a path relative to an open file,
 * builds a FileBody, admits it against the exclusive-device and share-access rules, sends
 * IRP_MJ_CREATE and, on success, wraps the file in a handle object. When the last handle goes,
 * IRP_MJ_CLEANUP is sent, pending requests are cancelled and share access is released. The file's
 * last reference then sends IRP_MJ_CLOSE and gives back the open counts. ControlFile checks rights
 * and buffers, stages the buffers for the transfer method and waits for the IRP.
 */
#include <interlocked.h>
#include <km/Mdl.h>
#include <km/ObjectManager.h>
#include <km/Pool.h>
#include <km/UserIo.h>
#include <km/Verifier.h>

#include <sim/HandleTable.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "DeviceInterfaces.h"
#include "IoInternal.h"

namespace kernel {
namespace {

constexpr ULONG kSystemBufferTag = 0x62536F49;  // "IoSb"

// A file object and what the I/O manager keeps with it. The FILE_OBJECT comes first: the object's body
// pointer is the PFILE_OBJECT drivers see.
struct FileBody {
  FILE_OBJECT file{};
  // The devnode found at create; its open count and its share records (looked up with the name)
  // are kept against it.
  DeviceNode* node = nullptr;
  // The device whose open count the file holds (the top of the stack at open).
  PDEVICE_OBJECT counted = nullptr;
  // Device-path opens: the share record the file counts in.
  SHARE_ACCESS* share = nullptr;
  // Rights already mapped by MapGenericAccess; HasAccessFor checks each control code against them.
  ACCESS_MASK granted = 0;
  // Carried into every IRP and UserRequestScope that the file's requests make.
  bool thirtyTwoBit = false;
  // The driver accepted the create: the file's end is reported with IRP_MJ_CLOSE.
  bool opened = false;
  // Owns the characters FileName.Buffer points at, so it must not change after NewFile.
  std::u16string name;
  // Device controls wait through it, and DestroyHandle cancels whatever is still pending.
  OutstandingRequests outstanding;
};
static_assert(offsetof(FILE_OBJECT, Type) == 0);

// A handle's object: holds one reference on its file, and its last reference is the file's last handle.
struct FileHandleBody {
  // Holds the file's creation reference, which DestroyHandle drops.
  FileBody* file;
};

// Only valid for file objects made by NewFile; any other FILE_OBJECT has no FileBody around it.
FileBody* BodyOf(PFILE_OBJECT file) { return reinterpret_cast<FileBody*>(file); }

// IRP_MJ_CLEANUP or IRP_MJ_CLOSE for an opened file.
void SendFileRequest(FileBody* body, UCHAR major, KPROCESSOR_MODE mode) {
  PDEVICE_OBJECT top = TopOfStack(body->file.DeviceObject);
  PIRP irp = NewRequestIrp(top, {major, 0, mode, body->thirtyTwoBit, &body->file});
  if (irp == nullptr) {
    // With no IRP the driver never sees the request; the verifier report ends the process unless a
    // VerifierCapture is active.
    VerifierFailure(major == IRP_MJ_CLOSE ? "IRP_MJ_CLOSE" : "IRP_MJ_CLEANUP", "no IRP for file %p",
                    static_cast<void*>(&body->file));
    return;
  }
  irp->Flags |= major == IRP_MJ_CLOSE ? IRP_CLOSE_OPERATION : 0;
  SendIrpAndWait(top, irp, nullptr);
}

// Runs on the file's last reference. Only a file whose create succeeded gets IRP_MJ_CLOSE and
// returns the device and node counts. After a failed create, UserCreateFile has already undone
// them. The device and related-file references taken in NewFile are dropped in every case.
void DestroyFile(void* object) {
  auto* body = static_cast<FileBody*>(object);
  if (body->opened) {
    SendFileRequest(body, IRP_MJ_CLOSE, KernelMode);
    InterlockedDecrement(&body->counted->ReferenceCount);
    CountOpenFile(body->node, -1);
  }
  if (body->file.RelatedFileObject != nullptr) ObDereferenceObject(body->file.RelatedFileObject);
  ObDereferenceObject(body->file.DeviceObject);
  body->~FileBody();
}

// Cleanup comes first, then pending requests are cancelled and share access is released. Only
// after that is the file's reference dropped, which may run DestroyFile and its close.
void DestroyHandle(void* object) {
  FileBody* body = static_cast<FileHandleBody*>(object)->file;
  {
    UserRequestScope scope(body->thirtyTwoBit);
    SendFileRequest(body, IRP_MJ_CLEANUP, UserMode);
  }
  body->outstanding.CancelAll();
  if (body->share != nullptr) {
    std::lock_guard lock(ShareLock());
    IoRemoveShareAccess(&body->file, body->share);
  }
  ObDereferenceObject(&body->file);
}

// Example: GENERIC_READ | SYNCHRONIZE gives FILE_GENERIC_READ | SYNCHRONIZE; bits that are not
// generic pass through unchanged.
ACCESS_MASK MapGenericAccess(ACCESS_MASK access) {
  ACCESS_MASK mapped = access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
  if (access & GENERIC_READ) mapped |= FILE_GENERIC_READ;
  if (access & GENERIC_WRITE) mapped |= FILE_GENERIC_WRITE;
  if (access & GENERIC_EXECUTE) mapped |= FILE_GENERIC_EXECUTE;
  if (access & GENERIC_ALL) mapped |= FILE_ALL_ACCESS;
  return mapped;
}

constexpr std::u16string_view kPrefixes[] = {u"\\\\?\\", u"\\\\.\\"};

// Where a create goes: the node, the device opened and the name the driver sees.
struct CreateTarget {
  DeviceNode* node = nullptr;
  PDEVICE_OBJECT device = nullptr;
  FileBody* related = nullptr;  // referenced
  std::u16string fileName;
};

// A related open leaves a reference in target.related, which the caller must hand on or drop, and
// passes path through unchanged as the file name.
NTSTATUS Resolve(std::u16string_view path, HANDLE related, CreateTarget& target) {
  if (related != nullptr) {
    PVOID object;
    if (!NT_SUCCESS(ObReferenceObjectByHandle(related, 0, *IoFileObjectType, UserMode, &object, nullptr))) {
      return STATUS_INVALID_HANDLE;
    }
    target.related = BodyOf(static_cast<PFILE_OBJECT>(object));
    target.node = target.related->node;
    target.device = target.related->file.DeviceObject;
    target.fileName = path;
    return STATUS_SUCCESS;
  }
  if (!IsDevicePath(path)) return STATUS_OBJECT_NAME_NOT_FOUND;
  // Both prefixes are four characters long, so either is stripped by this one length.
  std::u16string_view rest = path.substr(kPrefixes[0].size());
  std::u16string reference;
  size_t nameLength;
  if (!FindEnabledInterface(rest, target.node, reference, nameLength)) return STATUS_OBJECT_NAME_NOT_FOUND;
  target.device = target.node->Pdo();
  // Example: with reference "r" and the text after the interface name "\x", the driver sees
  // "\r\x".
  if (!reference.empty()) target.fileName = u"\\" + reference;
  target.fileName += rest.substr(nameLength);
  return STATUS_SUCCESS;
}

// The file object of a create, holding the references its fields stand for.
FileBody* NewFile(CreateTarget& target, ACCESS_MASK access, const UserCaller& caller) {
  void* object = sim::CreateObject(&FileObjectType, sizeof(FileBody), DestroyFile);
  auto* body = new (object) FileBody;
  body->node = target.node;
  body->granted = access;
  body->thirtyTwoBit = caller.thirtyTwoBit;
  body->name = std::move(target.fileName);
  PFILE_OBJECT file = &body->file;
  file->Type = IO_TYPE_FILE;
  file->Size = sizeof(FILE_OBJECT);
  file->DeviceObject = target.device;
  // NewFile's own device reference; DestroyFile drops it.
  ObReferenceObject(target.device);
  file->RelatedFileObject = target.related != nullptr ? &target.related->file : nullptr;
  // The related reference now belongs to the file; clearing it keeps UserCreateFile from dropping
  // it a second time.
  target.related = nullptr;
  file->FileName.Buffer = body->name.data();
  file->FileName.Length = static_cast<USHORT>(body->name.size() * sizeof(WCHAR));
  file->FileName.MaximumLength = file->FileName.Length;
  return body;
}

// Takes the device-path open's place among the device's opens: exclusive devices and share access.
NTSTATUS Admit(FileBody* body, PDEVICE_OBJECT top, ACCESS_MASK access, ULONG shareAccess, bool devicePath) {
  std::lock_guard lock(ShareLock());
  // An exclusive device admits a device-path open only while no file counts on it. Relative opens
  // skip this check and the share check, but still add to the count.
  if (devicePath && (top->Flags & DO_EXCLUSIVE) && top->ReferenceCount != 0) return STATUS_ACCESS_DENIED;
  if (devicePath) {
    SHARE_ACCESS* share = ShareAccessOf(body->node, std::u16string_view(body->name));
    // TRUE records the access in the share record on success; DestroyHandle or Withdraw removes
    // it.
    NTSTATUS status = IoCheckShareAccess(access, shareAccess, &body->file, share, TRUE);
    if (!NT_SUCCESS(status)) return status;
    body->share = share;
  }
  InterlockedIncrement(&top->ReferenceCount);
  body->counted = top;
  return STATUS_SUCCESS;
}

// Undoes Admit, even after a partial one: share and counted are set only once their step
// succeeded, so only the steps taken are undone.
void Withdraw(FileBody* body) {
  std::lock_guard lock(ShareLock());
  if (body->share != nullptr) IoRemoveShareAccess(&body->file, body->share);
  body->share = nullptr;
  if (body->counted != nullptr) InterlockedDecrement(&body->counted->ReferenceCount);
  body->counted = nullptr;
}

// FILE_ANY_ACCESS needs nothing. A code whose access includes FILE_WRITE_ACCESS is refused on a
// handle opened with GENERIC_READ alone, because FILE_GENERIC_READ lacks FILE_WRITE_DATA.
bool HasAccessFor(ULONG ioControlCode, ACCESS_MASK granted) {
  ULONG required = ACCESS_FROM_CTL_CODE(ioControlCode);
  if ((required & FILE_READ_ACCESS) && !(granted & FILE_READ_DATA)) return false;
  if ((required & FILE_WRITE_ACCESS) && !(granted & FILE_WRITE_DATA)) return false;
  return true;
}

}  // namespace

// Maps a handle object's body to the FILE_OBJECT inside the file it references.
void* FileOfHandleObject(void* handleBody) { return &static_cast<FileHandleBody*>(handleBody)->file->file; }

bool IsDevicePath(std::u16string_view path) {
  for (std::u16string_view prefix : kPrefixes) {
    if (path.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

NTSTATUS UserCreateFile(std::u16string_view path, HANDLE related, ACCESS_MASK desiredAccess, ULONG shareAccess,
                        const UserCaller& caller, HANDLE* handle) {
  VerifyIrqlAtMost("UserCreateFile", PASSIVE_LEVEL);
  ACCESS_MASK access = MapGenericAccess(desiredAccess);
  CreateTarget target;
  NTSTATUS status = Resolve(path, related, target);
  if (!NT_SUCCESS(status)) return status;
  // On a false result the only thing to undo is the related reference Resolve took.
  if (!CountNewOpen(target.node)) {
    if (target.related != nullptr) ObDereferenceObject(&target.related->file);
    return STATUS_NO_SUCH_DEVICE;
  }
  // Only opens without a related handle are device-path opens for Admit's checks.
  bool devicePath = related == nullptr;
  FileBody* body = NewFile(target, access, caller);
  PDEVICE_OBJECT top = TopOfStack(body->file.DeviceObject);
  status = Admit(body, top, access, shareAccess, devicePath);
  if (NT_SUCCESS(status)) {
    PIRP irp = NewRequestIrp(top, {IRP_MJ_CREATE, 0, UserMode, caller.thirtyTwoBit, &body->file});
    if (irp == nullptr) {
      status = STATUS_INSUFFICIENT_RESOURCES;
    } else {
      IO_SECURITY_CONTEXT security{nullptr, nullptr, access, 0};
      PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
      next->Parameters.Create.SecurityContext = &security;
      next->Parameters.Create.Options = 1u << 24;  // FILE_OPEN
      next->Parameters.Create.ShareAccess = static_cast<USHORT>(shareAccess);
      irp->Flags |= IRP_CREATE_OPERATION;
      UserRequestScope scope(caller.thirtyTwoBit);
      status = SendIrpAndWait(top, irp, nullptr);
    }
  }
  // Undo in reverse order. Dropping the body runs DestroyFile with opened still false, so no close
  // is sent and the counts are not given back twice.
  if (!NT_SUCCESS(status)) {
    Withdraw(body);
    CountOpenFile(body->node, -1);
    sim::DereferenceObject(body);
    return status;
  }
  // From here on, DestroyFile sends IRP_MJ_CLOSE and returns the counts.
  body->opened = true;
  void* handleObject = sim::CreateObject(&FileHandleType, sizeof(FileHandleBody), DestroyHandle);
  // The body's creation reference passes to the handle object.
  static_cast<FileHandleBody*>(handleObject)->file = body;
  *handle = sim::InsertHandle(handleObject);
  // Drops the handle object's creation reference now that it has been inserted.
  sim::DereferenceObject(handleObject);
  return STATUS_SUCCESS;
}

NTSTATUS UserDeviceIoControl(HANDLE handle, ULONG ioControlCode, PVOID inputBuffer, ULONG inputLength,
                             PVOID outputBuffer, ULONG outputLength, const UserCaller& caller,
                             ULONG_PTR* information) {
  VerifyIrqlAtMost("UserDeviceIoControl", PASSIVE_LEVEL);
  *information = 0;
  PVOID object;
  // The reference keeps the file alive for the whole request.
  if (!NT_SUCCESS(ObReferenceObjectByHandle(handle, 0, *IoFileObjectType, UserMode, &object, nullptr))) {
    return STATUS_INVALID_HANDLE;
  }
  NTSTATUS status = ControlFile(static_cast<PFILE_OBJECT>(object), ioControlCode, inputBuffer, inputLength,
                                outputBuffer, outputLength, caller, information);
  ObDereferenceObject(object);
  return status;
}

NTSTATUS ControlFile(PFILE_OBJECT file, ULONG ioControlCode, PVOID inputBuffer, ULONG inputLength,
                     PVOID outputBuffer, ULONG outputLength, const UserCaller& caller, ULONG_PTR* information) {
  *information = 0;
  FileBody* body = BodyOf(file);
  NTSTATUS status = STATUS_SUCCESS;
  ULONG method = METHOD_FROM_CTL_CODE(ioControlCode);
  PVOID systemBuffer = nullptr;
  PMDL mdl = nullptr;
  PIRP irp = nullptr;
  PDEVICE_OBJECT top = TopOfStack(body->file.DeviceObject);
  // Checks run in order: rights from the control code, then the buffers. METHOD_NEITHER pointers
  // are not checked here. The output must be writable except for METHOD_IN_DIRECT, where the
  // driver only reads it.
  if (!HasAccessFor(ioControlCode, body->granted)) {
    status = STATUS_ACCESS_DENIED;
  } else if (method != METHOD_NEITHER && ((inputLength != 0 && !IsAccessibleMemory(inputBuffer, inputLength, false)) ||
                                          (outputLength != 0 && !IsAccessibleMemory(outputBuffer, outputLength,
                                                                                    method != METHOD_IN_DIRECT)))) {
    status = STATUS_ACCESS_VIOLATION;
  } else if ((irp = NewRequestIrp(top, {IRP_MJ_DEVICE_CONTROL, 0, UserMode, caller.thirtyTwoBit, &body->file})) ==
             nullptr) {
    status = STATUS_INSUFFICIENT_RESOURCES;
  }
  // irp is non-null only when every check passed; a later failure frees it unsent.
  if (irp != nullptr) {
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->Parameters.DeviceIoControl.OutputBufferLength = outputLength;
    next->Parameters.DeviceIoControl.InputBufferLength = inputLength;
    next->Parameters.DeviceIoControl.IoControlCode = ioControlCode;
    irp->UserBuffer = outputBuffer;
    // Example: METHOD_BUFFERED with 8 bytes in and 32 out gives a 32-byte buffer holding the input
    // in its first 8 bytes. The direct methods buffer only the input.
    ULONG systemLength = method == METHOD_BUFFERED ? std::max(inputLength, outputLength) : inputLength;
    if (method == METHOD_NEITHER) {
      next->Parameters.DeviceIoControl.Type3InputBuffer = inputBuffer;
    } else if (systemLength != 0) {
      systemBuffer = ExAllocatePoolWithTag(NonPagedPoolNx, systemLength, kSystemBufferTag);
      if (systemBuffer == nullptr) {
        status = STATUS_INSUFFICIENT_RESOURCES;
      } else {
        // Zeroing keeps earlier pool contents from being copied back to the caller beyond what the
        // driver wrote.
        std::memset(systemBuffer, 0, systemLength);
        if (inputLength != 0) std::memcpy(systemBuffer, inputBuffer, inputLength);
        irp->AssociatedIrp.SystemBuffer = systemBuffer;
        // The I/O manager's own buffer: copied back and freed below.
        irp->Flags |= IRP_BUFFERED_IO;
      }
    }
    if (NT_SUCCESS(status) && (method == METHOD_IN_DIRECT || method == METHOD_OUT_DIRECT) && outputLength != 0) {
      // Passing irp makes the MDL the IRP's MdlAddress, which is why a failed probe clears that
      // field before freeing it.
      mdl = IoAllocateMdl(outputBuffer, outputLength, FALSE, FALSE, irp);
      if (mdl == nullptr) {
        status = STATUS_INSUFFICIENT_RESOURCES;
      } else {
        SEH_TRY {
          MmProbeAndLockPages(mdl, UserMode, method == METHOD_IN_DIRECT ? IoReadAccess : IoWriteAccess);
        }
        SEH_EXCEPT(EXCEPTION_EXECUTE_HANDLER) {
          status = GetExceptionCode();
          irp->MdlAddress = nullptr;
          IoFreeMdl(mdl);
          mdl = nullptr;
        }
      }
    }
    if (NT_SUCCESS(status)) {
      if (method == METHOD_BUFFERED && outputLength != 0) irp->Flags |= IRP_INPUT_OPERATION;
      UserRequestScope scope(caller.thirtyTwoBit);
      status = SendIrpAndWait(top, irp, information, &body->outstanding);
      // NT_ERROR excludes warnings, so STATUS_BUFFER_OVERFLOW still copies data back. The clamp
      // stops a large Information from copying past the caller's output buffer.
      if (method == METHOD_BUFFERED && systemBuffer != nullptr && !NT_ERROR(status)) {
        *information = std::min<ULONG_PTR>(*information, outputLength);
        std::memcpy(outputBuffer, systemBuffer, *information);
      }
    } else {
      // The IRP was never sent, so it is freed here.
      IoFreeIrp(irp);
    }
  }
  // After a send as well, the pages stay locked until the driver is done and are unlocked here.
  if (mdl != nullptr) {
    MmUnlockPages(mdl);
    IoFreeMdl(mdl);
  }
  if (systemBuffer != nullptr) ExFreePoolWithTag(systemBuffer, kSystemBufferTag);
  return status;
}

// True only for handles whose object is of FileHandleType; the reference is dropped at once.
bool IsDeviceHandle(HANDLE handle) {
  void* object;
  if (!NT_SUCCESS(sim::ReferenceObjectByHandle(handle, &FileHandleType, &object))) return false;
  sim::DereferenceObject(object);
  return true;
}

}  // namespace kernel
