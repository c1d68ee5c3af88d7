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
// Output transfers in flight at most, the one being filled counted: one. A transfer the bus cancelled (an
// abort) is known only once its completion runs; one sent meanwhile would reach the device with the rest
// of a system-exclusive message whose middle was cancelled, or after the end of one whose head the device
// holds. With nothing sent or filled after a transfer in flight, its failure leaves nothing later to sort
// out. A transfer a tick still carries 16 packets at full speed and 128 at high: 48 and 384 kB a second,
// against 3,125 bytes a second for a MIDI cable. What the device has not taken yet waits in the
// endpoint's queues, not in transfers, each of which would hold pool and a remove-lock reference until
// the device took it.
constexpr LONG kMidiOutInFlight = 1;

// USB MIDI 1.0 event packets carry the cable in the upper half of their first byte and the Code Index
// Number in the lower half: 0x4 starts or continues system exclusive, 0x5 to 0x7 end it (0x5 is also a
// one-byte system common message), 0xF is a single byte (real time), 0x0 and 0x1 are reserved.
constexpr UCHAR kCodeSysexGoesOn = 0x4;
constexpr UCHAR kCodeSysexEndsLast = 0x7;
constexpr UCHAR kCodeSysexEndsWithOne = 0x5;
constexpr UCHAR kCodeSingleByte = 0xF;
constexpr UCHAR kEndOfExclusive = 0xF7;

ULONG CableBit(UCHAR head) { return 1u << (head >> 4); }
UCHAR CodeOf(UCHAR head) { return head & 0x0F; }
bool IsSysexCode(UCHAR code) { return code >= kCodeSysexGoesOn && code <= kCodeSysexEndsLast; }

// The cables inside system exclusive after a packet with first byte `head`, from those inside before it. Any
// status but a real-time one ends system exclusive on its cable.
ULONG OpenAfter(ULONG open, UCHAR head) {
  const UCHAR code = CodeOf(head);
  if (code == kCodeSysexGoesOn) return open | CableBit(head);
  if (code == kCodeSingleByte || code < 2) return open;
  return open & ~CableBit(head);
}

// The cables that `length` bytes of packets carry system exclusive for.
ULONG SysexCables(const UCHAR* packets, ULONG length) {
  ULONG cables = 0;
  for (ULONG at = 0; at + 4 <= length; at += 4) {
    if (IsSysexCode(CodeOf(packets[at]))) cables |= CableBit(packets[at]);
  }
  return cables;
}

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
    QueuedSpinLock lock(&midiLock_);
    midiOutPipe_ = output->pipe.PipeHandle;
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

BOOLEAN UsbTransport::StopMidiPipes() {
  MutexHold hold(&mutex_);
  if (InterlockedExchange(&midiPipesRunning_, 0) == 0) return TRUE;
  for (ULONG i = 0; i < streamCount_; ++i) {
    if (streams_[i]->IsMidiPipe() && streams_[i]->format.isInput) StopMidiInput(streams_[i]);
  }
  // The transfer being filled stays: its packets are out of the endpoint's queues already, and go with
  // the first flush after the pipes run again (an alternate-setting change stops them only for a while),
  // unless the MIDI side's stop drops it (DropUnsentMidiOut).
  USBD_PIPE_HANDLE pipe;
  {
    QueuedSpinLock lock(&midiLock_);
    pipe = midiOutPipe_;
    midiOutPipe_ = nullptr;
  }
  if (pipe == nullptr || WaitForMidiOutDrain(kOutputDrainWait)) return TRUE;
  PipeRequest(pipe, FALSE);
  WaitForMidiOutDrain(kOutputDrainWait);
  return FALSE;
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
  if (!NT_SUCCESS(status)) return status;
  // A transfer that waited while the pipes paused may have been made before the ends now owed: they go
  // in it before any room is promised, and while some still wait for the next transfer nothing else goes.
  AppendOwedEndsLocked();
  if (midiOutEndsOwed_ == 0) *packets = (pendingMidiOut_->capacity - pendingMidiOut_->length) / 4;
  return status;
}

