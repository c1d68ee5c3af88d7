// I/O request packets and the I/O manager's calls on them.
//
// An IRP carries one stack location per device it can pass: IoCallDriver moves it one location down and
// calls the device's driver through DRIVER_OBJECT.MajorFunction; IoCompleteRequest walks it back up,
// calling on the way each completion routine that a driver set in the location below its own, on the
// completing thread and at its IRQL. A routine that answers STATUS_MORE_PROCESSING_REQUIRED stops the walk:
// its driver owns the IRP again (it may free it, send it again or complete it further). An IRP from
// IoAllocateIrp must be kept that way by its creator's own completion routine.
//
// The verifier follows every IRP's owner and reports: completing an IRP that is not in a driver's hands
// (twice, or while it is being completed), freeing or reusing one that a driver below still holds, sending
// one that is being completed, running out of stack locations, and completing with STATUS_PENDING.
#pragma once

#include <devioctl.h>
#include <km/DeviceObject.h>
#include <km/Pnp.h>
#include <km/Power.h>
#include <km/SpinLock.h>
#include <km/Sync.h>
#include <km/UnicodeString.h>

#define IO_TYPE_DEVICE 3
#define IO_TYPE_DRIVER 4
#define IO_TYPE_FILE 5
#define IO_TYPE_IRP 6

// What the platform's alignment of some stack-location fields to pointer size gives: the layout where
// Parameters.Others.Argument1..4 overlay the typed parameters the way drivers expect.
#define POINTER_ALIGNMENT alignas(8)

typedef struct _IO_STATUS_BLOCK {
  union {
    NTSTATUS Status;
    PVOID Pointer;
  };
  ULONG_PTR Information;
} IO_STATUS_BLOCK, *PIO_STATUS_BLOCK;

typedef struct _MDL MDL, *PMDL;

// An open file: for this machine, an open device (a filter, a pin). Made by the I/O manager on every
// create; FsContext and FsContext2 belong to the driver that serves the device.
typedef struct _FILE_OBJECT {
  CSHORT Type;
  CSHORT Size;
  // The device the file was opened on (the bottom of its stack; requests go to the top).
  PDEVICE_OBJECT DeviceObject;
  PVOID Vpb;
  PVOID FsContext;
  PVOID FsContext2;
  NTSTATUS FinalStatus;
  // The file this one was opened relative to (a pin's filter), or null.
  struct _FILE_OBJECT* RelatedFileObject;
  BOOLEAN LockOperation;
  BOOLEAN DeletePending;
  BOOLEAN ReadAccess;
  BOOLEAN WriteAccess;
  BOOLEAN DeleteAccess;
  BOOLEAN SharedRead;
  BOOLEAN SharedWrite;
  BOOLEAN SharedDelete;
  ULONG Flags;
  // What the open named after the device: "\<reference string>..." for a device-interface open, the name
  // given relative to RelatedFileObject otherwise. May hold binary records (a pin's connect request).
  UNICODE_STRING FileName;
  LARGE_INTEGER CurrentByteOffset;
} FILE_OBJECT, *PFILE_OBJECT;

typedef struct _SHARE_ACCESS {
  ULONG OpenCount;
  ULONG Readers;
  ULONG Writers;
  ULONG Deleters;
  ULONG SharedRead;
  ULONG SharedWrite;
  ULONG SharedDelete;
} SHARE_ACCESS, *PSHARE_ACCESS;

typedef struct _IO_SECURITY_CONTEXT {
  PVOID SecurityQos;
  PVOID AccessState;
  ACCESS_MASK DesiredAccess;
  ULONG FullCreateOptions;
} IO_SECURITY_CONTEXT, *PIO_SECURITY_CONTEXT;

