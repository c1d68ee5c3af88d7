/*
 * Opens pins from the create name, which carries KSPIN_CONNECT and a data format after
 * KSSTRING_Pin and a backslash, checks them against the filter's descriptor, and builds the Pin
 * under the filter's control mutex, which the pin shares. State changes step through one KSSTATE
 * at a time via the driver's SetDeviceState, and each step or reset suspends processing and waits
 * until no pass is running or queued. Processing goes through a gate: a spin lock guards the
 * running_, queued_, again_, suspended_, closing_ and holdArrivals_ flags, an idle event is
 * signalled when nothing runs or is queued, and passes run inline, in a DPC or in a work item.
 * Stream requests copy and check the caller's headers, lock frame data and enter the frame queue.
 */
#include "Pin.h"

#include <km/Verifier.h>

#include <cstring>

#include "Automation.h"
#include "BuiltinProperties.h"
#include "DataRange.h"
#include "Device.h"
#include "Filter.h"
#include "PoolObject.h"
#include "PoolTags.h"
#include "Request.h"

namespace ks {
namespace {

// sizeof counts KSSTRING_Pin's terminating zero, so one character is dropped before turning the
// count back into bytes.
constexpr ULONG kPinNameBytes = (sizeof(KSSTRING_Pin) / sizeof(WCHAR) - 1) * sizeof(WCHAR);
// The create name: KSSTRING_Pin, a backslash, then the binary records.
constexpr ULONG kRecordsOffset = kPinNameBytes + sizeof(WCHAR);

// The length check comes first so the backslash read after the name stays inside the buffer; the
// name itself is compared without regard to case.
bool NameStartsWithPin(const UNICODE_STRING& name) {
  if (name.Length < kRecordsOffset) return false;
  UNICODE_STRING head{static_cast<USHORT>(kPinNameBytes), static_cast<USHORT>(kPinNameBytes), name.Buffer};
  UNICODE_STRING pin = RTL_CONSTANT_STRING(KSSTRING_Pin);
  return RtlEqualUnicodeString(&head, &pin, TRUE) && name.Buffer[kPinNameBytes / sizeof(WCHAR)] == u'\\';
}

// A standard streaming interface or medium stands for an empty list.
bool IdentifierOffered(const KSIDENTIFIER& wanted, ULONG count, const KSIDENTIFIER* offered, const GUID& standardSet) {
  // For example, a descriptor with InterfacesCount 0 accepts only {KSINTERFACESETID_Standard, 0}.
  if (count == 0) return wanted.Set == standardSet && wanted.Id == 0;
  for (ULONG i = 0; i < count; ++i) {
    if (offered[i].Set == wanted.Set && offered[i].Id == wanted.Id) return true;
  }
  return false;
}

// Null on allocation failure; each caller checks the result.
PKSDATAFORMAT CopyFormat(const void* format, ULONG length) {
  auto* copy = static_cast<PKSDATAFORMAT>(ExAllocatePoolWithTag(NonPagedPoolNx, length, kTagFormat));
  if (copy) std::memcpy(copy, format, length);
  return copy;
}

}  // namespace

// The pin takes its filter's mutex, so pin control and the filter's list of children are guarded
// by one lock.
Pin::Pin(Filter* filter, ULONG pinId, const KSPIN_DESCRIPTOR_EX* descriptor, const KSPIN_CONNECT& connect,
         PKSDATAFORMAT format)
    : KsObject(ObjectKind::Pin, filter, &pub_, &filter->Mutex()),
      pub_(),
      descriptor_(descriptor),
      queue_(&pub_) {
  pub_.Descriptor = descriptor;
  pub_.Bag = BagHandle();
  pub_.Id = pinId;
  pub_.Communication = descriptor->PinDescriptor.Communication;
  // Open refuses connections to another pin (PinToHandle), so every pin built here is connected
  // externally.
  pub_.ConnectionIsExternal = TRUE;
  pub_.ConnectionInterface = connect.Interface;
  pub_.ConnectionMedium = connect.Medium;
  pub_.ConnectionPriority = connect.Priority;
  pub_.ConnectionFormat = format;
  pub_.DataFlow = descriptor->PinDescriptor.DataFlow;
  // A pin starts stopped and out of reset; ChangeState walks from here.
  pub_.DeviceState = KSSTATE_STOP;
  pub_.ResetState = KSRESET_END;
  pub_.ClientState = KSSTATE_STOP;
  KeInitializeSpinLock(&gateLock_);
  // The idle event starts signalled because nothing is running or queued yet.
  KeInitializeEvent(&idle_, NotificationEvent, TRUE);
  // The DPC is queued only for pins with KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING.
  KeInitializeDpc(&dpc_, ProcessDpc, this);
}

Pin::~Pin() {
  // The work item is null when Open failed to allocate it.
  if (workItem_) IoFreeWorkItem(workItem_);
  if (pub_.ConnectionFormat) ExFreePoolWithTag(pub_.ConnectionFormat, kTagFormat);
}

// The bag is emptied before the pin's memory is released.
void Pin::Destroy(Pin* pin) {
  pin->Bag().FreeAll();
  PoolDelete(pin, kTagPin);
}

Filter* Pin::ParentFilter() const { return static_cast<Filter*>(Parent()); }

const KSAUTOMATION_TABLE* Pin::BuiltinTable() const { return &kPinBuiltinTable; }

NTSTATUS Pin::Open(Filter* filter, PIRP irp) {
  PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  const UNICODE_STRING& name = file->FileName;
  if (!NameStartsWithPin(name)) return STATUS_OBJECT_NAME_NOT_FOUND;
  // The records start after the name and its backslash; recordBytes counts only what follows.
  ULONG recordBytes = name.Length - kRecordsOffset;
  auto* records = reinterpret_cast<const UCHAR*>(name.Buffer) + kRecordsOffset;
  if (recordBytes < sizeof(KSPIN_CONNECT) + sizeof(KSDATAFORMAT)) return STATUS_INVALID_BUFFER_SIZE;
  KSPIN_CONNECT connect;
  KSDATAFORMAT formatHead;
  std::memcpy(&connect, records, sizeof(connect));
  std::memcpy(&formatHead, records + sizeof(connect), sizeof(formatHead));
  ULONG formatBytes = formatHead.FormatSize;
  // FormatSize must cover a KSDATAFORMAT and fit in the bytes after the connect record; with 40
  // bytes left there, a FormatSize of 48 fails. The subtraction cannot wrap because of the earlier
  // size check.
  if (formatBytes < sizeof(KSDATAFORMAT) || formatBytes > recordBytes - sizeof(connect)) return STATUS_INVALID_BUFFER_SIZE;

  const KSPIN_DESCRIPTOR_EX* descriptor = filter->PinDescriptor(connect.PinId);
  if (!descriptor) return STATUS_INVALID_PARAMETER;
  if (connect.PinToHandle) return STATUS_NOT_SUPPORTED;
  const KSPIN_DESCRIPTOR& pinDescriptor = descriptor->PinDescriptor;
  // Pins that no client connects to have no instance to give.
  if (pinDescriptor.Communication == KSPIN_COMMUNICATION_NONE ||
      pinDescriptor.Communication == KSPIN_COMMUNICATION_BRIDGE) {
    return STATUS_DEVICE_BUSY;
  }
  if (!IdentifierOffered(connect.Interface, pinDescriptor.InterfacesCount, pinDescriptor.Interfaces,
                         KSINTERFACESETID_Standard) ||
      !IdentifierOffered(connect.Medium, pinDescriptor.MediumsCount, pinDescriptor.Mediums, KSMEDIUMSETID_Standard)) {
    return STATUS_NO_MATCH;
  }
  // The matched range is passed to the driver's SetDataFormat below.
  const KSDATARANGE* range = MatchingRange(pinDescriptor, formatHead);
  if (!range) return STATUS_NO_MATCH;

  ControlMutex& mutex = filter->Mutex();
  mutex.Acquire();
  NTSTATUS status = STATUS_SUCCESS;
  ULONG possible = descriptor->InstancesPossible;
  // Counted under the filter mutex so two opens cannot both take the last instance; with
  // InstancesPossible 1 and one pin already open, the second open gets STATUS_DEVICE_BUSY.
  if (possible != KSINSTANCE_INDETERMINATE && filter->PinInstances(connect.PinId) >= possible) {
    status = STATUS_DEVICE_BUSY;
  }
  // The format is copied only when the limit allows, and the pin is built only when the copy
  // exists.
  PKSDATAFORMAT format = NT_SUCCESS(status) ? CopyFormat(records + sizeof(connect), formatBytes) : nullptr;
  Pin* pin = format ? PoolNew<Pin>(kTagPin, filter, connect.PinId, descriptor, connect, format) : nullptr;
  // Reached only when allocation failed; a format that was copied but not used is freed here.
  if (NT_SUCCESS(status) && !pin) {
    if (format) ExFreePoolWithTag(format, kTagFormat);
    status = STATUS_INSUFFICIENT_RESOURCES;
  }
  if (pin) {
    // Every pin gets a work item for processing queued to run at passive level.
    pin->workItem_ = IoAllocateWorkItem(filter->OwningDevice()->FunctionalDevice());
    if (!pin->workItem_) status = STATUS_INSUFFICIENT_RESOURCES;
  }
  if (NT_SUCCESS(status)) {
    // Set before the driver's callbacks so the driver's Create can reach the pin from its IRP.
    file->FsContext = pin;
    const KSPIN_DISPATCH* dispatch = pin->Dispatch();
    // The first SetDataFormat has no old format and no attribute lists, only the matched range.
    if (dispatch && dispatch->SetDataFormat) status = dispatch->SetDataFormat(&pin->pub_, nullptr, nullptr, range, nullptr);
    if (NT_SUCCESS(status) && dispatch && dispatch->Create) status = dispatch->Create(&pin->pub_, irp);
    if (status == STATUS_PENDING) {
      kernel::VerifierFailure("KsPinDispatch.Create", "a pending pin create is not offered");
      status = STATUS_NOT_SUPPORTED;
    }
  }
  if (NT_SUCCESS(status)) {
    // Linked only on success, so a failed pin never shows among the filter's children.
    pin->LinkToParent();
  } else if (pin) {
    file->FsContext = nullptr;
    // The destructor frees the copied format and the work item.
    Destroy(pin);
  }
  mutex.Release();
  return status;
}

void Pin::Close(PIRP irp) {
  ControlMutex& mutex = Mutex();
  mutex.Acquire();
  // Stop first, then set closing_ so no new pass starts, then wait for a running or queued pass to
  // end before the driver's Close.
  ChangeState(KSSTATE_STOP);
  KIRQL irql;
  KeAcquireSpinLock(&gateLock_, &irql);
  closing_ = true;
  KeReleaseSpinLock(&gateLock_, irql);
  KeWaitForSingleObject(&idle_, Executive, KernelMode, FALSE, nullptr);
  if (Dispatch() && Dispatch()->Close) Dispatch()->Close(&pub_, irp);
  // Clones the driver still holds are deleted here and reported through the verifier.
  if (ULONG left = queue_.DeleteLeftoverClones()) {
    kernel::VerifierFailure("KsStreamPointerDelete", "%u clone(s) of pin %p still held at its close", left,
                            static_cast<void*>(&pub_));
  }
  Events().FreeAll();
  UnlinkFromParent();
  mutex.Release();
  // Cleared before the pin is freed so the file no longer leads to it.
  IoGetCurrentIrpStackLocation(irp)->FileObject->FsContext = nullptr;
  Destroy(this);
}

// Cleanup only stops the pin, which flushes its queued frames.
void Pin::Cleanup() { ChangeState(KSSTATE_STOP); }

// ---- state and format ----

NTSTATUS Pin::ChangeState(KSSTATE target) {
  ControlMutex& mutex = Mutex();
  mutex.Acquire();
  pub_.ClientState = target;
  NTSTATUS status = STATUS_SUCCESS;
  // Moves one state per step: STOP to RUN calls Step for ACQUIRE, PAUSE and RUN in turn. On the
  // first failure DeviceState stays at the last state reached while ClientState keeps the target.
  while (pub_.DeviceState != target && NT_SUCCESS(status)) {
    status = Step(static_cast<KSSTATE>(pub_.DeviceState < target ? pub_.DeviceState + 1 : pub_.DeviceState - 1));
  }
  mutex.Release();
  return status;
}

NTSTATUS Pin::Step(KSSTATE to) {
  KSSTATE from = pub_.DeviceState;
  // The driver sees each state change between passes, never during one.
  Suspend();
  // Leaving STOP opens the queue before the driver is told; a refused step closes it again below.
  if (from == KSSTATE_STOP) queue_.SetAccepting(true);
  const KSPIN_DISPATCH* dispatch = Dispatch();
  NTSTATUS status = dispatch && dispatch->SetDeviceState ? dispatch->SetDeviceState(&pub_, to, from) : STATUS_SUCCESS;
  // A stop step always succeeds, empties the queue and lifts any hold from a pending Process.
  if (to == KSSTATE_STOP) {
    // Stopping cannot be refused: the client's frames must come back.
    status = STATUS_SUCCESS;
    queue_.SetAccepting(false);
    queue_.Flush();
    KIRQL irql;
    KeAcquireSpinLock(&gateLock_, &irql);
    holdArrivals_ = false;
    KeReleaseSpinLock(&gateLock_, irql);
  } else if (!NT_SUCCESS(status) && from == KSSTATE_STOP) {
    queue_.SetAccepting(false);
  }
  // DeviceState moves only on success.
  if (NT_SUCCESS(status)) pub_.DeviceState = to;
  // Processing is attempted after a successful step unless the driver set
  // KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING; attempts recorded while suspended are replayed by
  // Resume either way.
  Resume(NT_SUCCESS(status) && !(Flags() & KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING));
  return status;
}

NTSTATUS Pin::ChangeFormat(const KSDATAFORMAT* format, ULONG length) {
  // The caller's length must cover a KSDATAFORMAT header and the FormatSize it declares.
  if (length < sizeof(KSDATAFORMAT) || format->FormatSize < sizeof(KSDATAFORMAT) || format->FormatSize > length) {
    return STATUS_INVALID_BUFFER_SIZE;
  }
  const KSDATARANGE* range = MatchingRange(descriptor_->PinDescriptor, *format);
  if (!range) return STATUS_NO_MATCH;
  // The copy is made before the mutex is taken; whichever of the old or new format ends up unused
  // is freed after the release.
  PKSDATAFORMAT copy = CopyFormat(format, format->FormatSize);
  if (!copy) return STATUS_INSUFFICIENT_RESOURCES;
  ControlMutex& mutex = Mutex();
  mutex.Acquire();
  PKSDATAFORMAT old = pub_.ConnectionFormat;
  pub_.ConnectionFormat = copy;
  const KSPIN_DISPATCH* dispatch = Dispatch();
  NTSTATUS status = dispatch && dispatch->SetDataFormat
                        ? dispatch->SetDataFormat(&pub_, old, pub_.AttributeList, range, nullptr)
                        : STATUS_SUCCESS;
  // A refused format leaves the old one in place.
  if (!NT_SUCCESS(status)) pub_.ConnectionFormat = old;
  mutex.Release();
  ExFreePoolWithTag(NT_SUCCESS(status) ? old : copy, kTagFormat);
  return status;
}

// ---- processing ----

bool Pin::ProcessingAllowedLocked() const {
  // Never during a reset; always in RUN; in PAUSE unless the pin processes only in RUN.
  if (pub_.ResetState == KSRESET_BEGIN) return false;
  if (pub_.DeviceState == KSSTATE_RUN) return true;
  return pub_.DeviceState == KSSTATE_PAUSE && !(Flags() & KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY);
}

void Pin::UpdateIdleLocked() {
  // Idle means neither a pass running nor one queued; Suspend and Close wait on it.
  if (!running_ && !queued_) {
    KeSetEvent(&idle_, IO_NO_INCREMENT, FALSE);
  } else {
    KeClearEvent(&idle_);
  }
}

void Pin::AttemptProcessing(bool asynchronous, bool arrival) {
  KIRQL irql;
  KeAcquireSpinLock(&gateLock_, &irql);
  // An arrival from Submit is ignored while a pending Process holds arrivals or the driver
  // initiates processing itself; any other call lifts that hold.
  bool ignored = arrival && (holdArrivals_ || (Flags() & KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING));
  if (!arrival) holdArrivals_ = false;
  if (ignored || closing_) {
    KeReleaseSpinLock(&gateLock_, irql);
    return;
  }
  // While suspended the attempt is recorded for Resume; while a pass runs it asks for one more
  // pass.
  if (suspended_) {
    attemptWhileSuspended_ = true;
  } else if (!ProcessingAllowedLocked()) {
    // Nothing to do until the state allows processing; the state change attempts it then.
  } else if (running_) {
    again_ = true;
  } else if (asynchronous || (irql > PASSIVE_LEVEL && !(Flags() & KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING))) {
    if (!queued_) {
      queued_ = true;
      if (Flags() & KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING) {
        KeInsertQueueDpc(&dpc_, nullptr, nullptr);
      } else {
        IoQueueWorkItem(workItem_, ProcessWorkItem, DelayedWorkQueue, this);
      }
    }
  } else {
    // The spin lock is released before the passes, so Process runs without it.
    running_ = true;
    UpdateIdleLocked();
    KeReleaseSpinLock(&gateLock_, irql);
    RunPasses();
    return;
  }
  UpdateIdleLocked();
  KeReleaseSpinLock(&gateLock_, irql);
}

void Pin::RunPasses() {
  for (;;) {
    // For dispatch-level pins each pass is raised to DISPATCH_LEVEL if the thread is below it.
    bool raise = (Flags() & KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING) && KeGetCurrentIrql() < DISPATCH_LEVEL;
    KIRQL oldIrql = PASSIVE_LEVEL;
    if (raise) KeRaiseIrql(DISPATCH_LEVEL, &oldIrql);
    NTSTATUS status = STATUS_SUCCESS;
    // Process is called only when a frame is at the leading edge, unless the pin processes without
    // frames.
    bool frames = (Flags() & KSPIN_FLAG_FRAMES_NOT_REQUIRED_FOR_PROCESSING) || queue_.HasLeadingFrame();
    if (frames && Dispatch() && Dispatch()->Process) status = Dispatch()->Process(&pub_);
    // The leading edge is unlocked after every pass, whether or not Process ran.
    queue_.UnlockLeadingEdge();
    if (raise) KeLowerIrql(oldIrql);

    KIRQL irql;
    KeAcquireSpinLock(&gateLock_, &irql);
    // A pending Process holds later arrivals until the driver calls KsPinAttemptProcessing or the
    // pin stops.
    if (status == STATUS_PENDING) holdArrivals_ = true;
    if (again_ && suspended_) attemptWhileSuspended_ = true;
    // Another pass runs only if one was asked for during this pass and processing is still
    // allowed.
    bool more = again_ && !suspended_ && !closing_ && ProcessingAllowedLocked();
    again_ = false;
    if (!more) {
      running_ = false;
      UpdateIdleLocked();
    }
    KeReleaseSpinLock(&gateLock_, irql);
    if (!more) return;
  }
}

void Pin::RunQueued() {
  KIRQL irql;
  KeAcquireSpinLock(&gateLock_, &irql);
  // Cleared first so later attempts can queue a run again; on close the run only updates the idle
  // event so the waiting Close can go on.
  queued_ = false;
  bool run = false;
  if (closing_) {
  } else if (suspended_) {
    attemptWhileSuspended_ = true;
  } else if (running_) {
    again_ = true;
  } else if (ProcessingAllowedLocked()) {
    running_ = true;
    run = true;
  }
  UpdateIdleLocked();
  KeReleaseSpinLock(&gateLock_, irql);
  if (run) RunPasses();
}

void Pin::ProcessDpc(PKDPC, PVOID context, PVOID, PVOID) { static_cast<Pin*>(context)->RunQueued(); }

void Pin::ProcessWorkItem(PDEVICE_OBJECT, PVOID context) { static_cast<Pin*>(context)->RunQueued(); }

void Pin::Suspend() {
  KIRQL irql;
  KeAcquireSpinLock(&gateLock_, &irql);
  // From here on attempts are only recorded, and the wait lets any running or queued pass end.
  suspended_ = true;
  KeReleaseSpinLock(&gateLock_, irql);
  KeWaitForSingleObject(&idle_, Executive, KernelMode, FALSE, nullptr);
}

void Pin::Resume(bool attempt) {
  KIRQL irql;
  KeAcquireSpinLock(&gateLock_, &irql);
  suspended_ = false;
  // An attempt made while suspended is replayed even if the caller asked for none.
  attempt = attempt || attemptWhileSuspended_;
  attemptWhileSuspended_ = false;
  KeReleaseSpinLock(&gateLock_, irql);
  if (attempt) AttemptProcessing(false);
}

NTSTATUS Pin::ReferenceClock(PIKSREFERENCECLOCK* clock) {
  *clock = nullptr;
  // Pins here offer no reference clock: the interface is always null.
  return STATUS_DEVICE_NOT_READY;
}

// ---- requests ----

NTSTATUS Pin::Submit(PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
  bool write = code == IOCTL_KS_WRITE_STREAM;
  // Writes are accepted only on IN pins and reads only on OUT pins.
  if (write != (pub_.DataFlow == KSPIN_DATAFLOW_IN)) return STATUS_INVALID_DEVICE_REQUEST;
  if (IoIs32bitProcess(irp)) return STATUS_NOT_SUPPORTED;
  ULONG length = stack->Parameters.DeviceIoControl.OutputBufferLength;
  // The output buffer length is the size of the caller's array of stream headers.
  if (!irp->UserBuffer || length < sizeof(KSSTREAM_HEADER)) return STATUS_INVALID_BUFFER_SIZE;
  // The headers go back to the caller when the request completes.
  NTSTATUS status = ProbeUserOutput(irp);
  if (!NT_SUCCESS(status)) return status;

  // The headers are checked in the copy the driver is given: the caller may change its own meanwhile. The
  // I/O manager frees the copy when the request completes, whatever its outcome.
  auto* copy = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPoolNx, length, kTagRequestBuffer));
  if (!copy) return STATUS_INSUFFICIENT_RESOURCES;
  std::memcpy(copy, irp->UserBuffer, length);
  irp->AssociatedIrp.SystemBuffer = copy;
  // IRP_INPUT_OPERATION with IRP_BUFFERED_IO has the I/O manager copy the headers back to
  // UserBuffer at completion.
  irp->Flags |= IRP_BUFFERED_IO | IRP_DEALLOCATE_BUFFER | IRP_INPUT_OPERATION;
  ULONG frames = 0;
  // A 128-byte buffer with headers of Size 64 and 64 gives 2 frames; a first Size of 96 leaves 32
  // bytes, too few for another header.
  for (ULONG offset = 0; offset < length; ++frames) {
    if (length - offset < sizeof(KSSTREAM_HEADER)) return STATUS_INVALID_BUFFER_SIZE;
    // Sizes in multiples of 8 keep every header aligned where the driver reads it.
    auto* header = reinterpret_cast<const KSSTREAM_HEADER*>(copy + offset);
    if (header->Size < sizeof(KSSTREAM_HEADER) || header->Size % 8 != 0 || header->Size > length - offset) {
      return STATUS_INVALID_BUFFER_SIZE;
    }
    // A frame with an extent needs a data pointer, and a write cannot report more bytes used than
    // its extent.
    if ((header->FrameExtent && !header->Data) || (write && header->DataUsed > header->FrameExtent)) {
      return STATUS_INVALID_PARAMETER;
    }
    offset += header->Size;
  }

  auto* request = static_cast<StreamRequest*>(
      ExAllocatePoolWithTag(NonPagedPoolNx, StreamRequest::SizeFor(frames), kTagStreamRequest));
  if (!request) return STATUS_INSUFFICIENT_RESOURCES;
  std::memset(request, 0, StreamRequest::SizeFor(frames));
  request->irp = irp;
  request->information = length;
  request->framesLeft = frames;
  request->frameCount = frames;
  request->status = STATUS_SUCCESS;
  ULONG offset = 0;
  for (ULONG i = 0; i < frames; ++i) {
    auto* header = reinterpret_cast<PKSSTREAM_HEADER>(copy + offset);
    // Capture frames start empty; the driver sets DataUsed as it fills them.
    if (!write) header->DataUsed = 0;
    request->frames[i] = {{}, request, header, nullptr, nullptr, 0, false, false, STATUS_SUCCESS};
    offset += header->Size;
  }
  // A render pin reads its frames' data, a capture pin fills it.
  status = LockFrameData(request, irp->RequestorMode, write ? IoReadAccess : IoWriteAccess);
  if (!NT_SUCCESS(status)) {
    FreeStreamRequest(request);
    return status;
  }
  // The request may complete on another thread as soon as it is queued.
  IoMarkIrpPending(irp);
  if (!queue_.Add(request)) {
    // A refused request is not pending: the mark is cleared so the error status returned here
    // completes it.
    stack->Control &= ~SL_PENDING_RETURNED;
    FreeStreamRequest(request);
    return pub_.ResetState == KSRESET_BEGIN ? STATUS_DEVICE_NOT_READY : STATUS_INVALID_DEVICE_STATE;
  }
  // Counts as an arrival, so a pending Process or KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING keeps it
  // from starting a pass.
  AttemptProcessing(false, true);
  return STATUS_PENDING;
}

