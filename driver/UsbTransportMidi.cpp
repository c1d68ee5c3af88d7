// The transport's MIDI pipes: continuous reading on the MIDI input endpoints and batched output on the
// MIDI output endpoint.
#include <string.h>
#include <usbioctl.h>

#include "BulkTransfer.h"
#include "MutexHold.h"
#include "PoolTags.h"
#include "QueuedSpinLock.h"
#include "UsbTransport.h"

namespace {

constexpr ULONG kUrbBytes = 128;
static_assert(sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER) <= kUrbBytes);
// How long a stop lets queued output reach the device before aborting it, and again after the abort.
constexpr LONGLONG kOutputDrainWait = -10 * 1000 * 1000;  // 1 s
// The time an input endpoint gets to settle after its pipes start.
constexpr LONGLONG kPipeSettle = -10 * 10 * 1000;  // 10 ms
// Output transfers in flight at most, the one being filled counted. A device takes a few bulk packets a
// millisecond and answers the rest with NAKs; what it has not taken yet waits in the endpoint's queues,
// not in transfers, each of which would hold pool and a remove-lock reference until the device took it.
constexpr LONG kMidiOutInFlight = 4;

// Completion statuses after which the device cannot deliver on the pipe: the reading transfer retires.
bool EndsReading(NTSTATUS status) {
  return status == STATUS_CANCELLED || status == STATUS_UNSUCCESSFUL || status == STATUS_ACCESS_VIOLATION ||
         status == STATUS_DEVICE_NOT_CONNECTED || status == STATUS_NO_SUCH_DEVICE;
}

VOID SetUpSubmission(PIRP irp, PURB urb, PIO_COMPLETION_ROUTINE routine, PVOID context) {
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
  next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
  next->Parameters.Others.Argument1 = urb;
  IoSetCompletionRoutine(irp, routine, context, TRUE, TRUE, TRUE);
}

}  // namespace

// ---- transfer records ----

BulkTransfer* BulkTransfer::Create(UsbTransport* owner, USBD_PIPE_HANDLE pipe, BOOLEAN isInput, ULONG bufferBytes,
                                   CCHAR stackSize) {
  auto* transfer = static_cast<BulkTransfer*>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(BulkTransfer), POOL_TAG_TRANSFER));
  if (transfer == nullptr) return nullptr;
  memset(transfer, 0, sizeof *transfer);
  transfer->owner = owner;
  transfer->pipe = pipe;
  transfer->isInput = isInput;
  transfer->capacity = bufferBytes;
  transfer->urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPoolNx, kUrbBytes, POOL_TAG_URB));
  transfer->buffer = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPoolNx, bufferBytes, POOL_TAG_DATA));
  transfer->irp = IoAllocateIrp(stackSize, FALSE);
  if (transfer->urb == nullptr || transfer->buffer == nullptr || transfer->irp == nullptr) {
    Destroy(transfer);
    return nullptr;
  }
  memset(transfer->urb, 0, kUrbBytes);
  memset(transfer->buffer, 0, bufferBytes);
  return transfer;
}

VOID BulkTransfer::Destroy(BulkTransfer* transfer) {
  if (transfer->irp != nullptr) IoFreeIrp(transfer->irp);
  if (transfer->urb != nullptr) ExFreePoolWithTag(transfer->urb, POOL_TAG_URB);
  if (transfer->buffer != nullptr) ExFreePoolWithTag(transfer->buffer, POOL_TAG_DATA);
  ExFreePoolWithTag(transfer, POOL_TAG_TRANSFER);
}

VOID BulkTransfer::PrepareUrb(ULONG bytes) {
  memset(urb, 0, kUrbBytes);
  struct _URB_BULK_OR_INTERRUPT_TRANSFER& bulk = urb->UrbBulkOrInterruptTransfer;
  bulk.Hdr.Length = sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER);
  bulk.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
  bulk.PipeHandle = pipe;
  bulk.TransferFlags = isInput ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0;
  bulk.TransferBufferLength = bytes;
  bulk.TransferBuffer = buffer;
}

