// Render pins: each frame goes into the engine's render ring through the hub's direct client, at most one
// maximum period per write; a write that waits for the capture clock holds the pin until the hub wrote it.
#include "DeviceContext.h"
#include "DirectStreamClient.h"
#include "HardwareModel.h"
#include "QueuedSpinLock.h"
#include "StreamHub.h"
#include "WavePin.h"

namespace {

// static_cast does no runtime check, so this holds only for clients that really are
// DirectStreamClient objects, like the one stored at KSSTATE_ACQUIRE.
DirectStreamClient* Direct(StreamClient* client) { return static_cast<DirectStreamClient*>(client); }

// Frames of a render client's first period before its first write.
constexpr ULONG kInitialPeriod = 64;

}  // namespace

// When FromPin finds no WavePin, the state change succeeds, processing pends and reset does
// nothing.
NTSTATUS WavePin::RenderSetState(PKSPIN pin, KSSTATE to, KSSTATE from) {
  WavePin* self = FromPin(pin);
  return self ? self->RenderStateChange(to, from) : STATUS_SUCCESS;
}

NTSTATUS WavePin::RenderProcess(PKSPIN pin) {
  WavePin* self = FromPin(pin);
  return self ? self->RenderStreamProcess() : STATUS_PENDING;
}

VOID WavePin::RenderReset(PKSPIN pin) {
  if (WavePin* self = FromPin(pin)) self->RenderStop();
}

// KS's processing stopped.
NTSTATUS WavePin::RenderStateChange(KSSTATE to, KSSTATE from) {
  kernel::AssertIrql(PASSIVE_LEVEL);
  // state_ is published before acting so RenderStreamProcess, which pends unless it reads
  // KSSTATE_RUN, sees the new state. The ACQUIRE and RUN failures put `from` back.
  InterlockedExchange(&state_, to);
  StreamHub* hub = device_->hub;
  switch (to) {
    case KSSTATE_STOP:
      RenderStop();
      if (StreamClient* client = Client()) {
        // Removal takes the hub's list lock, which its delivery holds while it calls the pin: the pin's lock
        // covers only forgetting the client.
        {
          QueuedSpinLock guard(&lock_);
          SetClient(nullptr);
        }
        hub->HubRemoveDirectClient(Direct(client));
      }
      return STATUS_SUCCESS;
    case KSSTATE_ACQUIRE:
      // Only the way up from STOP creates the hub client. Coming down from PAUSE keeps it and only
      // drops held frames.
      if (from == KSSTATE_STOP) {
        DirectStreamClient* client = hub->HubCreatePinClient(this);
        if (!client) {
          InterlockedExchange(&state_, from);
          return STATUS_INSUFFICIENT_RESOURCES;
        }
        SetClient(client);
        RenderConfigureClient();
      } else {
        RenderDeleteClones();
      }
      return STATUS_SUCCESS;
    case KSSTATE_PAUSE:
      // Only a pause from RUN stops the hub using the client. Clones are dropped on every entry to
      // PAUSE.
      if (from == KSSTATE_RUN) {
        if (StreamClient* client = Client()) hub->HubDeactivateDirectClient(Direct(client));
      }
      RenderDeleteClones();
      return STATUS_SUCCESS;
    case KSSTATE_RUN: {
      const NTSTATUS status = SelectRunnableFormatRate();
      // Processing is requested even when the rate selection failed. state_ then goes back to
      // `from`, so RenderStreamProcess pends.
      KsPinAttemptProcessing(pin_, TRUE);
      if (!NT_SUCCESS(status)) InterlockedExchange(&state_, from);
      return status;
    }
  }
  return STATUS_SUCCESS;
}

