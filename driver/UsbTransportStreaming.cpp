// Isochronous streaming of the USB transport: the ring of one-frame transfers, their completions, packet
// sizing and the timing statistics.
//
// The master stream (the input when there is one, else the output) primes the ring with silent or dropped
// transfers; each master completion of the priming pass starts the other streams' transfers (followers)
// for the same slot. From then on each completion hands its data to the engine, advances its slot by one
// ring turn and is sent again on the same IRP. Rate adaptation is implicit: the master's received packet
// sizes are replayed as the output packet sizes, and their running average is the device's rate.
//
// Lifetime of a transfer: every flight holds one remove-lock reference and one unit of transfersInFlight_;
// a resubmission counts the new flight in before it counts the finished one out, and the submitter holds a
// unit of its own while it passes the IRP down, so the ring is never seen drained while a completion or a
// submission still uses a transfer. Transfer objects live until the stop that drained them; IRPs are
// freed when their transfer retires (IsoTransfer.h says who frees them when a retire races a submission or
// a cancel).
#include <string.h>

#include <usbioctl.h>

#include "IsoInputCompaction.h"
#include "PoolTags.h"
#include "UsbTransport.h"

namespace {

// A stop waits this long for the ring to drain before it abandons the transfers.
constexpr LONGLONG kDrainTimeout = -50000000;
// A slot's next transfer must start at least this many frames after the bus's current frame.
constexpr ULONG kLateMarginFrames = 2;
// Samples of one packet when there is no output endpoint to bound it (the slot's sizes are then only
// bookkeeping).
constexpr ULONG kNoPacketLimit = 0xFFFF;
// The device's clock is judged against the endpoints' packets once this many received packets measure it:
// a burst of full packets just after a start (a frame's worth at high speed, a packet at full speed) then
// moves the measured rate by less than half a frame a packet, and no realistic clock comes that close to
// the limit (44.1 kHz over 6-frame packets keeps 0.49 frames).
constexpr ULONG kClockJudgedAfterPackets = 128;

// Completion results that end a transfer instead of sending it again: cancelled, a dead or vanished device
// (0xC0000001 is also USBD_STATUS_CRC and the failure result of a stopped ring).
BOOLEAN EndsTransfer(NTSTATUS result) {
  switch (result) {
    case STATUS_CANCELLED:
    case STATUS_UNSUCCESSFUL:
    case USBD_STATUS_DEV_NOT_RESPONDING:
    case USBD_STATUS_DEVICE_GONE:
    case STATUS_DEVICE_NOT_CONNECTED:
    case STATUS_NO_SUCH_DEVICE:
      return TRUE;
    default:
      return FALSE;
  }
}

// Frame and generation counters wrap; they are compared by their distance.
BOOLEAN IsAfter(ULONG a, ULONG b) { return static_cast<LONG>(a - b) > 0; }

// The slot lock for a scope. Completions hold it at DISPATCH_LEVEL; a start's inline completion may come at
// passive level, so the lock raises when it must.
class SlotLock {
 public:
  explicit SlotLock(PKSPIN_LOCK lock) { KeAcquireInStackQueuedSpinLock(lock, &handle_); }
  ~SlotLock() { KeReleaseInStackQueuedSpinLock(&handle_); }
  SlotLock(const SlotLock&) = delete;
  SlotLock& operator=(const SlotLock&) = delete;

 private:
  KLOCK_QUEUE_HANDLE handle_;
};

// The bus may complete a transfer inside a submission made at passive level (a start whose frames it
// refused): the completion is processed at DISPATCH_LEVEL all the same, as the engine's callbacks expect.
class AtDispatchLevel {
 public:
  AtDispatchLevel() : raised_(KeGetCurrentIrql() < DISPATCH_LEVEL) {
    if (raised_) KeRaiseIrql(DISPATCH_LEVEL, &old_);
  }
  ~AtDispatchLevel() {
    if (raised_) KeLowerIrql(old_);
  }
  AtDispatchLevel(const AtDispatchLevel&) = delete;
  AtDispatchLevel& operator=(const AtDispatchLevel&) = delete;

 private:
  bool raised_;
  KIRQL old_ = PASSIVE_LEVEL;
};

}  // namespace

VOID UsbTransport::SetSampleRate(ULONG rate) {
  nominalRate_ = rate;
  sizer_.SetRate(rate);
}