// ---- pipes ----

VOID UsbTransport::SetMidiInputCallback(MidiInputCallback callback, PVOID context) {
  midiInputContext_ = context;
  midiInput_ = callback;
}

UsbStream* UsbTransport::FindMidiOutputStream() const {
  for (ULONG i = streamCount_; i-- > 0;) {
    if (streams_[i]->IsMidiPipe() && streams_[i]->format.isOutput) return streams_[i];
  }
  return nullptr;
}

NTSTATUS UsbTransport::StartMidiPipes() {
  MutexHold hold(&mutex_);
  if (MidiPipesRunning()) return STATUS_SUCCESS;
  NTSTATUS result = STATUS_SUCCESS;
  bool reading = false;
  for (ULONG i = 0; i < streamCount_; ++i) {
    UsbStream* stream = streams_[i];
    if (!stream->IsMidiPipe() || !stream->format.isInput) continue;
    PipeRequest(stream->pipe.PipeHandle, FALSE);
    const NTSTATUS status = StartMidiInput(stream);
    if (!NT_SUCCESS(status)) result = status;
    reading = true;
  }
  if (UsbStream* output = FindMidiOutputStream()) {
    const USBD_PIPE_HANDLE pipe = output->pipe.PipeHandle;
    // What an abort took goes ahead of everything after it: it is sent while the tick still finds no pipe
    // to send on.
    BulkTransfer* resend;
    {
      QueuedSpinLock lock(&midiLock_);
      resend = abortedMidiOut_;
      abortedMidiOut_ = nullptr;
      for (BulkTransfer* transfer = resend; transfer != nullptr; transfer = transfer->nextAborted) {
        CountMidiOutSentLocked(transfer, pipe);
      }
    }
    while (resend != nullptr) {
      BulkTransfer* transfer = resend;
      // Its completion may link it again.
      resend = transfer->nextAborted;
      transfer->nextAborted = nullptr;
      SendMidiOut(transfer);
    }
    QueuedSpinLock lock(&midiLock_);
    midiOutPipe_ = pipe;
    midiOutPacketSize_ = output->MaxPacketSize();
  }
  // A device without MIDI input has nothing to settle: the caller (a pin's state change, say) need not wait.
  if (reading) {
    LARGE_INTEGER settle;
    settle.QuadPart = kPipeSettle;
    KeDelayExecutionThread(KernelMode, TRUE, &settle);
  }
  InterlockedExchange(&midiPipesRunning_, 1);
  return result;
}

VOID UsbTransport::StopMidiPipes() {
  MutexHold hold(&mutex_);
  if (InterlockedExchange(&midiPipesRunning_, 0) == 0) return;
  for (ULONG i = 0; i < streamCount_; ++i) {
    if (streams_[i]->IsMidiPipe() && streams_[i]->format.isInput) StopMidiInput(streams_[i]);
  }
  // The transfer being filled stays: its packets are out of the endpoint's queues already, and go with
  // the first flush after the pipes run again (an alternate-setting change stops them only for a while).
  USBD_PIPE_HANDLE pipe;
  {
    QueuedSpinLock lock(&midiLock_);
    pipe = midiOutPipe_;
    midiOutPipe_ = nullptr;
  }
  if (pipe != nullptr && !WaitForMidiOutDrain(kOutputDrainWait)) {
    PipeRequest(pipe, FALSE);
    WaitForMidiOutDrain(kOutputDrainWait);
  }
}

VOID UsbTransport::DropAbortedMidiOut() {
  BulkTransfer* aborted;
  {
    QueuedSpinLock lock(&midiLock_);
    aborted = abortedMidiOut_;
    abortedMidiOut_ = nullptr;
  }
  while (aborted != nullptr) {
    BulkTransfer* transfer = aborted;
    aborted = transfer->nextAborted;
    BulkTransfer::Destroy(transfer);
  }
}