HRESULT WavePin::RenderConfigureClient() {
  if (!format_) StoreFormat();
  StreamClient* client = Client();
  if (!client || !format_ || !device_) return E_FAIL;
  if (nonPcm_) {
    // A non-PCM stream needs the device to itself: it is refused while an ASIO exchange runs or
    // any wave pin is busy, and otherwise the model switches to S/PDIF.
    if (AnyAsioExchangeRunning(device_) || AnyWavePinBusy(device_)) return E_FAIL;
    device_->model->ModelSetSpdifMode(true);
  }
  device_->hub->GetConfiguration(&configuration_);
  firstChannel_ = FactoryFirstChannel();
  QueuedSpinLock guard(&client->lock);
  // A client already active, or an engine whose largest buffer is under the 64-frame first period,
  // is refused.
  if (client->active || configuration_.maxBufferFrames < kInitialPeriod) return E_FAIL;
  client->sequence = configuration_.sequence;
  // Rounds bits up to whole bytes: 20 bits gives (20 + 7) / 8 = 3.
  client->bytesPerSample = (format_->Format.wBitsPerSample + 7) / 8;
  client->period = kInitialPeriod;
  client->interleaved = TRUE;
  // A format declaring zero channels falls back to the engine's output channel count.
  client->channels = format_->Format.nChannels ? format_->Format.nChannels : configuration_.outputChannels;
  client->firstChannel = firstChannel_;
  return S_OK;
}

VOID WavePin::RenderStop() {
  if (StreamClient* client = Client()) device_->hub->HubDeactivateDirectClient(Direct(client));
  RenderDeleteClones();
  InterlockedExchange64(&bytesCompleted_, 0);
  InterlockedExchange64(&bytesTaken_, 0);
}

VOID WavePin::RenderDeleteClones() {
  // DeviceGone is read before lock_ is taken. While the device is gone, each dropped clone carries
  // STATUS_DEVICE_NOT_CONNECTED.
  const bool gone = DeviceGone();
  QueuedSpinLock guard(&lock_);
  while (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin_)) {
    if (gone) KsStreamPointerSetStatusCode(clone, STATUS_DEVICE_NOT_CONNECTED);
    KsStreamPointerDelete(clone);
  }
  InterlockedExchange(&writesInFlight_, 0);
  InterlockedExchange(&frameBytesLeft_, 0);
  // The compare-exchange of 0 with 0 is an atomic read. bytesCompleted_ catches up with
  // bytesTaken_, so bytes handed out but never confirmed count as done.
  InterlockedExchange64(&bytesCompleted_, InterlockedCompareExchange64(&bytesTaken_, 0, 0));
}