ULONG UsbTransport::PairIndex(const UsbStream* stream) const {
  const ULONG streams = stream->format.isInput ? inputAudioStreams_ : outputAudioStreams_;
  return streams > 1 ? stream->channelBase / 2 : 0;
}

NTSTATUS UsbTransport::CurrentFrameFromBus(PULONG frame) const {
  if (busInterface_.QueryBusTime == nullptr) return STATUS_UNSUCCESSFUL;
  return busInterface_.QueryBusTime(busInterface_.BusContext, frame);
}

VOID UsbTransport::StopStreaming(BOOLEAN reportFailure) {
  if (InterlockedExchange(&streaming_, 0) == 0 || !reportFailure) return;
  // A start still submitting its ring answers for the failure itself (StartStreams). Both sides store,
  // with a full barrier, before they read what the other stored: one of them always sees the other.
  if (InterlockedCompareExchange(&starting_, kStartFailed, kStarting) != kNotStarting) return;
  if (callbacks_.failure != nullptr) callbacks_.failure(callbacks_.failureContext);
}

// ---------------------------------------------------------------------------------------------------------
// Start and stop

NTSTATUS UsbTransport::StartStreams(BOOLEAN* overtaken) {
  // A start held up between reading the bus's frame and submitting its ring (a busy machine) finds the bus
  // past the ring's first frames: its transfers are refused or come back inside their submission, and the
  // ring fails before it ran, with nothing wrong at the device. The caller hears so and may start again from
  // the frame the bus has reached; a device that refuses a ring submitted in time fails the start outright.
  BOOLEAN ignored = FALSE;
  if (overtaken == nullptr) overtaken = &ignored;
  *overtaken = FALSE;
  // A ring that failed by itself still holds its transfers until it is stopped.
  StopStreams();
  peakDelay_.Restart();
  __atomic_store_n(&totalSamples_, 0, __ATOMIC_RELAXED);
  clockLimit_ = MAXULONG;
  for (ULONG i = 0; i < streamCount_; ++i) {
    UsbStream* stream = streams_[i];
    if (!stream->IsAudio()) continue;
    stream->isMaster = FALSE;
    stream->owner = this;
    if (stream->format.isOutput) stream->ZeroBuffers(slotCount_, stream->bytesPerFrame * framesPerTransfer_);
    // A packet holds the clock's whole frames of a (micro)frame and one more: a clock of this many frames a
    // (micro)frame would need one more than the stream holds.
    const ULONG limit = stream->MaxPacketSize() / stream->format.FrameBytes() * intervalsPerSecond_;
    if (limit < clockLimit_) clockLimit_ = limit;
  }
  for (ULONG i = 0; i < streamCount_; ++i) {
    if (streams_[i]->IsAudio() || streams_[i]->format.isFeedback) PipeRequest(streams_[i]->pipe.PipeHandle, TRUE);
  }

  UsbStream* input = FindInputStream();
  UsbStream* output = FindOutputStream();
  master_ = input != nullptr ? input : output;
  if (master_ == nullptr) return STATUS_INVALID_PARAMETER;
  hasInput_ = input != nullptr;
  hasOutput_ = output != nullptr;

  history_.Reset();
  slotCount_ = peakDelay_.SlotCount();
  framesPerTransfer_ = 1;
  ULONG packetLimit = kNoPacketLimit;
  if (output != nullptr) {
    packetLimit = output->MaxPacketSize() / output->format.FrameBytes();
    if (packetLimit > kNoPacketLimit) packetLimit = kNoPacketLimit;
  }
  sizer_.Restart(highSpeed_, packetLimit);
  deviceClock_.Restart(nominalRate_, intervalsPerSecond_);
  master_->isMaster = TRUE;
  framesInFlight_ = 0;
  KeClearEvent(&transfersDrained_);

  ULONG frame = 0;
  if (!NT_SUCCESS(GetCurrentFrame(&frame))) frame = 0;
  // Where this run's frames fall on the machine's clock, for placing its batches beside another unit's.
  ULONGLONG frameTime = kNoTime;
  if (KeGetCurrentIrql() != PASSIVE_LEVEL || !NT_SUCCESS(QueryFrameTime(frame, &frameTime))) frameTime = kNoTime;
  frameTimeBaseFrame_ = frame;
  __atomic_store_n(&frameTimeBase_, frameTime, __ATOMIC_RELEASE);
  frame += kStartLeadFrames;
  const ULONG firstFrame = frame;
  for (ULONG k = 0; k < slotCount_; ++k) {
    TransferSlot& slot = slots_[k];
    slot.generation = 0;
    master_->slotCompletions[k] = 0;
    slot.nextStartFrame = frame;
    const ULONG frames = SizePackets(k);
    slot.nextSamples = slot.samples;
    slot.completedSamples = slot.samples;
    IsoTransfer* transfer = CreateIsoTransfer(master_, k);
    if (transfer == nullptr) {
      FreeTransfers(master_);
      return STATUS_INSUFFICIENT_RESOURCES;
    }
    transfer->priming = TRUE;
    PrepareTransfer(transfer);
    framesInFlight_ += frames;
    frame += frames;
  }

  TakeErrorFlags();
  InterlockedExchange(&starting_, kStarting);
  InterlockedExchange(&streaming_, 1);
  for (ULONG k = 0; k < slotCount_ && IsStreaming(); ++k) {
    // A refused remove lock means the device is leaving.
    if (!SubmitTransfer(master_->transfers[k], OnIsochComplete)) StopStreaming(FALSE);
  }
  // From here a failure is the engine's to hear of.
  const BOOLEAN failedWhileStarting = InterlockedExchange(&starting_, kNotStarting) == kStartFailed;
  if (!IsStreaming()) {
    // Overtaken: the bus reached the ring's first frame before the ring was all submitted.
    ULONG now = 0;
    *overtaken = failedWhileStarting && NT_SUCCESS(GetCurrentFrame(&now)) &&
                 !IsAfter(firstFrame, now) && !StreamsFoundDeviceGone();
    StopStreams();
    return STATUS_UNSUCCESSFUL;
  }
  return STATUS_SUCCESS;
}

