/*
 * Runs an IRP's life: allocation, sending down one stack location at a time, completion back up
 * through completion routines, and cancellation. Io.Owner holds an ownership state that is changed
 * atomically. Free, reuse, send and complete each check it so misuse is reported. SendIrpAndWait
 * joins allocation, sending, waiting and freeing for requests the I/O manager makes itself.
 * Thread-local flags, set by UserRequestScope, tell IoIs32bitProcess(NULL) and ExGetPreviousMode
 * whether the thread is serving a user request.
 */
#include <km/Irp.h>
#include <km/Irql.h>
#include <km/Pool.h>
#include <km/Verifier.h>

#include <algorithm>
#include <cstring>

#include "IoInternal.h"

namespace kernel {
namespace {

constexpr ULONG kIrpTag = 0x20707249;  // "Irp "

// One cancel spin lock serves every IRP.
KSPIN_LOCK cancelLock = 0;

// Per thread, so concurrent user requests on different threads do not see each other's mode.
thread_local bool servingUser = false;
thread_local bool servingThirtyTwoBit = false;

// Any other value, IrpBackWithCreator included, reads as already completed.
const char* OwnerName(LONG owner) {
  switch (owner) {
    case IrpWithCreator:
      return "with its creator, never sent";
    case IrpInDriver:
      return "held by a driver";
    case IrpCompleting:
      return "being completed";
    case IrpKeptByRoutine:
      return "kept by a completion routine";
    default:
      return "already completed back to its creator";
  }
}

// Acquire and release order make the previous owner's writes to the IRP visible to the next owner.
LONG OwnerOf(PIRP irp) { return __atomic_load_n(&irp->Io.Owner, __ATOMIC_ACQUIRE); }
void SetOwner(PIRP irp, LONG owner) { __atomic_store_n(&irp->Io.Owner, owner, __ATOMIC_RELEASE); }

// Lays out a zeroed IRP of `stackSize` locations with its creator.
void Initialize(PIRP irp, USHORT size, CCHAR stackSize, BOOLEAN fromIoAllocateIrp) {
  // With stackSize 3, CurrentLocation is 4, one past the last location, and CurrentStackLocation
  // points just past the three locations that follow the header. No location is current until
  // IoCallDriver steps down to 3.
  std::memset(irp, 0, size);
  irp->Type = IO_TYPE_IRP;
  irp->Size = size;
  irp->StackCount = stackSize;
  irp->CurrentLocation = static_cast<CHAR>(stackSize + 1);
  irp->Tail.Overlay.CurrentStackLocation = reinterpret_cast<PIO_STACK_LOCATION>(irp + 1) + stackSize;
  // An empty list entry points to itself.
  irp->ThreadListEntry.Flink = irp->ThreadListEntry.Blink = &irp->ThreadListEntry;
  irp->Io.Owner = IrpWithCreator;
  irp->Io.FromIoAllocateIrp = fromIoAllocateIrp;
}

// Freeing and reusing are for whoever holds the IRP outside any driver below it.
bool MayRelease(const char* call, PIRP irp) {
  // An IRP with its creator, kept by a completion routine, or back with its creator may be freed
  // or reused.
  LONG owner = OwnerOf(irp);
  if (owner == IrpInDriver || owner == IrpCompleting) {
    VerifierFailure(call, "IRP %p is %s: a driver below still owns it", static_cast<void*>(irp), OwnerName(owner));
    return false;
  }
  return true;
}

// Completes the IRP and returns the same status. Used for empty dispatch slots and for major
// functions out of range.
NTSTATUS InvalidDeviceRequest(PDEVICE_OBJECT, PIRP irp) {
  irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
  irp->IoStatus.Information = 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_INVALID_DEVICE_REQUEST;
}

// Returning STATUS_MORE_PROCESSING_REQUIRED stops completion here, so the waiting sender, not
// IoCompleteRequest, finishes with the IRP.
NTSTATUS SignalAndKeep(PDEVICE_OBJECT, PIRP, PVOID context) {
  KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// The cancel flag is checked whatever the status, so a cancelled IRP that succeeded still invokes
// a routine that asked only for cancel.
bool ShouldInvoke(const IO_STACK_LOCATION* stack, PIRP irp) {
  NTSTATUS status = irp->IoStatus.Status;
  return (NT_SUCCESS(status) && (stack->Control & SL_INVOKE_ON_SUCCESS)) ||
         (!NT_SUCCESS(status) && (stack->Control & SL_INVOKE_ON_ERROR)) ||
         (__atomic_load_n(&irp->Cancel, __ATOMIC_ACQUIRE) && (stack->Control & SL_INVOKE_ON_CANCEL));
}

}  // namespace

PDRIVER_DISPATCH const InvalidRequestDispatch = InvalidDeviceRequest;

PIRP NewRequestIrp(PDEVICE_OBJECT top, const IrpSetup& setup) {
  VerifyIrqlAtMost("IoAllocateIrp", DISPATCH_LEVEL);
  // Same check as IoAllocateIrp, against the size of the stack the IRP is for.
  if (top->StackSize < 1) {
    VerifierFailure("IoAllocateIrp", "stack size %d; an IRP needs at least one location", top->StackSize);
    return nullptr;
  }
  // As IoAllocateIrp's, from the thread's request blocks: a thread sends one request after another.
  USHORT size = IoSizeOfIrp(top->StackSize);
  auto* irp = static_cast<PIRP>(AllocateRequestPool(size, kIrpTag));
  if (irp == nullptr) return nullptr;
  Initialize(irp, size, top->StackSize, TRUE);
  irp->RequestorMode = setup.requestorMode;
  irp->Io.ThirtyTwoBit = setup.thirtyTwoBit;
  irp->Tail.Overlay.OriginalFileObject = setup.fileObject;
  irp->Tail.Overlay.Thread = KeGetCurrentThread();
  // A PnP or power IRP that no driver answers comes back STATUS_NOT_SUPPORTED; any other starts at
  // 0 (STATUS_SUCCESS).
  irp->IoStatus.Status = setup.major == IRP_MJ_PNP || setup.major == IRP_MJ_POWER ? STATUS_NOT_SUPPORTED : 0;
  // The next location is the top driver's; IoCallDriver makes it current.
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = setup.major;
  next->MinorFunction = setup.minor;
  next->FileObject = setup.fileObject;
  return irp;
}

// A driver may turn a request into buffered I/O itself (kernel streaming does so with its METHOD_NEITHER
// requests): it puts its own pool buffer in SystemBuffer with IRP_BUFFERED_IO | IRP_DEALLOCATE_BUFFER. At the
// end the I/O manager copies an input operation's data back to the caller's buffer, unless the request
// failed, and frees the buffer.
void FinishDriverBufferedIo(PIRP irp) {
  constexpr ULONG kDriverBuffered = IRP_BUFFERED_IO | IRP_DEALLOCATE_BUFFER;
  // Both flags must be set and a buffer present; otherwise the IRP is left untouched.
  if ((irp->Flags & kDriverBuffered) != kDriverBuffered || irp->AssociatedIrp.SystemBuffer == nullptr) return;
  // NT_ERROR is true only for error severity, so a warning status still copies. For a device
  // control with Information 100 and OutputBufferLength 64, only 64 bytes are copied.
  if ((irp->Flags & IRP_INPUT_OPERATION) && !NT_ERROR(irp->IoStatus.Status) && irp->UserBuffer != nullptr) {
    ULONG_PTR bytes = irp->IoStatus.Information;
    // After completion the top driver's location is the next one again, holding the original
    // parameters.
    PIO_STACK_LOCATION request = IoGetNextIrpStackLocation(irp);
    if (request->MajorFunction == IRP_MJ_DEVICE_CONTROL) {
      bytes = std::min<ULONG_PTR>(bytes, request->Parameters.DeviceIoControl.OutputBufferLength);
    }
    std::memcpy(irp->UserBuffer, irp->AssociatedIrp.SystemBuffer, bytes);
  }
  ExFreePool(irp->AssociatedIrp.SystemBuffer);
  irp->AssociatedIrp.SystemBuffer = nullptr;
  // The flags are cleared so that a second call does nothing.
  irp->Flags &= ~kDriverBuffered;
}

void OutstandingRequests::Add(PIRP irp) {
  std::lock_guard lock(mutex_);
  irps_.push_back(irp);
  // Sent on a file whose last handle closed meanwhile: cancelled before it reaches the driver, which then
  // cancels it as soon as it would queue it.
  if (closed_) IoCancelIrp(irp);
}

// Removes every entry for this IRP; an IRP not present leaves the list unchanged.
void OutstandingRequests::Remove(PIRP irp) {
  std::lock_guard lock(mutex_);
  std::erase(irps_, irp);
}

// closed_ stays set, so an Add after this cancels the IRP at once. Cancelling under mutex_ makes a
// concurrent Remove wait until it is done.
void OutstandingRequests::CancelAll() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (PIRP irp : irps_) IoCancelIrp(irp);
}

// The routine goes on the top driver's location before sending. The IRP is tracked before
// IoCallDriver, so CancelAll can reach it, and untracked before IoFreeIrp, so it is never
// cancelled once freed. Without STATUS_PENDING the routine has already run. Because SignalAndKeep
// keeps the IRP, its owner is IrpKeptByRoutine and IoFreeIrp accepts it. Information is read
// before FinishDriverBufferedIo uses and clears the buffer.
NTSTATUS SendIrpAndWait(PDEVICE_OBJECT top, PIRP irp, ULONG_PTR* information, OutstandingRequests* tracked) {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IoSetCompletionRoutine(irp, SignalAndKeep, &done, TRUE, TRUE, TRUE);
  if (tracked != nullptr) tracked->Add(irp);
  if (IoCallDriver(top, irp) == STATUS_PENDING) KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  if (tracked != nullptr) tracked->Remove(irp);
  NTSTATUS status = irp->IoStatus.Status;
  if (information != nullptr) *information = irp->IoStatus.Information;
  FinishDriverBufferedIo(irp);
  IoFreeIrp(irp);
  return status;
}

// The outer values are saved and the destructor restores them, so scopes nest: a 32-bit scope
// inside a 64-bit one gives back 64-bit when it ends.
UserRequestScope::UserRequestScope(bool thirtyTwoBit)
    : outerActive_(servingUser), outerThirtyTwoBit_(servingThirtyTwoBit) {
  servingUser = true;
  servingThirtyTwoBit = thirtyTwoBit;
}

UserRequestScope::~UserRequestScope() {
  servingUser = outerActive_;
  servingThirtyTwoBit = outerThirtyTwoBit_;
}

// thirtyTwoBit may be null when only the mode is wanted.
bool ServingUserRequest(bool* thirtyTwoBit) {
  if (thirtyTwoBit != nullptr) *thirtyTwoBit = servingThirtyTwoBit;
  return servingUser;
}

}  // namespace kernel