struct _IRP;
typedef NTSTATUS IO_COMPLETION_ROUTINE(PDEVICE_OBJECT DeviceObject, struct _IRP* Irp, PVOID Context);
typedef IO_COMPLETION_ROUTINE* PIO_COMPLETION_ROUTINE;
typedef VOID DRIVER_CANCEL(PDEVICE_OBJECT DeviceObject, struct _IRP* Irp);
typedef DRIVER_CANCEL* PDRIVER_CANCEL;

// IO_STACK_LOCATION.Control
#define SL_PENDING_RETURNED 0x01
#define SL_ERROR_RETURNED 0x02
#define SL_INVOKE_ON_CANCEL 0x20
#define SL_INVOKE_ON_SUCCESS 0x40
#define SL_INVOKE_ON_ERROR 0x80

typedef struct _IO_STACK_LOCATION {
  UCHAR MajorFunction;
  UCHAR MinorFunction;
  UCHAR Flags;
  UCHAR Control;
  union {
    struct {
      PIO_SECURITY_CONTEXT SecurityContext;
      ULONG Options;  // create disposition << 24 | create options
      POINTER_ALIGNMENT USHORT FileAttributes;
      USHORT ShareAccess;
      POINTER_ALIGNMENT ULONG EaLength;
    } Create;
    struct {
      ULONG Length;
      POINTER_ALIGNMENT ULONG Key;
      LARGE_INTEGER ByteOffset;
    } Read;
    struct {
      ULONG Length;
      POINTER_ALIGNMENT ULONG Key;
      LARGE_INTEGER ByteOffset;
    } Write;
    // IRP_MJ_DEVICE_CONTROL and IRP_MJ_INTERNAL_DEVICE_CONTROL.
    struct {
      ULONG OutputBufferLength;
      POINTER_ALIGNMENT ULONG InputBufferLength;
      POINTER_ALIGNMENT ULONG IoControlCode;
      PVOID Type3InputBuffer;  // METHOD_NEITHER: the caller's input buffer
    } DeviceIoControl;
    struct {
      DEVICE_RELATION_TYPE Type;
    } QueryDeviceRelations;
    struct {
      const GUID* InterfaceType;
      USHORT Size;
      USHORT Version;
      PINTERFACE Interface;
      PVOID InterfaceSpecificData;
    } QueryInterface;
    struct {
      PDEVICE_CAPABILITIES Capabilities;
    } DeviceCapabilities;
    struct {
      BUS_QUERY_ID_TYPE IdType;
    } QueryId;
    struct {
      DEVICE_TEXT_TYPE DeviceTextType;
      POINTER_ALIGNMENT LCID LocaleId;
    } QueryDeviceText;
    struct {
      BOOLEAN InPath;
      BOOLEAN Reserved[3];
      POINTER_ALIGNMENT DEVICE_USAGE_NOTIFICATION_TYPE Type;
    } UsageNotification;
    struct {
      SYSTEM_POWER_STATE PowerState;
    } WaitWake;
    struct {
      ULONG SystemContext;
      POINTER_ALIGNMENT POWER_STATE_TYPE Type;
      POINTER_ALIGNMENT POWER_STATE State;
      POINTER_ALIGNMENT POWER_ACTION ShutdownType;
    } Power;
    struct {
      PCM_RESOURCE_LIST AllocatedResources;
      PCM_RESOURCE_LIST AllocatedResourcesTranslated;
    } StartDevice;
    // Internal USB requests carry their URB in Argument1.
    struct {
      PVOID Argument1;
      PVOID Argument2;
      PVOID Argument3;
      PVOID Argument4;
    } Others;
  } Parameters;
  PDEVICE_OBJECT DeviceObject;
  PFILE_OBJECT FileObject;
  PIO_COMPLETION_ROUTINE CompletionRoutine;
  PVOID Context;
} IO_STACK_LOCATION, *PIO_STACK_LOCATION;

static_assert(offsetof(IO_STACK_LOCATION, Parameters) == 8);
static_assert(sizeof(((IO_STACK_LOCATION*)nullptr)->Parameters) == 32);