BOOLEAN UsbTransport::WaitForMidiOutDrain(LONGLONG timeout) {
  // A completion that set the event just before a later transfer went out may wake this early: look again.
  LARGE_INTEGER due;
  due.QuadPart = timeout;
  while (ReadAcquire(&midiOutInFlight_) != 0) {
    if (KeWaitForSingleObject(&midiOutDrained_, Executive, KernelMode, FALSE, &due) == STATUS_TIMEOUT) {
      return ReadAcquire(&midiOutInFlight_) == 0;
    }
    if (ReadAcquire(&midiOutInFlight_) != 0) KeClearEvent(&midiOutDrained_);
  }
  return TRUE;
}

// ---- input ----

NTSTATUS UsbTransport::StartMidiInput(UsbStream* stream) {
  if (!stream->IsMidiPipe() || !stream->format.isInput) return STATUS_INVALID_PARAMETER;
  InterlockedExchange(&stream->midiStopping, 0);
  // A starting reference: the drained event stays clear until both transfers are on their way.
  InterlockedExchange(&stream->midiInFlight, 1);
  KeClearEvent(&stream->midiDrained);
  const NTSTATUS first = SubmitMidiInTransfer(stream, 0);
  const NTSTATUS second = SubmitMidiInTransfer(stream, 1);
  if (InterlockedDecrement(&stream->midiInFlight) == 0) KeSetEvent(&stream->midiDrained, IO_NO_INCREMENT, FALSE);
  return NT_SUCCESS(first) ? second : first;
}