using kernel::OwnerName;
using kernel::OwnerOf;
using kernel::SetOwner;
using kernel::VerifierFailure;

// Allocated from nonpaged pool; no location is current until the IRP is sent.
PIRP IoAllocateIrp(CCHAR StackSize, BOOLEAN ChargeQuota) {
  kernel::VerifyIrqlAtMost("IoAllocateIrp", DISPATCH_LEVEL);
  if (StackSize < 1) {
    VerifierFailure("IoAllocateIrp", "stack size %d; an IRP needs at least one location", StackSize);
    return nullptr;
  }
  USHORT size = IoSizeOfIrp(StackSize);
  auto* irp = static_cast<PIRP>(ExAllocatePoolWithTag(NonPagedPoolNx, size, kernel::kIrpTag));
  if (irp != nullptr) kernel::Initialize(irp, size, StackSize, TRUE);
  return irp;
}

// Refused, and not freed, while a driver below owns the IRP. Type is cleared before the memory
// goes back to the pool.
VOID IoFreeIrp(PIRP Irp) {
  kernel::VerifyIrqlAtMost("IoFreeIrp", DISPATCH_LEVEL);
  if (!kernel::MayRelease("IoFreeIrp", Irp)) return;
  Irp->Type = 0;
  ExFreePoolWithTag(Irp, kernel::kIrpTag);
}