// KS's processing.
NTSTATUS WavePin::RenderStreamProcess() {
  kernel::AssertIrql(DISPATCH_LEVEL);
  InterlockedExchange(&statusFlags_, 0);
  // PCM pends while the model is unavailable, but a non-PCM stream goes on.
  if (DeviceGone() || (device_->model->ModelIsUnavailable() && !nonPcm_) || ReadAcquire(&state_) != KSSTATE_RUN) {
    return STATUS_PENDING;
  }
  StreamHub* hub = device_->hub;
  {
    QueuedSpinLock guard(&lock_);
    auto* client = Direct(Client());
    if (!client) return STATUS_PENDING;
    BOOLEAN restart;
    {
      QueuedSpinLock clientGuard(&client->lock);
      restart = client->restartRequest;
      client->restartRequest = FALSE;
    }
    // A restart request abandons any pending write: the client is deactivated and the in-flight
    // count cleared.
    if (restart) {
      hub->HubDeactivateDirectClient(client);
      InterlockedExchange(&writesInFlight_, 0);
    }
  }
  PKSSTREAM_POINTER leading = KsPinGetLeadingEdgeStreamPointer(pin_, KSSTREAM_POINTER_STATE_LOCKED);
  if (!leading) return STATUS_SUCCESS;
  // Only one write is outstanding at a time; RenderPeriodComplete asks for processing again once
  // it lands.
  if (ReadAcquire(&writesInFlight_) > 0) {
    KsStreamPointerUnlock(leading, FALSE);
    return STATUS_PENDING;
  }
  const ULONG blockAlign = format_ ? format_->Format.nBlockAlign : 0;
  for (;;) {
    QueuedSpinLock guard(&lock_);
    auto* client = Direct(Client());
    if (!client) return STATUS_PENDING;
    PKSSTREAM_POINTER current;
    // Bytes left means the current frame is partly written and its clone already holds it. A new
    // frame gets a clone, and its remaining bytes become the count.
    if (ReadAcquire(&frameBytesLeft_) > 0) {
      current = KsPinGetFirstCloneStreamPointer(pin_);
    } else if (NT_SUCCESS(KsStreamPointerClone(leading, CancelClone, 0, &current))) {
      InterlockedExchange(&frameBytesLeft_, static_cast<LONG>(leading->OffsetIn.Remaining));
    } else {
      break;
    }
    // Example: 4800 bytes left with nBlockAlign 8 gives 600 frames, cut to 256 if
    // defaultBufferFrames is 256, so 2048 bytes go out.
    ULONG frames = blockAlign ? leading->OffsetIn.Remaining / blockAlign : 0;
    if (frames > configuration_.defaultBufferFrames) frames = configuration_.defaultBufferFrames;
    if (frames == 0) {
      // A tail shorter than one frame plays nothing: the frame is done.
      InterlockedExchange(&frameBytesLeft_, 0);
      InterlockedExchangeAdd64(&bytesCompleted_, leading->OffsetIn.Remaining);
      InterlockedExchangeAdd64(&bytesTaken_, leading->OffsetIn.Remaining);
      if (current) KsStreamPointerDelete(current);
      // Advancing by zero with eject releases this frame. A failure means no next frame, which
      // ends processing.
      if (!NT_SUCCESS(KsStreamPointerAdvanceOffsets(leading, 0, 0, TRUE))) return STATUS_SUCCESS;
      continue;
    }
    const ULONG bytes = frames * blockAlign;
    InterlockedExchangeAdd64(&bytesTaken_, bytes);
    bufferTable_[0] = leading->OffsetIn.Data;
    {
      QueuedSpinLock clientGuard(&client->lock);
      // A write the hub still holds keeps the period and buffer it was given.
      if (!client->writePending) {
        client->period = frames;
        client->buffers = bufferTable_;
      }
    }
    // The count goes up before the call, so RenderPeriodComplete sees it. After E_PENDING it stays
    // up until that completion does the accounting.
    InterlockedIncrement(&writesInFlight_);
    if (hub->HubWriteDirect(client) != E_PENDING) {
      InterlockedDecrement(&writesInFlight_);
      InterlockedExchangeAdd64(&bytesCompleted_, bytes);
      // Example: a 4800-byte frame written as 2048, 2048 and 704 leaves 2752, 704, then 0. At 0
      // the clone is deleted and the frame released.
      if (InterlockedAdd(&frameBytesLeft_, -static_cast<LONG>(bytes)) <= 0 && current) {
        InterlockedExchange(&frameBytesLeft_, 0);
        KsStreamPointerDelete(current);
      }
    }
    const NTSTATUS advance = KsStreamPointerAdvanceOffsets(leading, bytes, 0, FALSE);
    // The loop stops once a write pends or the leading edge cannot advance.
    if (ReadAcquire(&writesInFlight_) > 0 || !NT_SUCCESS(advance)) break;
  }
  return ReadAcquire(&writesInFlight_) > 0 ? STATUS_PENDING : STATUS_SUCCESS;
}

// From the hub's delivery: the period handed last is in the render ring.
VOID WavePin::RenderPeriodComplete() {
  kernel::AssertIrql(DISPATCH_LEVEL);
  // An unlocked early exit. The count is checked again under lock_ because a restart or
  // RenderDeleteClones may have cleared it meanwhile.
  if (ReadAcquire(&writesInFlight_) <= 0) return;
  {
    QueuedSpinLock guard(&lock_);
    StreamClient* client = Client();
    if (!client || ReadAcquire(&writesInFlight_) <= 0) return;
    // The pending write's size is client->period frames, which was left unchanged while that write
    // was pending.
    const LONG bytes = static_cast<LONG>(format_->Format.nBlockAlign * client->period);
    if (InterlockedAdd(&frameBytesLeft_, -bytes) <= 0) {
      InterlockedExchange(&frameBytesLeft_, 0);
      if (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin_)) KsStreamPointerDelete(clone);
    }
    InterlockedExchangeAdd64(&bytesCompleted_, bytes);
    InterlockedDecrement(&writesInFlight_);
  }
  // Processing is requested again only while running, to hand the hub the next chunk.
  if (ReadAcquire(&state_) == KSSTATE_RUN) KsPinAttemptProcessing(pin_, TRUE);
}