NTSTATUS UsbTransport::PrepareMidiOutLocked() {
  kernel::AssertHeld(&midiLock_);
  if (pendingMidiOut_ != nullptr) return STATUS_SUCCESS;
  if (midiOutPipe_ == nullptr || midiOutPacketSize_ < 4) return STATUS_UNSUCCESSFUL;
  // Nothing new goes while lost output is not settled: it could carry on a message the loss cut short.
  if (midiOutLost_ != 0 || ReadAcquire(&midiOutInFlight_) >= kMidiOutInFlight) return STATUS_DEVICE_BUSY;
  BulkTransfer* transfer = BulkTransfer::Create(this, midiOutPipe_, FALSE, midiOutPacketSize_,
                                                static_cast<CCHAR>(lowerDevice_->StackSize + 1));
  if (transfer == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  pendingMidiOut_ = transfer;
  AppendOwedEndsLocked();
  return STATUS_SUCCESS;
}

VOID UsbTransport::AppendOwedEndsLocked() {
  kernel::AssertHeld(&midiLock_);
  // A message cut short on the device is closed there before anything else goes on its cable.
  BulkTransfer* transfer = pendingMidiOut_;
  for (UCHAR cable = 0; cable < 16 && midiOutEndsOwed_ != 0 && transfer->capacity - transfer->length >= 4; ++cable) {
    const ULONG bit = 1u << cable;
    if ((midiOutEndsOwed_ & bit) == 0) continue;
    const UCHAR end[3] = {kEndOfExclusive, 0, 0};
    AppendMidiOutLocked(static_cast<UCHAR>(cable << 4 | kCodeSysexEndsWithOne), end);
    midiOutEndsOwed_ &= ~bit;
  }
}

VOID UsbTransport::AppendMidiOutLocked(UCHAR head, const UCHAR bytes[3]) {
  kernel::AssertHeld(&midiLock_);
  BulkTransfer* transfer = pendingMidiOut_;
  PUCHAR at = transfer->buffer + transfer->length;
  at[0] = head;
  at[1] = bytes[0];
  at[2] = bytes[1];
  at[3] = bytes[2];
  transfer->length += 4;
  midiOutOpen_ = OpenAfter(midiOutOpen_, head);
  transfer->openAfter = midiOutOpen_;
}

NTSTATUS UsbTransport::QueueMidiOutPacket(const UCHAR packet[4], ULONG cable) {
  const UCHAR head = static_cast<UCHAR>((cable << 4) | packet[0]);
  BulkTransfer* full = nullptr;
  NTSTATUS status;
  {
    QueuedSpinLock lock(&midiLock_);
    // A transfer being filled takes the packet even while the pipes pause: the room was promised.
    status = PrepareMidiOutLocked();
    // Full and not sent: the pipes stopped under it.
    if (NT_SUCCESS(status) && pendingMidiOut_->capacity - pendingMidiOut_->length < 4) status = STATUS_DEVICE_BUSY;
    if (NT_SUCCESS(status)) {
      AppendMidiOutLocked(head, packet + 1);
      // Sent at once when the next packet would not fit.
      if (pendingMidiOut_->capacity - pendingMidiOut_->length <= 3) full = DetachMidiOutLocked();
    } else {
      // Only a caller that was promised no room gets here (nothing else takes the transfer being filled).
      // The packet has left its queue all the same: its message lost it.
      midiOutOpen_ = OpenAfter(midiOutOpen_, head);
      LoseMidiOutLocked(IsSysexCode(packet[0] & 0x0F) ? CableBit(head) : 0);
    }
  }
  return full != nullptr ? SendMidiOut(full) : status;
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
  // The pipe of the records the pipes run on now, which may not be those the transfer was made under.
  transfer->pipe = midiOutPipe_;
  if (InterlockedIncrement(&midiOutInFlight_) == 1) KeClearEvent(&midiOutDrained_);
  return transfer;
}

VOID UsbTransport::LoseMidiOutLocked(ULONG cables) {
  kernel::AssertHeld(&midiLock_);
  // Nothing was sent or filled after the output lost (one transfer in flight, none filled meanwhile), and
  // nothing more is taken until the loss is settled.
  midiOutLost_ |= cables;
}

ULONG UsbTransport::SettleMidiOut() {
  QueuedSpinLock lock(&midiLock_);
  const ULONG lost = midiOutLost_;
  // A transfer still in flight may yet be taken: what the device holds is known once none is. A transfer
  // being filled (none is in flight beside it) is to reach the device before anything owed now.
  if (lost == 0 || ReadAcquire(&midiOutInFlight_) != 0) return 0;
  const BulkTransfer* pending = pendingMidiOut_;
  midiOutEndsOwed_ |= lost & (pending != nullptr && pending->length != 0 ? pending->openAfter : midiOutTakenOpen_);
  // The caller ends those messages: nothing more of them is queued.
  midiOutOpen_ &= ~lost;
  midiOutLost_ = 0;
  return lost;
}

VOID UsbTransport::GiveUpMidiOut(ULONG cables) {
  if (cables == 0) return;
  QueuedSpinLock lock(&midiLock_);
  LoseMidiOutLocked(cables);
}

VOID UsbTransport::DropUnsentMidiOut(BOOLEAN deviceKeepsState) {
  BulkTransfer* pending;
  {
    QueuedSpinLock lock(&midiLock_);
    pending = pendingMidiOut_;
    pendingMidiOut_ = nullptr;
    // The rest of a message part sent never follows either once the device loses what it took: powered
    // down, reset or opened at another speed before the side runs again, it would get the rest without its
    // 0xF0. A device that keeps it (a pause of the side) gets the rest when the side runs again.
    ULONG cables = deviceKeepsState ? 0 : midiOutOpen_;
    if (pending != nullptr) cables |= SysexCables(pending->buffer, pending->length);
    LoseMidiOutLocked(cables);
  }
  if (pending != nullptr) BulkTransfer::Destroy(pending);
}

NTSTATUS UsbTransport::SendMidiOut(BulkTransfer* transfer) {
  if (!NT_SUCCESS(IoAcquireRemoveLock(removeLock_, transfer))) {
    {
      QueuedSpinLock lock(&midiLock_);
      LoseMidiOutLocked(SysexCables(transfer->buffer, transfer->length));
    }
    BulkTransfer::Destroy(transfer);
    CountMidiOutDone();
    return STATUS_DELETE_PENDING;
  }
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
  {
    QueuedSpinLock lock(&self->midiLock_);
    if (NT_SUCCESS(irp->IoStatus.Status)) {
      self->midiOutTakenOpen_ = transfer->openAfter;
    } else {
      // An abort (a stop that waited for the device in vain), a device gone or a halted pipe: the transfer
      // is one bulk packet, the pipe's largest, which the device takes whole or not at all, so it took none
      // of it. Sent again later it would reach the device after a close, a power cycle or a long stall, out
      // of its time and at another packet size: it is dropped, and the messages it cut short are ended once
      // the loss is settled.
      self->LoseMidiOutLocked(SysexCables(transfer->buffer, transfer->length));
    }
  }
  BulkTransfer::Destroy(transfer);
  self->CountMidiOutDone();
  IoReleaseRemoveLock(removeLock, transfer);
  return STATUS_MORE_PROCESSING_REQUIRED;
}