// Size, stack count and FromIoAllocateIrp survive; everything else is zeroed, then the status is
// set.
VOID IoReuseIrp(PIRP Irp, NTSTATUS Status) {
  if (!kernel::MayRelease("IoReuseIrp", Irp)) return;
  kernel::Initialize(Irp, Irp->Size, Irp->StackCount, Irp->Io.FromIoAllocateIrp);
  Irp->IoStatus.Status = Status;
}

VOID IoCopyCurrentIrpStackLocationToNext(PIRP Irp) {
  // CurrentLocation 1 is the lowest location, with none below it to copy into.
  if (Irp->CurrentLocation <= 1) {
    VerifierFailure("IoCopyCurrentIrpStackLocationToNext", "IRP %p has no stack location below the current one",
                    static_cast<void*>(Irp));
    return;
  }
  PIO_STACK_LOCATION current = IoGetCurrentIrpStackLocation(Irp);
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(Irp);
  // Copies everything before CompletionRoutine, so the completion routine and context are not
  // copied. Control is cleared so the current location's pending and invoke bits do not carry
  // over.
  std::memcpy(next, current, offsetof(IO_STACK_LOCATION, CompletionRoutine));
  next->Control = 0;
}

// The routine goes on the next location and runs when the driver below completes. It replaces any
// earlier routine and its Control bits.
VOID IoSetCompletionRoutine(PIRP Irp, PIO_COMPLETION_ROUTINE CompletionRoutine, PVOID Context,
                            BOOLEAN InvokeOnSuccess, BOOLEAN InvokeOnError, BOOLEAN InvokeOnCancel) {
  if (Irp->CurrentLocation <= 1) {
    VerifierFailure("IoSetCompletionRoutine", "IRP %p has no stack location below the current one",
                    static_cast<void*>(Irp));
    return;
  }
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(Irp);
  next->CompletionRoutine = CompletionRoutine;
  next->Context = Context;
  next->Control = 0;
  if (InvokeOnSuccess) next->Control |= SL_INVOKE_ON_SUCCESS;
  if (InvokeOnError) next->Control |= SL_INVOKE_ON_ERROR;
  if (InvokeOnCancel) next->Control |= SL_INVOKE_ON_CANCEL;
}

