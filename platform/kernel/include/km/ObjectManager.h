// The object manager's calls on the machine's objects (sim/Object.h) and its one handle table
// (sim/HandleTable.h): an event that user mode made with CreateEvent is a KEVENT here once referenced by
// its handle, and a device handle from CreateFile is a FILE_OBJECT.
#pragma once

#include <km/KernelTypes.h>
#include <sim/Object.h>

typedef const sim::ObjectType* POBJECT_TYPE;

extern POBJECT_TYPE* ExEventObjectType;
extern POBJECT_TYPE* IoFileObjectType;

typedef struct _OBJECT_HANDLE_INFORMATION {
  ULONG HandleAttributes;
  ACCESS_MASK GrantedAccess;
} OBJECT_HANDLE_INFORMATION, *POBJECT_HANDLE_INFORMATION;

// Passive level. Adds a reference for the caller, released with ObDereferenceObject. ObjectType null
// accepts any type. STATUS_INVALID_HANDLE for a value that is not an open handle, STATUS_OBJECT_TYPE_MISMATCH
// for an object of another type. Handles carry no access rights on this machine: DesiredAccess is not
// checked, and HandleInformation (optional) reports the access asked for.
NTSTATUS ObReferenceObjectByHandle(HANDLE Handle, ACCESS_MASK DesiredAccess, POBJECT_TYPE ObjectType,
                                   KPROCESSOR_MODE AccessMode, PVOID* Object,
                                   POBJECT_HANDLE_INFORMATION HandleInformation);
// Up to DISPATCH_LEVEL.
VOID ObReferenceObject(PVOID Object);
// Up to DISPATCH_LEVEL. The last reference of a file object closes the file (IRP_MJ_CLOSE to its driver);
// dropped above PASSIVE_LEVEL, that happens on a system worker thread, as the platform defers it.
VOID ObDereferenceObject(PVOID Object);
#define ObfReferenceObject ObReferenceObject
#define ObfDereferenceObject ObDereferenceObject