NTSTATUS UsbTransport::SubmitMidiInTransfer(UsbStream* stream, ULONG index) {
  BulkTransfer* transfer = stream->midiTransfers[index];
  if (transfer == nullptr) {
    transfer = BulkTransfer::Create(this, stream->pipe.PipeHandle, TRUE, stream->MaxPacketSize(),
                                    static_cast<CCHAR>(lowerDevice_->StackSize + 1));
    if (transfer == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    transfer->stream = stream;
    stream->midiTransfers[index] = transfer;
  }
  if (!NT_SUCCESS(IoAcquireRemoveLock(removeLock_, transfer))) return STATUS_INSUFFICIENT_RESOURCES;
  InterlockedIncrement(&stream->midiInFlight);
  IoReuseIrp(transfer->irp, STATUS_NOT_SUPPORTED);
  transfer->PrepareUrb(transfer->capacity);
  SetUpSubmission(transfer->irp, transfer->urb, OnMidiInComplete, transfer);
  const NTSTATUS status = IoCallDriver(lowerDevice_, transfer->irp);
  return NT_SUCCESS(status) ? STATUS_SUCCESS : status;
}

NTSTATUS UsbTransport::OnMidiInComplete(PDEVICE_OBJECT, PIRP irp, PVOID context) {
  auto* transfer = static_cast<BulkTransfer*>(context);
  UsbTransport* self = transfer->owner;
  const ULONG length = transfer->urb->UrbBulkOrInterruptTransfer.TransferBufferLength;
  if (NT_SUCCESS(irp->IoStatus.Status) && length != 0 && self->midiInput_ != nullptr) {
    self->midiInput_(self->midiInputContext_, transfer->buffer, length);
  }
  if (EndsReading(irp->IoStatus.Status)) {
    RetireMidiIn(transfer);
    return STATUS_MORE_PROCESSING_REQUIRED;
  }
  // Set up again before looking at the stop flag: a stop that cancels after the look finds the IRP's
  // cancel flag still standing when it goes down, and the bus ends it at once. The remove-lock reference
  // carries over to the next flight.
  IoReuseIrp(irp, STATUS_NOT_SUPPORTED);
  transfer->PrepareUrb(transfer->capacity);
  SetUpSubmission(irp, transfer->urb, OnMidiInComplete, transfer);
  if (InterlockedCompareExchange(&transfer->stream->midiStopping, 0, 0) != 0) {
    RetireMidiIn(transfer);
    return STATUS_MORE_PROCESSING_REQUIRED;
  }
  IoCallDriver(self->lowerDevice_, irp);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

VOID UsbTransport::RetireMidiIn(BulkTransfer* transfer) {
  // The transfer and its IRP stay for the stop to free; the stream outlives the stop's wait.
  PIO_REMOVE_LOCK removeLock = transfer->owner->removeLock_;
  UsbStream* stream = transfer->stream;
  if (InterlockedDecrement(&stream->midiInFlight) == 0) KeSetEvent(&stream->midiDrained, IO_NO_INCREMENT, FALSE);
  IoReleaseRemoveLock(removeLock, transfer);
}

VOID UsbTransport::StopMidiInput(UsbStream* stream) {
  InterlockedExchange(&stream->midiStopping, 1);
  for (BulkTransfer* transfer : stream->midiTransfers) {
    if (transfer != nullptr) IoCancelIrp(transfer->irp);
  }
  KeWaitForSingleObject(&stream->midiDrained, Executive, KernelMode, FALSE, nullptr);
  for (BulkTransfer*& transfer : stream->midiTransfers) {
    if (transfer != nullptr) BulkTransfer::Destroy(transfer);
    transfer = nullptr;
  }
}

// ---- output ----

NTSTATUS UsbTransport::MidiOutRoom(ULONG* packets) {
  QueuedSpinLock lock(&midiLock_);
  *packets = 0;
  // No room while the pipes pause, not even in a transfer being filled: it waits for them as it is.
  if (midiOutPipe_ == nullptr || midiOutPacketSize_ < 4) return STATUS_UNSUCCESSFUL;
  const NTSTATUS status = PrepareMidiOutLocked();
  if (NT_SUCCESS(status)) *packets = (pendingMidiOut_->capacity - pendingMidiOut_->length) / 4;
  return status;
}

NTSTATUS UsbTransport::PrepareMidiOutLocked() {
  kernel::AssertHeld(&midiLock_);
  if (pendingMidiOut_ != nullptr) return STATUS_SUCCESS;
  if (midiOutPipe_ == nullptr || midiOutPacketSize_ < 4) return STATUS_UNSUCCESSFUL;
  if (ReadAcquire(&midiOutInFlight_) >= kMidiOutInFlight) return STATUS_DEVICE_BUSY;
  pendingMidiOut_ = BulkTransfer::Create(this, midiOutPipe_, FALSE, midiOutPacketSize_,
                                         static_cast<CCHAR>(lowerDevice_->StackSize + 1));
  return pendingMidiOut_ != nullptr ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

NTSTATUS UsbTransport::QueueMidiOutPacket(const UCHAR packet[4], ULONG cable) {
  BulkTransfer* full = nullptr;
  {
    QueuedSpinLock lock(&midiLock_);
    // A transfer being filled takes the packet even while the pipes pause: the room was promised.
    const NTSTATUS status = PrepareMidiOutLocked();
    if (!NT_SUCCESS(status)) return status;
    BulkTransfer* transfer = pendingMidiOut_;
    // Full and not sent: the pipes stopped under it.
    if (transfer->capacity - transfer->length < 4) return STATUS_DEVICE_BUSY;
    PUCHAR at = transfer->buffer + transfer->length;
    at[0] = static_cast<UCHAR>((cable << 4) | packet[0]);
    at[1] = packet[1];
    at[2] = packet[2];
    at[3] = packet[3];
    transfer->length += 4;
    // Sent at once when the next packet would not fit.
    if (transfer->capacity - transfer->length <= 3) full = DetachMidiOutLocked();
  }
  return full != nullptr ? SendMidiOut(full) : STATUS_SUCCESS;
}

NTSTATUS UsbTransport::FlushMidiOut() {
  BulkTransfer* transfer;
  {
    QueuedSpinLock lock(&midiLock_);
    transfer = DetachMidiOutLocked();
    // Without a pipe the packets wait in the transfer for the pipes to run again.
    if (transfer == nullptr && pendingMidiOut_ != nullptr && pendingMidiOut_->length != 0) return STATUS_UNSUCCESSFUL;
  }
  return transfer != nullptr ? SendMidiOut(transfer) : STATUS_SUCCESS;
}

BulkTransfer* UsbTransport::DetachMidiOutLocked() {
  kernel::AssertHeld(&midiLock_);
  BulkTransfer* transfer = pendingMidiOut_;
  if (transfer == nullptr || transfer->length == 0 || midiOutPipe_ == nullptr) return nullptr;
  pendingMidiOut_ = nullptr;
  transfer->order = ++midiOutOrder_;
  CountMidiOutSentLocked(transfer, midiOutPipe_);
  return transfer;
}

VOID UsbTransport::CountMidiOutSentLocked(BulkTransfer* transfer, USBD_PIPE_HANDLE pipe) {
  kernel::AssertHeld(&midiLock_);
  // The pipe of the records the pipes run on now, which may not be those the transfer was made under.
  transfer->pipe = pipe;
  if (InterlockedIncrement(&midiOutInFlight_) == 1) KeClearEvent(&midiOutDrained_);
}

VOID UsbTransport::KeepAbortedMidiOut(BulkTransfer* transfer) {
  QueuedSpinLock lock(&midiLock_);
  // Aborted transfers need not complete in the order they were sent.
  BulkTransfer** link = &abortedMidiOut_;
  while (*link != nullptr && (*link)->order < transfer->order) link = &(*link)->nextAborted;
  transfer->nextAborted = *link;
  *link = transfer;
}

VOID UsbTransport::FreeMidiOut(bool onlyEmpty) {
  BulkTransfer* unsent;
  {
    QueuedSpinLock lock(&midiLock_);
    unsent = pendingMidiOut_;
    if (unsent != nullptr && onlyEmpty && unsent->length != 0) return;
    pendingMidiOut_ = nullptr;
  }
  if (unsent != nullptr) BulkTransfer::Destroy(unsent);
}

VOID UsbTransport::FreeEmptyMidiOut() { FreeMidiOut(true); }

NTSTATUS UsbTransport::SendMidiOut(BulkTransfer* transfer) {
  if (!NT_SUCCESS(IoAcquireRemoveLock(removeLock_, transfer))) {
    BulkTransfer::Destroy(transfer);
    CountMidiOutDone();
    return STATUS_DELETE_PENDING;
  }
  // An aborted transfer goes again on the IRP it went with.
  IoReuseIrp(transfer->irp, STATUS_NOT_SUPPORTED);
  transfer->PrepareUrb(transfer->length);
  SetUpSubmission(transfer->irp, transfer->urb, OnMidiOutComplete, transfer);
  const NTSTATUS status = IoCallDriver(lowerDevice_, transfer->irp);
  return NT_SUCCESS(status) ? STATUS_SUCCESS : status;
}

VOID UsbTransport::CountMidiOutDone() {
  if (InterlockedDecrement(&midiOutInFlight_) == 0) KeSetEvent(&midiOutDrained_, IO_NO_INCREMENT, FALSE);
}

NTSTATUS UsbTransport::OnMidiOutComplete(PDEVICE_OBJECT, PIRP irp, PVOID context) {
  auto* transfer = static_cast<BulkTransfer*>(context);
  UsbTransport* self = transfer->owner;
  // The remove lock keeps the transport until the count is out and the event set.
  PIO_REMOVE_LOCK removeLock = self->removeLock_;
  // An abort (a stop that waited for the device in vain) took it before the device took any of it: it is
  // one bulk packet, the pipe's largest, which the device takes whole or not at all. Dropped, the device
  // would get the packets after it with these missing, a system-exclusive message with a hole in it. Kept
  // before the count goes out, so that a stop finds it.
  if (irp->IoStatus.Status == STATUS_CANCELLED) {
    self->KeepAbortedMidiOut(transfer);
  } else {
    BulkTransfer::Destroy(transfer);
  }
  self->CountMidiOutDone();
  IoReleaseRemoveLock(removeLock, transfer);
  return STATUS_MORE_PROCESSING_REQUIRED;
}