NTSTATUS IoSetCompletionRoutineEx(PDEVICE_OBJECT DeviceObject, PIRP Irp, PIO_COMPLETION_ROUTINE CompletionRoutine,
                                  PVOID Context, BOOLEAN InvokeOnSuccess, BOOLEAN InvokeOnError,
                                  BOOLEAN InvokeOnCancel) {
  // Same as IoSetCompletionRoutine; always answers STATUS_SUCCESS.
  IoSetCompletionRoutine(Irp, CompletionRoutine, Context, InvokeOnSuccess, InvokeOnError, InvokeOnCancel);
  return STATUS_SUCCESS;
}

// For an IRP with two locations, the first send moves CurrentLocation from 3 to 2 and the second
// from 2 to 1, and a third send is rejected without moving. Sending an IRP that is being completed
// is reported, but the send still goes ahead.
NTSTATUS IoCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
  kernel::VerifyIrqlAtMost("IoCallDriver", DISPATCH_LEVEL);
  LONG owner = OwnerOf(Irp);
  if (owner == IrpCompleting) {
    VerifierFailure("IoCallDriver", "IRP %p is being completed; only its owner may send it again",
                    static_cast<void*>(Irp));
  }
  if (Irp->CurrentLocation <= 1) {
    VerifierFailure("IoCallDriver", "IRP %p has no stack location left for device %p (stack count %d)",
                    static_cast<void*>(Irp), static_cast<void*>(DeviceObject), Irp->StackCount);
    return STATUS_INVALID_PARAMETER;
  }
  IoSetNextIrpStackLocation(Irp);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
  stack->DeviceObject = DeviceObject;
  SetOwner(Irp, IrpInDriver);
  // A major function out of range is completed as an invalid request, and that status is returned.
  if (stack->MajorFunction > IRP_MJ_MAXIMUM_FUNCTION) {
    VerifierFailure("IoCallDriver", "IRP %p has major function 0x%x", static_cast<void*>(Irp), stack->MajorFunction);
    return kernel::InvalidDeviceRequest(DeviceObject, Irp);
  }
  PDRIVER_DISPATCH dispatch = DeviceObject->DriverObject->MajorFunction[stack->MajorFunction];
  if (dispatch == nullptr) dispatch = kernel::InvalidDeviceRequest;
  KIRQL irql = KeGetCurrentIrql();
  NTSTATUS status = dispatch(DeviceObject, Irp);
  if (KeGetCurrentIrql() != irql) {
    VerifierFailure("IoCallDriver", "the dispatch routine of device %p returned at IRQL %d; it was called at %d",
                    static_cast<void*>(DeviceObject), KeGetCurrentIrql(), irql);
  }
  return status;
}