NTSTATUS Pin::Reset(PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->Parameters.DeviceIoControl.InputBufferLength < sizeof(KSRESET) ||
      !stack->Parameters.DeviceIoControl.Type3InputBuffer) {
    return STATUS_INVALID_BUFFER_SIZE;
  }
  // Checked as the caller's integer: a value outside the enumeration is no KSRESET.
  ULONG value;
  std::memcpy(&value, stack->Parameters.DeviceIoControl.Type3InputBuffer, sizeof(value));
  if (value != KSRESET_BEGIN && value != KSRESET_END) return STATUS_INVALID_PARAMETER;
  auto reset = static_cast<KSRESET>(value);
  ControlMutex& mutex = Mutex();
  mutex.Acquire();
  // Repeating the current reset state succeeds without any change.
  if (reset != pub_.ResetState) {
    Suspend();
    pub_.ResetState = reset;
    // Beginning a reset closes the queue, tells the driver and flushes its frames; ending one
    // reopens the queue only if the pin is not stopped.
    if (reset == KSRESET_BEGIN) {
      queue_.SetAccepting(false);
      if (Dispatch() && Dispatch()->Reset) Dispatch()->Reset(&pub_);
      queue_.Flush();
    } else if (pub_.DeviceState != KSSTATE_STOP) {
      queue_.SetAccepting(true);
    }
    // Processing is attempted after a reset ends, not after one begins.
    Resume(reset == KSRESET_END);
  }
  mutex.Release();
  return STATUS_SUCCESS;
}

// Stream submission and reset are served here; every other control code goes to the base object.
NTSTATUS Pin::DeviceControl(PIRP irp) {
  switch (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_KS_WRITE_STREAM:
    case IOCTL_KS_READ_STREAM:
      return Submit(irp);
    case IOCTL_KS_RESET_STATE:
      return Reset(irp);
    default:
      return KsObject::DeviceControl(irp);
  }
}

}  // namespace ks