// Where an IRP is, for the verifier; see the header comment.
typedef enum _IRP_OWNER {
  IrpWithCreator,     // allocated or reused, not sent yet
  IrpInDriver,        // sent: a driver of the stack holds it (in its dispatch routine or queued)
  IrpCompleting,      // IoCompleteRequest is walking it up
  IrpKeptByRoutine,   // a completion routine runs on it or answered STATUS_MORE_PROCESSING_REQUIRED
  IrpBackWithCreator  // the walk reached the top
} IRP_OWNER;

typedef struct _IRP {
  CSHORT Type;
  USHORT Size;
  PMDL MdlAddress;
  ULONG Flags;
  union {
    struct _IRP* MasterIrp;
    LONG IrpCount;
    PVOID SystemBuffer;  // METHOD_BUFFERED: the request's one system buffer
  } AssociatedIrp;
  LIST_ENTRY ThreadListEntry;
  IO_STATUS_BLOCK IoStatus;
  KPROCESSOR_MODE RequestorMode;
  BOOLEAN PendingReturned;
  CHAR StackCount;
  CHAR CurrentLocation;  // StackCount + 1 while with the creator; 1 at the bottom location
  BOOLEAN Cancel;
  KIRQL CancelIrql;
  CCHAR ApcEnvironment;
  UCHAR AllocationFlags;
  PIO_STATUS_BLOCK UserIosb;
  PKEVENT UserEvent;
  PDRIVER_CANCEL volatile CancelRoutine;
  PVOID UserBuffer;  // METHOD_NEITHER: the caller's output buffer
  union {
    struct {
      PVOID DriverContext[4];
      PKTHREAD Thread;
      PCHAR AuxiliaryBuffer;
      struct {
        LIST_ENTRY ListEntry;
        struct _IO_STACK_LOCATION* CurrentStackLocation;
      };
      PFILE_OBJECT OriginalFileObject;
    } Overlay;
  } Tail;
  // The I/O manager's own; drivers leave these alone.
  struct {
    volatile LONG Owner;      // IRP_OWNER
    BOOLEAN ThirtyTwoBit;     // the request came from a 32-bit process (IoIs32bitProcess)
    BOOLEAN FromIoAllocateIrp;
  } Io;
} IRP, *PIRP;

#define IoSizeOfIrp(StackSize) ((USHORT)(sizeof(IRP) + (StackSize) * sizeof(IO_STACK_LOCATION)))

// IRP.Flags
#define IRP_BUFFERED_IO 0x00000010
#define IRP_DEALLOCATE_BUFFER 0x00000020
#define IRP_INPUT_OPERATION 0x00000040
#define IRP_CREATE_OPERATION 0x00000080
#define IRP_CLOSE_OPERATION 0x00000400

// Answered by a completion routine that keeps the IRP; STATUS_CONTINUE_COMPLETION lets the walk go on.
#define STATUS_CONTINUE_COMPLETION STATUS_SUCCESS

// From non-paged pool; null when it runs out. The IRP starts with its creator (CurrentLocation =
// StackSize + 1), status 0.
PIRP IoAllocateIrp(CCHAR StackSize, BOOLEAN ChargeQuota);
VOID IoFreeIrp(PIRP Irp);
// Makes a finished IRP as new, keeping its size; IoStatus.Status = Status.
VOID IoReuseIrp(PIRP Irp, NTSTATUS Status);