// Always answers TRUE. Because SignalAndKeep keeps the IRP, the caller reads IoStatus afterwards
// and must complete the IRP itself.
BOOLEAN IoForwardIrpSynchronously(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
  kernel::VerifyIrqlAtMost("IoForwardIrpSynchronously", PASSIVE_LEVEL);
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IoCopyCurrentIrpStackLocationToNext(Irp);
  IoSetCompletionRoutine(Irp, kernel::SignalAndKeep, &done, TRUE, TRUE, TRUE);
  if (IoCallDriver(DeviceObject, Irp) == STATUS_PENDING) {
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  }
  return TRUE;
}

VOID IoCompleteRequest(PIRP Irp, CCHAR PriorityBoost) {
  kernel::VerifyIrqlAtMost("IoCompleteRequest", DISPATCH_LEVEL);
  LONG owner = OwnerOf(Irp);
  // Only one of two concurrent completions wins the exchange. An IRP kept by a routine may be
  // completed again by that routine's driver.
  if ((owner != IrpInDriver && owner != IrpKeptByRoutine) ||
      !__atomic_compare_exchange_n(&Irp->Io.Owner, &owner, IrpCompleting, false, __ATOMIC_ACQ_REL,
                                   __ATOMIC_ACQUIRE)) {
    VerifierFailure("IoCompleteRequest", "IRP %p completed twice: it is %s", static_cast<void*>(Irp),
                    OwnerName(owner));
    return;
  }
  if (Irp->IoStatus.Status == STATUS_PENDING) {
    VerifierFailure("IoCompleteRequest", "IRP %p completed with STATUS_PENDING", static_cast<void*>(Irp));
  }
  // A CurrentLocation past StackCount means no driver location is current: the IRP was never sent,
  // or has already unwound.
  if (Irp->CurrentLocation > Irp->StackCount) {
    VerifierFailure("IoCompleteRequest", "IRP %p completed twice: it is back with its creator",
                    static_cast<void*>(Irp));
    SetOwner(Irp, IrpBackWithCreator);
    return;
  }
  KIRQL irql = KeGetCurrentIrql();
  // With two locations and the lower driver completing at 1: leaving 1 calls the top driver's
  // routine with the top device at 2. Leaving 2 then calls the creator's routine with a null
  // device, since no location is left above. Each location's routine fields are cleared as it is
  // left, so a resend starts clean.
  while (Irp->CurrentLocation <= Irp->StackCount) {
    PIO_STACK_LOCATION left = IoGetCurrentIrpStackLocation(Irp);
    IoSkipCurrentIrpStackLocation(Irp);
    Irp->PendingReturned = (left->Control & SL_PENDING_RETURNED) != 0;
    PIO_COMPLETION_ROUTINE routine = left->CompletionRoutine;
    PVOID context = left->Context;
    bool invoke = routine != nullptr && kernel::ShouldInvoke(left, Irp);
    left->CompletionRoutine = nullptr;
    left->Context = nullptr;
    left->Control = 0;
    if (!invoke) {
      // Without a routine above to see PendingReturned, the pending mark travels up with the IRP.
      if (Irp->PendingReturned && Irp->CurrentLocation <= Irp->StackCount) IoMarkIrpPending(Irp);
      continue;
    }
    PDEVICE_OBJECT device =
        Irp->CurrentLocation <= Irp->StackCount ? IoGetCurrentIrpStackLocation(Irp)->DeviceObject : nullptr;
    // The routine's driver owns the IRP from here: it may free it or send it again before answering.
    SetOwner(Irp, IrpKeptByRoutine);
    NTSTATUS answer = routine(device, Irp, context);
    if (KeGetCurrentIrql() != irql) {
      VerifierFailure("IoCompleteRequest", "completion routine %p returned at IRQL %d; it was called at %d",
                      reinterpret_cast<void*>(routine), KeGetCurrentIrql(), irql);
    }
    // The walk stops here; the owner stays IrpKeptByRoutine, and that routine's driver must
    // complete the IRP again or free it.
    if (answer == STATUS_MORE_PROCESSING_REQUIRED) return;
    SetOwner(Irp, IrpCompleting);
  }
  SetOwner(Irp, IrpBackWithCreator);
  // Both allocators in this file set this flag, so one of their IRPs that reaches the top with no
  // routine keeping it is reported.
  if (Irp->Io.FromIoAllocateIrp) {
    VerifierFailure("IoCompleteRequest",
                    "IRP %p from IoAllocateIrp came back to the top with no completion routine keeping it "
                    "(STATUS_MORE_PROCESSING_REQUIRED)",
                    static_cast<void*>(Irp));
  }
}