VOID UsbTransport::StopStreams() {
  StopStreaming(FALSE);
  if (master_ == nullptr) return;
  StopStream(master_);
  for (ULONG i = 0; i < streamCount_; ++i) {
    if (streams_[i] != master_ && streams_[i]->IsAudio()) StopStream(streams_[i]);
  }
}

NTSTATUS UsbTransport::StopStream(UsbStream* stream) {
  if (stream == nullptr) return STATUS_INVALID_PARAMETER;
  if (stream->isMaster) {
    for (IsoTransfer* transfer : stream->transfers) {
      if (transfer != nullptr) CancelTransfer(transfer);
    }
  }
  if (WaitForDrain()) {
    FreeTransfers(stream);
  } else {
    // The bus may still write into them: leaking is the lesser harm.
    memset(stream->transfers, 0, sizeof stream->transfers);
  }
  return STATUS_SUCCESS;
}

BOOLEAN UsbTransport::WaitForDrain() {
  if (ReadAcquire(&transfersInFlight_) == 0) return TRUE;
  // The event may be left over from a moment the count touched 0 while the ring was still being built; with
  // streaming cleared the count only falls, so clearing and looking again is enough.
  KeClearEvent(&transfersDrained_);
  if (ReadAcquire(&transfersInFlight_) == 0) return TRUE;
  LARGE_INTEGER timeout;
  timeout.QuadPart = kDrainTimeout;
  return KeWaitForSingleObject(&transfersDrained_, Executive, KernelMode, FALSE, &timeout) == STATUS_SUCCESS;
}

VOID UsbTransport::FreeTransfers(UsbStream* stream) {
  for (IsoTransfer*& transfer : stream->transfers) {
    if (transfer != nullptr) FreeIsoTransfer(transfer);
    transfer = nullptr;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Transfers

ULONG UsbTransport::SizePackets(ULONG index) {
  TransferSlot& slot = slots_[index];
  slot.samples = sizer_.SizeFrame(history_, IsStreaming(), slot.samplesPerPacket);
  slot.packetCount = packetsPerFrame_;
  return framesPerTransfer_;
}

IsoTransfer* UsbTransport::CreateIsoTransfer(UsbStream* stream, ULONG slot) {
  auto* transfer = static_cast<IsoTransfer*>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(IsoTransfer), POOL_TAG_TRANSFER));
  if (transfer == nullptr) return nullptr;
  memset(transfer, 0, sizeof *transfer);
  transfer->irp = AllocateIrp();
  transfer->urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPoolNx, GET_ISO_URB_SIZE(packetCapacity_), POOL_TAG_URB));
  if (transfer->irp == nullptr || transfer->urb == nullptr) {
    FreeIsoTransfer(transfer);
    return nullptr;
  }
  transfer->slot = slot;
  transfer->stream = stream;
  transfer->startFrame = NextStartFrame(slot);
  transfer->state = kIsoTransferIdle;
  stream->transfers[slot] = transfer;
  return transfer;
}

