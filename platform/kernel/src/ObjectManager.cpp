/*
 * Defines the kernel's object types and builds the Ob* reference calls on the sim handle table and
 * its object reference counts. A handle can name a FileHandle object, and
 * ObReferenceObjectByHandle unwraps it to the file object before checking the type.
 * ObDereferenceObject hands a file object's last references to a work item when the caller is
 * above PASSIVE_LEVEL, because closing a file calls its driver.
 */
#include <km/Irql.h>
#include <km/ObjectManager.h>
#include <km/Verifier.h>
#include <km/WorkItem.h>

#include <sim/HandleTable.h>

#include "IoInternal.h"

namespace kernel {

const sim::ObjectType DeviceObjectType{"Device", false};
const sim::ObjectType FileObjectType{"File", false};
const sim::ObjectType FileHandleType{"FileHandle", false};

namespace {

// These variables give the exported POBJECT_TYPE* symbols something to point at; a driver
// dereferences the export once to get the type.
POBJECT_TYPE eventType = &sim::EventObjectType;
POBJECT_TYPE fileType = &FileObjectType;

// The heap context of a deferred dereference; it carries its work item so the callback can free
// it.
struct DeferredDereference {
  PIO_WORKITEM item;
  PVOID object;
};

VOID DereferenceLater(PDEVICE_OBJECT, PVOID context) {
  auto* deferred = static_cast<DeferredDereference*>(context);
  // The work item is freed first, then the reference is dropped, then the context is deleted.
  IoFreeWorkItem(deferred->item);
  sim::DereferenceObject(deferred->object);
  delete deferred;
}

}  // namespace
}  // namespace kernel

POBJECT_TYPE* ExEventObjectType = &kernel::eventType;
POBJECT_TYPE* IoFileObjectType = &kernel::fileType;

NTSTATUS ObReferenceObjectByHandle(HANDLE Handle, ACCESS_MASK DesiredAccess, POBJECT_TYPE ObjectType,
                                   KPROCESSOR_MODE AccessMode, PVOID* Object,
                                   POBJECT_HANDLE_INFORMATION HandleInformation) {
  kernel::VerifyIrqlAtMost("ObReferenceObjectByHandle", PASSIVE_LEVEL);
  void* body;
  // The handle is resolved without a type filter. The type is checked only after a FileHandle is
  // unwrapped, so a file handle passes an IoFileObjectType check.
  NTSTATUS status = sim::ReferenceObjectByHandle(Handle, nullptr, &body);
  if (!NT_SUCCESS(status)) return status;
  if (sim::TypeOfObject(body) == &kernel::FileHandleType) {
    void* file = kernel::FileOfHandleObject(body);
    // The file is referenced before the handle object's reference is dropped, so the file cannot
    // go away in between.
    sim::ReferenceObject(file);
    sim::DereferenceObject(body);
    body = file;
  }
  // A null ObjectType accepts an object of any type.
  if (ObjectType != nullptr && sim::TypeOfObject(body) != ObjectType) {
    sim::DereferenceObject(body);
    return STATUS_OBJECT_TYPE_MISMATCH;
  }
  *Object = body;
  if (HandleInformation != nullptr) {
    HandleInformation->HandleAttributes = 0;
    // Reports the desired access as granted; no access check is made here.
    HandleInformation->GrantedAccess = DesiredAccess;
  }
  return STATUS_SUCCESS;
}

VOID ObReferenceObject(PVOID Object) {
  kernel::VerifyIrqlAtMost("ObReferenceObject", DISPATCH_LEVEL);
  sim::ReferenceObject(Object);
}

VOID ObDereferenceObject(PVOID Object) {
  kernel::VerifyIrqlAtMost("ObDereferenceObject", DISPATCH_LEVEL);
  if (KeGetCurrentIrql() > PASSIVE_LEVEL && sim::TypeOfObject(Object) == &kernel::FileObjectType) {
    // Closing a file calls its driver at passive level, so a reference dropped higher goes to a worker.
    PIO_WORKITEM item = IoAllocateWorkItem(static_cast<PFILE_OBJECT>(Object)->DeviceObject);
    // If no work item can be allocated, the reference is dropped at once at the current level.
    if (item != nullptr) {
      IoQueueWorkItem(item, kernel::DereferenceLater, DelayedWorkQueue,
                      new kernel::DeferredDereference{item, Object});
      return;
    }
  }
  sim::DereferenceObject(Object);
}