// Cancel is set under the cancel spin lock, then the routine is taken atomically, so it runs once
// whether it is taken here or cleared by the driver. A routine found is called with the lock still
// held and must release it with CancelIrql. Without one, FALSE is returned, but Cancel stays set.
BOOLEAN IoCancelIrp(PIRP Irp) {
  kernel::VerifyIrqlAtMost("IoCancelIrp", DISPATCH_LEVEL);
  KIRQL irql;
  IoAcquireCancelSpinLock(&irql);
  // Read without the cancel spin lock by whoever sets a cancel routine (it checks the flag right after).
  __atomic_store_n(&Irp->Cancel, TRUE, __ATOMIC_SEQ_CST);
  PDRIVER_CANCEL routine = IoSetCancelRoutine(Irp, nullptr);
  if (routine == nullptr) {
    IoReleaseCancelSpinLock(irql);
    return FALSE;
  }
  Irp->CancelIrql = irql;
  routine(IoGetCurrentIrpStackLocation(Irp)->DeviceObject, Irp);
  return TRUE;
}

// The atomic exchange answers the previous routine, so whichever caller gets it non-null is the
// one to run it.
PDRIVER_CANCEL IoSetCancelRoutine(PIRP Irp, PDRIVER_CANCEL CancelRoutine) {
  return __atomic_exchange_n(&Irp->CancelRoutine, CancelRoutine, __ATOMIC_ACQ_REL);
}

VOID IoAcquireCancelSpinLock(PKIRQL Irql) { KeAcquireSpinLock(&kernel::cancelLock, Irql); }

VOID IoReleaseCancelSpinLock(KIRQL Irql) { KeReleaseSpinLock(&kernel::cancelLock, Irql); }

// With an IRP, its own flag is answered; with none, the thread's user-request scope is used, which
// gives false outside any scope.
BOOLEAN IoIs32bitProcess(PIRP Irp) {
  if (Irp != nullptr) return Irp->Io.ThirtyTwoBit;
  bool thirtyTwoBit;
  return kernel::ServingUserRequest(&thirtyTwoBit) && thirtyTwoBit;
}

KPROCESSOR_MODE ExGetPreviousMode() { return kernel::ServingUserRequest(nullptr) ? UserMode : KernelMode; }