VOID UsbTransport::FreeIsoTransfer(IsoTransfer* transfer) {
  if (transfer->irp != nullptr) IoFreeIrp(transfer->irp);
  if (transfer->urb != nullptr) ExFreePoolWithTag(transfer->urb, POOL_TAG_URB);
  ExFreePoolWithTag(transfer, POOL_TAG_TRANSFER);
}

NTSTATUS UsbTransport::PrepareTransfer(IsoTransfer* transfer) {
  if (transfer->urb == nullptr) return STATUS_UNSUCCESSFUL;
  SlotPlan plan;
  {
    SlotLock lock(&slotLock_);
    ReadSlotLocked(transfer->slot, &plan);
  }
  BuildTransfer(transfer, plan);
  return STATUS_SUCCESS;
}

VOID UsbTransport::ReadSlotLocked(ULONG index, SlotPlan* plan) const {
  const TransferSlot& slot = slots_[index];
  const TransferSlot& previous = slots_[index == 0 ? slotCount_ - 1 : index - 1];
  plan->packets = slot.packetCount < packetCapacity_ ? slot.packetCount : packetCapacity_;
  memcpy(plan->sizes, slot.samplesPerPacket, plan->packets * sizeof plan->sizes[0]);
  plan->samples = slot.samples;
  plan->previousStartFrame = previous.nextStartFrame;
  plan->previousSamples = previous.samples;
}

VOID UsbTransport::PlanNextFlightLocked(IsoTransfer* transfer, SlotPlan* plan) const {
  transfer->startFrame = slots_[transfer->slot].nextStartFrame;
  ReadSlotLocked(transfer->slot, plan);
}

VOID UsbTransport::BuildTransfer(IsoTransfer* transfer, const SlotPlan& plan) {
  UsbStream* stream = transfer->stream;
  auto& urb = transfer->urb->UrbIsochronousTransfer;
  const ULONG packets = plan.packets;
  memset(&urb, 0, GET_ISO_URB_SIZE(packets));
  urb.Hdr.Length = static_cast<USHORT>(GET_ISO_URB_SIZE(packets));
  urb.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
  urb.PipeHandle = stream->pipe.PipeHandle;
  urb.NumberOfPackets = packets;
  urb.TransferBuffer = stream->buffers[transfer->slot];
  const ULONG frameBytes = stream->format.FrameBytes();
  if (stream->format.isInput) {
    const ULONG maxPacket = stream->MaxPacketSize();
    urb.TransferFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
    urb.TransferBufferLength = packets * maxPacket;
    for (ULONG i = 0; i < packets; ++i) {
      urb.IsoPacket[i].Offset = i * maxPacket;
      urb.IsoPacket[i].Length = maxPacket;
    }
  } else {
    urb.TransferFlags = USBD_TRANSFER_DIRECTION_OUT;
    ULONG offset = 0;
    for (ULONG i = 0; i < packets; ++i) {
      urb.IsoPacket[i].Offset = offset;
      urb.IsoPacket[i].Length = plan.sizes[i] * frameBytes;
      offset += urb.IsoPacket[i].Length;
    }
    urb.TransferBufferLength = offset;
    // Priming transfers send the stream's own silence; later ones what the engine hands over.
    if (!transfer->priming && callbacks_.renderFill != nullptr) {
      PVOID buffer = urb.TransferBuffer;
      callbacks_.renderFill(callbacks_.renderContext, transfer->startFrame, plan.samples, PairIndex(stream), &buffer,
                            plan.previousStartFrame, plan.previousSamples);
      urb.TransferBuffer = buffer;
    }
  }
  urb.StartFrame = transfer->startFrame;
}