inline PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP Irp) { return Irp->Tail.Overlay.CurrentStackLocation; }
inline PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP Irp) { return Irp->Tail.Overlay.CurrentStackLocation - 1; }
inline VOID IoSetNextIrpStackLocation(PIRP Irp) {
  Irp->CurrentLocation--;
  Irp->Tail.Overlay.CurrentStackLocation--;
}
// The next driver gets this driver's location as it stands (for passing an IRP down without a completion
// routine).
inline VOID IoSkipCurrentIrpStackLocation(PIRP Irp) {
  Irp->CurrentLocation++;
  Irp->Tail.Overlay.CurrentStackLocation++;
}
// Copies the parameters and file object, not the completion routine.
VOID IoCopyCurrentIrpStackLocationToNext(PIRP Irp);
inline VOID IoMarkIrpPending(PIRP Irp) { IoGetCurrentIrpStackLocation(Irp)->Control |= SL_PENDING_RETURNED; }

// Sets the routine in the next stack location (the one the next-lower driver gets).
VOID IoSetCompletionRoutine(PIRP Irp, PIO_COMPLETION_ROUTINE CompletionRoutine, PVOID Context,
                            BOOLEAN InvokeOnSuccess, BOOLEAN InvokeOnError, BOOLEAN InvokeOnCancel);
// As IoSetCompletionRoutine; nothing is allocated here, so it always answers STATUS_SUCCESS.
NTSTATUS IoSetCompletionRoutineEx(PDEVICE_OBJECT DeviceObject, PIRP Irp, PIO_COMPLETION_ROUTINE CompletionRoutine,
                                  PVOID Context, BOOLEAN InvokeOnSuccess, BOOLEAN InvokeOnError,
                                  BOOLEAN InvokeOnCancel);

// Up to DISPATCH_LEVEL. Moves the IRP to the next location, which names DeviceObject, and calls its
// driver's dispatch routine for the location's major function. Answers what the routine answered.
NTSTATUS IoCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp);
// Passive level. Sends the IRP with the current location copied to the next-lower DeviceObject and waits
// until it comes back; the caller owns it again then. TRUE when it was sent.
BOOLEAN IoForwardIrpSynchronously(PDEVICE_OBJECT DeviceObject, PIRP Irp);
// Up to DISPATCH_LEVEL. Irp->IoStatus must be set; STATUS_PENDING is not a final status.
VOID IoCompleteRequest(PIRP Irp, CCHAR PriorityBoost);

// Cancelling: IoCancelIrp sets Irp->Cancel and, when a cancel routine is set, calls it holding the cancel
// spin lock at DISPATCH_LEVEL with Irp->CancelIrql to release it with; the routine must release it.
// Answers whether a cancel routine was called.
BOOLEAN IoCancelIrp(PIRP Irp);
// Atomically swaps the IRP's cancel routine; answers the one it replaced.
PDRIVER_CANCEL IoSetCancelRoutine(PIRP Irp, PDRIVER_CANCEL CancelRoutine);
VOID IoAcquireCancelSpinLock(PKIRQL Irql);
VOID IoReleaseCancelSpinLock(KIRQL Irql);

inline KPROCESSOR_MODE IoGetRequestorMode(PIRP Irp) { return Irp->RequestorMode; }
// TRUE when the request came from a 32-bit process. With a null IRP: whether the user request the calling
// thread is serving came from one.
BOOLEAN IoIs32bitProcess(PIRP Irp);
// UserMode while the calling thread serves a request from user mode, KernelMode otherwise.
KPROCESSOR_MODE ExGetPreviousMode();

// Share access of a device open, as file systems and the I/O manager keep it. The check answers
// STATUS_SHARING_VIOLATION when the requested access or sharing conflicts with the opens recorded.
NTSTATUS IoCheckShareAccess(ACCESS_MASK DesiredAccess, ULONG DesiredShareAccess, PFILE_OBJECT FileObject,
                            PSHARE_ACCESS ShareAccess, BOOLEAN Update);
VOID IoSetShareAccess(ACCESS_MASK DesiredAccess, ULONG DesiredShareAccess, PFILE_OBJECT FileObject,
                      PSHARE_ACCESS ShareAccess);
VOID IoRemoveShareAccess(PFILE_OBJECT FileObject, PSHARE_ACCESS ShareAccess);