BOOLEAN UsbTransport::SubmitTransfer(IsoTransfer* transfer, PIO_COMPLETION_ROUTINE routine) {
  // A stop cancelling this IRP, or a submission of it still on its way down, leaves it alone.
  if (InterlockedCompareExchange(&transfer->state, kIsoTransferSending, kIsoTransferIdle) != kIsoTransferIdle) {
    return FALSE;
  }
  if (!NT_SUCCESS(IoAcquireRemoveLock(removeLock_, transfer))) {
    InterlockedExchange(&transfer->state, kIsoTransferIdle);
    return FALSE;
  }
  // One unit for the flight, one for this call until it no longer touches the transfer.
  InterlockedAdd(&transfersInFlight_, 2);
  PIRP irp = transfer->irp;
  IoReuseIrp(irp, STATUS_NOT_SUPPORTED);
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
  next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
  next->Parameters.Others.Argument1 = transfer->urb;
  IoSetCompletionRoutine(irp, routine, transfer, TRUE, TRUE, TRUE);
  __atomic_store_n(&transfer->inCall, TRUE, __ATOMIC_RELEASE);
  IoCallDriver(lowerDevice_, irp);
  __atomic_store_n(&transfer->inCall, FALSE, __ATOMIC_RELEASE);
  // The flight may have ended (and retired) inside the call; its IRP is then this call's to free.
  if (InterlockedCompareExchange(&transfer->state, kIsoTransferIdle, kIsoTransferSending) == kIsoTransferRetired) {
    IoFreeIrp(transfer->irp);
    transfer->irp = nullptr;
  }
  CountOut();
  return TRUE;
}

BOOLEAN UsbTransport::Resubmit(IsoTransfer* transfer, PIO_COMPLETION_ROUTINE routine) {
  if (!SubmitTransfer(transfer, routine)) return FALSE;
  EndFlight(transfer);
  return TRUE;
}

VOID UsbTransport::CountOut() {
  if (InterlockedDecrement(&transfersInFlight_) == 0) KeSetEvent(&transfersDrained_, IO_NO_INCREMENT, FALSE);
}

VOID UsbTransport::EndFlight(IsoTransfer* transfer) {
  // Once counted out the transfer may be freed by a stop, and once the remove lock is released the whole
  // device may go: nothing here is touched after either.
  PIO_REMOVE_LOCK removeLock = removeLock_;
  CountOut();
  IoReleaseRemoveLock(removeLock, transfer);
}

VOID UsbTransport::Retire(IsoTransfer* transfer) {
  if (InterlockedExchange(&transfer->state, kIsoTransferRetired) == kIsoTransferIdle) {
    IoFreeIrp(transfer->irp);
    transfer->irp = nullptr;
  }
  EndFlight(transfer);
}

VOID UsbTransport::CancelTransfer(IsoTransfer* transfer) {
  if (InterlockedCompareExchange(&transfer->state, kIsoTransferCancelling, kIsoTransferIdle) != kIsoTransferIdle) {
    return;  // being sent (it will end by itself now that streaming is cleared) or retired already
  }
  IoCancelIrp(transfer->irp);
  if (InterlockedCompareExchange(&transfer->state, kIsoTransferIdle, kIsoTransferCancelling) == kIsoTransferRetired) {
    IoFreeIrp(transfer->irp);
    transfer->irp = nullptr;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Completions (DISPATCH_LEVEL; no allocation but the followers' first transfers, no waiting)

NTSTATUS UsbTransport::OnIsochComplete(PDEVICE_OBJECT device, PIRP irp, PVOID context) {
  auto* transfer = static_cast<IsoTransfer*>(context);
  if (transfer != nullptr && transfer->irp == irp) {
    AtDispatchLevel level;
    transfer->stream->owner->MasterCompleted(transfer);
  }
  return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS UsbTransport::OnFollowerComplete(PDEVICE_OBJECT device, PIRP irp, PVOID context) {
  auto* transfer = static_cast<IsoTransfer*>(context);
  if (transfer != nullptr && transfer->irp == irp) {
    AtDispatchLevel level;
    transfer->stream->owner->FollowerCompleted(transfer);
  }
  return STATUS_MORE_PROCESSING_REQUIRED;
}

VOID UsbTransport::MasterCompleted(IsoTransfer* transfer) {
  ++transfer->stream->slotCompletions[transfer->slot];
  const NTSTATUS result = ProcessCompletedTransfer(transfer, transfer->irp->IoStatus.Status);
  // A device clock too fast for the endpoints' packets loses samples either way (the device cuts its input
  // packets, or the output owes it more every frame): the ring stops as a stalled one does, and the
  // engine's restart finds the rate refused at that clock (StreamCheck).
  if (!transfer->priming && ClockOutrunsPackets()) {
    // Known before the engine hears of the stop: its restart, and every start at this rate after it while
    // the device stays plugged in, is judged at this clock, which setting the rate again does not forget.
    RememberFastClock(sizer_.Rate());
    StopStreaming(TRUE);
  }
  BOOLEAN resubmit = IsStreaming() && !EndsTransfer(result);
  if (resubmit && transfer->priming) {
    AdvanceSlot(transfer);
    StartFollowers(transfer->slot);
    transfer->startFrame = NextStartFrame(transfer->slot);
    transfer->priming = FALSE;
    PrepareTransfer(transfer);
    resubmit = IsStreaming();
  } else if (resubmit) {
    // The slot advanced and the next flight read in one hold of the slot lock.
    SlotPlan plan;
    {
      SlotLock lock(&slotLock_);
      AdvanceSlotLocked(transfer);
      PlanNextFlightLocked(transfer, &plan);
    }
    BuildTransfer(transfer, plan);
    resubmit = IsStreaming();
  }
  KeSetEvent(&completionEvent_, IO_SOUND_INCREMENT, FALSE);
  if (resubmit && Resubmit(transfer, OnIsochComplete)) return;
  // A slot that can no longer be sent would leave a hole in every ring turn: ask for a restart.
  if (resubmit) StopStreaming(TRUE);
  Retire(transfer);
}

BOOLEAN UsbTransport::ClockOutrunsPackets() {
  // The measurement is written in the input's completions under the slot lock.
  SlotLock lock(&slotLock_);
  return history_.MeasuredEntries() >= kClockJudgedAfterPackets && sizer_.Rate() >= clockLimit_;
}

VOID UsbTransport::RememberFastClock(ULONG clock) {
  for (FastClock& entry : fastClocks_) {
    const ULONG rate = static_cast<ULONG>(ReadAcquire(&entry.rate));
    if (rate != 0 && rate != nominalRate_) continue;
    if (clock > static_cast<ULONG>(ReadAcquire(&entry.clock))) WriteRelease(&entry.clock, static_cast<LONG>(clock));
    if (rate == 0) WriteRelease(&entry.rate, static_cast<LONG>(nominalRate_));
    return;
  }
}

ULONG UsbTransport::DeviceClock(ULONG rate) const {
  ULONG clock = rate;
  const ULONG measured = EffectiveRate();
  if (rate == nominalRate_ && measured > clock) clock = measured;
  for (const FastClock& entry : fastClocks_) {
    const ULONG remembered = static_cast<ULONG>(ReadAcquire(&entry.rate));
    if (remembered == 0) break;
    if (remembered != rate) continue;
    const ULONG stopped = static_cast<ULONG>(ReadAcquire(&entry.clock));
    if (stopped > clock) clock = stopped;
  }
  return clock;
}

VOID UsbTransport::FollowerCompleted(IsoTransfer* transfer) {
  ++transfer->stream->slotCompletions[transfer->slot];
  const NTSTATUS result = ProcessCompletedTransfer(transfer, transfer->irp->IoStatus.Status);
  // The slot advanced and the next flight read in one hold of the slot lock.
  SlotPlan plan;
  BOOLEAN resubmit;
  {
    SlotLock lock(&slotLock_);
    AdvanceSlotLocked(transfer);
    resubmit = IsStreaming() && !EndsTransfer(result);
    if (resubmit) PlanNextFlightLocked(transfer, &plan);
  }
  if (resubmit) {
    BuildTransfer(transfer, plan);
    if (Resubmit(transfer, OnFollowerComplete)) return;
    StopStreaming(TRUE);
  }
  Retire(transfer);
}

VOID UsbTransport::StartFollowers(ULONG slot) {
  for (ULONG i = 0; i < streamCount_; ++i) {
    UsbStream* stream = streams_[i];
    if (stream == master_ || !stream->IsAudio()) continue;
    IsoTransfer* transfer = CreateIsoTransfer(stream, slot);
    if (transfer == nullptr) {
      // Without its follower the slot would go silent on that stream every ring turn.
      StopStreaming(TRUE);
      return;
    }
    stream->slotCompletions[slot] = master_->slotCompletions[slot];
    PrepareTransfer(transfer);
    if (!SubmitTransfer(transfer, OnFollowerComplete)) {
      StopStreaming(TRUE);
      return;
    }
  }
}

VOID UsbTransport::AdvanceSlot(IsoTransfer* transfer) {
  SlotLock lock(&slotLock_);
  AdvanceSlotLocked(transfer);
}

VOID UsbTransport::AdvanceSlotLocked(IsoTransfer* transfer) {
  TransferSlot& slot = slots_[transfer->slot];
  const ULONG generation = transfer->stream->slotCompletions[transfer->slot];
  // Equal: another stream's completion of this generation advanced the slot already. Below: stale.
  if (!IsAfter(generation, slot.generation)) return;
  const auto& urb = transfer->urb->UrbIsochronousTransfer;
  slot.generation = generation;
  const ULONG completedFrames = urb.NumberOfPackets / packetsPerFrame_;
  const ULONG framesBefore = framesInFlight_;
  const ULONG frames = SizePackets(transfer->slot);
  framesInFlight_ = framesInFlight_ - completedFrames + frames;
  slot.completedSamples = slot.nextSamples;
  slot.nextSamples = slot.samples;
  transfer->startFrame = urb.StartFrame;
  // One full ring later.
  slot.nextStartFrame = urb.StartFrame + framesBefore;
}

// ---------------------------------------------------------------------------------------------------------
// Processing a completed transfer

NTSTATUS UsbTransport::ProcessCompletedTransfer(IsoTransfer* transfer, NTSTATUS irpStatus) {
  const UsbStream* stream = transfer->stream;
  const ULONG directionError = stream->format.isInput ? kCaptureInputError : kCaptureOutputError;
  NTSTATUS result = irpStatus;
  if (!NT_SUCCESS(irpStatus) && IsStreaming()) RaiseErrorFlags(directionError);

  USBD_STATUS urbStatus = transfer->urb->UrbHeader.Status;
  if (irpStatus == STATUS_NO_SUCH_DEVICE || irpStatus == STATUS_DEVICE_NOT_CONNECTED) urbStatus = USBD_STATUS_DEVICE_GONE;
  if (urbStatus == USBD_STATUS_DEVICE_GONE) {
    WriteRelease(&streamsFoundGone_, 1);
    StopStreaming(FALSE);
  }
  if (USBD_ERROR(urbStatus)) {
    if (urbStatus == USBD_STATUS_CANCELED) return irpStatus;
    RaiseErrorFlags(directionError);
    result = urbStatus;
  }
  // Back inside its own submission, or refused its start frame: the ring is no longer on schedule.
  const BOOLEAN inCall = __atomic_load_n(&transfer->inCall, __ATOMIC_ACQUIRE);
  if (!transfer->priming && (inCall || urbStatus == USBD_STATUS_BAD_START_FRAME)) {
    StopStreaming(TRUE);
    result = STATUS_UNSUCCESSFUL;
  }
  if (IsStreaming() && !CheckTiming(transfer)) return result;
  if (stream->format.isInput) {
    ProcessInput(transfer, &result);
  } else {
    ProcessOutput(transfer);
  }
  return result;
}

BOOLEAN UsbTransport::CheckTiming(IsoTransfer* transfer) {
  const UsbStream* stream = transfer->stream;
  auto& urb = transfer->urb->UrbIsochronousTransfer;
  const ULONG frames = urb.NumberOfPackets / packetsPerFrame_;
  ULONG current = 0;
  const BOOLEAN known = NT_SUCCESS(CurrentFrameFromBus(&current));
  // Frames between the end of the transfer's last frame and now.
  const LONG lag = static_cast<LONG>(current - urb.StartFrame - frames + 1);

  if (transfer->priming) {
    if (peakDelay_.Last() == -1) peakDelay_.MeasureFirst(lag, known, framesPerTransfer_ * slotCount_);
    // The ring's schedule moves once by how late the first completion came.
    const LONG shift = peakDelay_.Last();
    urb.StartFrame += shift;
    transfer->startFrame += shift;
    return TRUE;
  }
  // The input decides the timing; an output only when there is no input.
  if (!known || (!stream->format.isInput && hasInput_)) return TRUE;
  ULONG nextStart;
  {
    SlotLock lock(&slotLock_);
    const TransferSlot& slot = slots_[transfer->slot];
    nextStart = IsAfter(stream->slotCompletions[transfer->slot], slot.generation)
                    ? transfer->startFrame + framesInFlight_
                    : slot.nextStartFrame;
  }
  if (IsAfter(current + kLateMarginFrames, nextStart)) {
    StopStreaming(TRUE);
    return FALSE;
  }
  if (stream->isMaster) peakDelay_.Observe(lag, frames);
  return TRUE;
}

ULONG UsbTransport::CompactInput(IsoTransfer* transfer, NTSTATUS* result, ULONG* outputSamples) {
  const UsbStream* stream = transfer->stream;
  auto& urb = transfer->urb->UrbIsochronousTransfer;
  const BOOLEAN master = stream->isMaster;
  // The history is shared with the packet sizing of other streams' completions.
  SlotLock lock(&slotLock_);
  const BOOLEAN record = master && urb.NumberOfPackets != 0 && history_.HasRoom(packetCapacity_);
  // Only the master's packets follow the device's clock; another input stream's lost packet is the base.
  const IsoInputCompaction compaction = IsoInputCompaction::Compact(
      static_cast<PUCHAR>(urb.TransferBuffer), urb.IsoPacket, urb.NumberOfPackets, stream->MaxPacketSize(),
      stream->format.FrameBytes(), master ? &deviceClock_ : nullptr, sizer_.Base(), record ? &history_ : nullptr);
  if (compaction.badStartFrame) *result = USBD_STATUS_BAD_START_FRAME;
  if (compaction.replaced) {
    RaiseErrorFlags(kCaptureInputError);
  } else if (record && history_.MeasuredEntries() >= 4 * packetsPerFrame_) {
    // Only clean transfers measure the device's rate (mostly the one measured before: its base and
    // fraction then stand).
    const ULONG rate = history_.WindowRate(intervalsPerSecond_);
    if (rate != sizer_.Rate()) sizer_.SetRate(rate);
  }
  // Read in the same hold: the slot tells the same count before and after another stream's completion
  // advances it.
  if (hasOutput_) *outputSamples = OutputSamplesLocked(transfer);
  return compaction.bytes;
}

ULONG UsbTransport::NextStartFrame(ULONG slot) {
  SlotLock lock(&slotLock_);
  return slots_[slot].nextStartFrame;
}

ULONG UsbTransport::OutputSamplesLocked(const IsoTransfer* transfer) const {
  const TransferSlot& slot = slots_[transfer->slot];
  return IsAfter(transfer->stream->slotCompletions[transfer->slot], slot.generation) ? slot.nextSamples
                                                                                     : slot.completedSamples;
}

VOID UsbTransport::ProcessInput(IsoTransfer* transfer, NTSTATUS* result) {
  const UsbStream* stream = transfer->stream;
  ULONG outputSamples = 0;
  const ULONG bytes = CompactInput(transfer, result, &outputSamples);
  // Capture of the priming pass never reaches the engine.
  if (transfer->priming || !IsStreaming()) return;
  const ULONG samples = bytes / stream->format.FrameBytes();
  if (!hasOutput_) outputSamples = samples;
  if (stream->isMaster) __atomic_add_fetch(&totalSamples_, samples, __ATOMIC_RELAXED);
  if (callbacks_.capture != nullptr) {
    callbacks_.capture(callbacks_.captureContext, transfer->startFrame, samples, PairIndex(stream),
                       transfer->urb->UrbIsochronousTransfer.TransferBuffer, TakeErrorFlags(), outputSamples,
                       peakDelay_.Value());
  }
}

VOID UsbTransport::ProcessOutput(IsoTransfer* transfer) {
  const UsbStream* stream = transfer->stream;
  const auto& urb = transfer->urb->UrbIsochronousTransfer;
  const ULONG samples = urb.TransferBufferLength / stream->format.FrameBytes();
  if (!transfer->priming && IsStreaming()) {
    if (samples == 0) RaiseErrorFlags(kCaptureOutputError);
    // Without an input the output is the master: its completions move the position.
    if (stream->isMaster) {
      __atomic_add_fetch(&totalSamples_, samples, __ATOMIC_RELAXED);
      if (callbacks_.capture != nullptr) {
        callbacks_.capture(callbacks_.captureContext, transfer->startFrame, samples, PairIndex(stream), nullptr,
                           TakeErrorFlags(), samples, peakDelay_.Value());
      }
    }
  }
  if (!(stream->isMaster && transfer->priming) && callbacks_.renderDone != nullptr) {
    callbacks_.renderDone(callbacks_.renderContext, transfer->startFrame, samples, PairIndex(stream),
                          urb.TransferBuffer);
  }
}
