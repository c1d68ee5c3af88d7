// Capture pins: the hub's buffered client converts captured frames straight into the pin's frames; frames
// shorter than the hardware's minimum period are filled through the bounce buffer.
#include <cstring>

#include "BufferedStreamClient.h"
#include "DeviceContext.h"
#include "HardwareModel.h"
#include "QueuedSpinLock.h"
#include "StreamHub.h"
#include "WavePin.h"

namespace {

// Capture pins only ever set a client that HubCreateCaptureClient returned, so this downcast holds
// for every client this file reads through Client().
BufferedStreamClient* Buffered(StreamClient* client) { return static_cast<BufferedStreamClient*>(client); }

}  // namespace

// When the pin has no context, the state change still succeeds, so KS is never blocked on a pin
// that holds nothing to stop.
NTSTATUS WavePin::CaptureSetState(PKSPIN pin, KSSTATE to, KSSTATE from) {
  WavePin* self = FromPin(pin);
  return self ? self->CaptureStateChange(to, from) : STATUS_SUCCESS;
}

NTSTATUS WavePin::CaptureProcess(PKSPIN pin) {
  WavePin* self = FromPin(pin);
  return self ? self->CaptureStreamProcess() : STATUS_DEVICE_NOT_CONNECTED;
}

VOID WavePin::CaptureReset(PKSPIN pin) {
  if (WavePin* self = FromPin(pin)) self->CaptureStop();
}

VOID WavePin::CaptureTimerTick(PVOID context) {
  // Frames that arrived while the pin waited for them are taken now.
  kernel::AssertIrql(PASSIVE_LEVEL);
  KsPinAttemptProcessing(static_cast<WavePin*>(context)->pin_, FALSE);
}

// Bytes per frame are ceil(bits / 8) times the channel count. For example, 24-bit stereo gives 3 *
// 2 = 6 bytes. Without a format the result is 0, and callers then count 0 frames.
ULONG WavePin::CaptureFrameBytes() const {
  return format_ ? ((format_->Format.wBitsPerSample + 7) / 8) * format_->Format.nChannels : 0;
}

// KS's processing stopped.
NTSTATUS WavePin::CaptureStateChange(KSSTATE to, KSSTATE from) {
  kernel::AssertIrql(PASSIVE_LEVEL);
  // state_ is published before any teardown, so a Process pass that reads it sees the new state at
  // once. Both failure paths below put the old state back.
  InterlockedExchange(&state_, to);
  StreamHub* hub = device_->hub;
  switch (to) {
    case KSSTATE_STOP: {
      {
        // The timer is stopped first, under the pin's lock, so no tick asks for processing while
        // the client is taken down.
        QueuedSpinLock guard(&lock_);
        StopTimerLocked();
      }
      CaptureStop();
      CaptureDeleteClones();
      if (StreamClient* client = Client()) {
        // Client() is cleared before the hub removes the client, so period completion and Process
        // find no client from here on. Removal runs without the pin's lock, because the hub takes
        // its list lock and that lock comes first.
        SetClient(nullptr);
        hub->HubRemoveCaptureClient(Buffered(client));
      }
      return STATUS_SUCCESS;
    }
    case KSSTATE_ACQUIRE:
      if (from == KSSTATE_STOP) {
        BufferedStreamClient* client = hub->HubCreateCaptureClient(this);
        if (!client) {
          // No client, no acquire: a pin left without one must never reach processing.
          InterlockedExchange(&state_, from);
          return STATUS_INSUFFICIENT_RESOURCES;
        }
        SetClient(client);
        // The result is not checked here; the run transition configures an idle client again.
        CaptureConfigureClient();
      } else {
        // Coming back from PAUSE, any outstanding frames are returned empty.
        CaptureDeleteClones();
      }
      return STATUS_SUCCESS;
    case KSSTATE_PAUSE:
      // Only a running pin has a timer and an active client to stop; coming up from ACQUIRE there
      // is nothing to undo.
      if (from == KSSTATE_RUN) {
        {
          QueuedSpinLock guard(&lock_);
          StopTimerLocked();
        }
        if (StreamClient* client = Client()) hub->HubSetClientActive(Buffered(client), FALSE);
      }
      CaptureDeleteClones();
      return STATUS_SUCCESS;
    case KSSTATE_RUN: {
      const NTSTATUS status = SelectRunnableFormatRate();
      if (!NT_SUCCESS(status)) {
        InterlockedExchange(&state_, from);
        return status;
      }
      // The rate may have moved since acquire, and the minimum period with it: the idle client follows.
      if (!IsClientActive()) CaptureConfigureClient();
      // Frames do not start processing on a capture pin: the timer looks for them until they come.
      {
        QueuedSpinLock guard(&lock_);
        StartTimerLocked();
      }
      // TRUE asks KS to process asynchronously, so processing does not run inside this
      // passive-level state change.
      KsPinAttemptProcessing(pin_, TRUE);
      return STATUS_SUCCESS;
    }
  }
  return STATUS_SUCCESS;
}

HRESULT WavePin::CaptureConfigureClient() {
  if (!format_) StoreFormat();
  StreamClient* client = Client();
  if (!client || !format_ || !device_) return E_FAIL;
  device_->hub->GetConfiguration(&configuration_);
  firstChannel_ = FactoryFirstChannel();
  const ULONG minPeriod = device_->hub->HubGetMinPeriod();
  // The bounce buffer must hold one minimum period. For example, 256 frames * 8 bytes = 2048 bytes
  // must fit in bounceBytes_. Otherwise configuration fails, so HandBounceLocked can never hand
  // out more than the buffer holds.
  if (minPeriod * CaptureFrameBytes() > bounceBytes_) return E_FAIL;
  return ClientConfigure(Buffered(client), configuration_, minPeriod, (format_->Format.wBitsPerSample + 7) / 8,
                         format_->Format.nChannels, firstChannel_);
}

VOID WavePin::CaptureStop() {
  if (StreamClient* client = Client()) device_->hub->HubSetClientActive(Buffered(client), FALSE);
  CaptureDeleteClones();
  InterlockedExchange64(&bytesCompleted_, 0);
  InterlockedExchange64(&bytesTaken_, 0);
}

// DeviceGone is read before the lock is taken. Frames go back with an error status only when the
// device has left, and as empty successes otherwise.
VOID WavePin::CaptureDeleteClones() {
  const bool gone = DeviceGone();
  QueuedSpinLock guard(&lock_);
  while (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin_)) {
    // The frame goes back empty.
    clone->StreamHeader->DataUsed = 0;
    if (gone) KsStreamPointerSetStatusCode(clone, STATUS_DEVICE_NOT_CONNECTED);
    KsStreamPointerDelete(clone);
  }
  // Any bounce data or partial fill belonged to the deleted frames, so both counts start over.
  bouncePending_ = 0;
  filled_ = 0;
}

VOID WavePin::StartTimerLocked() {
  kernel::AssertHeld(&lock_);
  // timerRunning_ makes start and stop idempotent, so every path may call them without checking
  // first.
  if (timerRunning_ || !timerInitialized_) return;
  timerRunning_ = true;
  PeriodicTimerStart(&timer_, 0);
}

VOID WavePin::StopTimerLocked() {
  kernel::AssertHeld(&lock_);
  if (!timerRunning_) return;
  timerRunning_ = false;
  PeriodicTimerCancel(&timer_);
}

VOID WavePin::HandBounceLocked() {
  kernel::AssertHeld(&lock_);
  // The whole minimum period is counted as pending before the client writes it. For example, 256
  // frames * 4 bytes gives 1024 pending bytes.
  bouncePending_ = minPeriod_ * CaptureFrameBytes();
  bufferTable_[0] = bounce_;
  ClientSetBuffers(Buffered(Client()), bufferTable_, minPeriod_);
}

// KS's processing.
NTSTATUS WavePin::CaptureStreamProcess() {
  kernel::AssertIrql(DISPATCH_LEVEL);
  // Status flags gathered since the last pass are discarded at the start of each pass.
  InterlockedExchange(&statusFlags_, 0);
  if (DeviceGone() || device_->model->ModelIsUnavailable()) return STATUS_DEVICE_NOT_CONNECTED;
  if (ReadAcquire(&state_) != KSSTATE_RUN) return STATUS_PENDING;
  auto* client = Buffered(Client());
  if (!client) return STATUS_PENDING;
  PKSSTREAM_POINTER leading = KsPinGetLeadingEdgeStreamPointer(pin_, KSSTREAM_POINTER_STATE_LOCKED);
  // With no frame at the leading edge, the timer polls until one arrives.
  if (!leading) {
    QueuedSpinLock guard(&lock_);
    StartTimerLocked();
  }
  // A pending restart deactivates the client, so the loop below treats it as idle and hands it a
  // fresh buffer and activation.
  if (InterlockedExchange(&restartRequest_, 0)) device_->hub->HubSetClientActive(client, FALSE);
  const ULONG frameBytes = CaptureFrameBytes();
  NTSTATUS status = STATUS_SUCCESS;
  while (leading && NT_SUCCESS(status)) {
    // Only whole frames are taken. For example, 4000 remaining bytes at 8 bytes per frame give 500
    // frames, and the pointer advances by 4000 bytes.
    const ULONG frames = frameBytes ? leading->OffsetOut.Remaining / frameBytes : 0;
    bool activate = false;
    if (frames != 0) {
      QueuedSpinLock guard(&lock_);
      StopTimerLocked();
      PKSSTREAM_POINTER clone;
      status = KsStreamPointerClone(leading, CancelClone, 0, &clone);
      if (!NT_SUCCESS(status)) break;
      // The clone exists before the client may fill it: a period that completes at once finds it.
      if (!IsClientActive()) {
        minPeriod_ = device_->hub->HubGetMinPeriod();
        // A frame shorter than one minimum period goes through the bounce buffer. For example, 100
        // frames against a 256-frame minimum period uses the bounce path.
        if (frames < minPeriod_) {
          HandBounceLocked();
        } else {
          bouncePending_ = 0;
          bufferTable_[0] = clone->OffsetOut.Data;
          ClientSetBuffers(client, bufferTable_, frames);
        }
        filled_ = 0;
        activate = true;
      }
    }
    const ULONG bytes = frames * frameBytes;
    InterlockedExchangeAdd64(&bytesTaken_, bytes);
    // With the eject flag set, a leading frame whose output is fully taken leaves the leading
    // edge. A failed advance means no frame follows it.
    const NTSTATUS advance = KsStreamPointerAdvanceOffsets(leading, 0, bytes, TRUE);
    // Activation happens only after the guard is released and the clone is listed, so a period
    // that completes at once already has its clone to find.
    if (activate) device_->hub->HubSetClientActive(client, TRUE);
    if (!NT_SUCCESS(advance)) leading = nullptr;  // no frame left at the leading edge
  }
  return status;
}

// From the hub's delivery: the client filled its current buffer.
VOID WavePin::CapturePeriodComplete() {
  kernel::AssertIrql(DISPATCH_LEVEL);
  StreamClient* client = Client();
  // A completion that arrives after deactivation is ignored.
  if (!client || !client->active) return;
  const ULONG frameBytes = CaptureFrameBytes();
  {
    QueuedSpinLock guard(&lock_);
    for (;;) {
      PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin_);
      if (clone) {
        const ULONG cloneBytes = frameBytes ? clone->OffsetOut.Remaining / frameBytes * frameBytes : 0;
        if (bouncePending_) {
          // Whatever fits is copied after the bytes already filled, and the rest moves to the
          // front of the bounce buffer. For example, with 1024 pending bytes and a 400-byte clone,
          // 400 bytes are copied and 624 stay. The clone is then complete, and the loop carries
          // the 624 bytes into the next clone.
          const ULONG room = cloneBytes > filled_ ? cloneBytes - filled_ : 0;
          const ULONG copied = bouncePending_ < room ? bouncePending_ : room;
          memcpy(clone->OffsetOut.Data + filled_, bounce_, copied);
          memmove(bounce_, bounce_ + copied, bouncePending_ - copied);
          bouncePending_ -= copied;
          filled_ += copied;
          // The clone is not yet full, so all pending bytes were copied. Another minimum period is
          // handed out to complete the clone.
          if (filled_ < cloneBytes) {
            HandBounceLocked();
            break;
          }
          filled_ = 0;
        }
        clone->StreamHeader->Duration = 0;
        clone->StreamHeader->PresentationTime = {0, 1, 1};
        // Completed bytes feed the PlayOffset that Position reports.
        InterlockedExchangeAdd64(&bytesCompleted_, cloneBytes);
        KsStreamPointerDelete(clone);
      }
      PKSSTREAM_POINTER next = KsPinGetFirstCloneStreamPointer(pin_);
      if (!next) {
        // No frame to fill: the client keeps capturing into the bounce buffer until one comes.
        HandBounceLocked();
        StartTimerLocked();
        break;
      }
      // Leftover bounce data fills the next clone before any new buffer is handed out.
      if (bouncePending_) continue;
      const ULONG frames = frameBytes ? next->OffsetOut.Remaining / frameBytes : 0;
      if (frames < minPeriod_) {
        HandBounceLocked();
      } else {
        // A frame of at least one minimum period takes the client's writes directly, with no copy.
        bufferTable_[0] = next->OffsetOut.Data;
        ClientSetBuffers(Buffered(client), bufferTable_, frames);
      }
      break;
    }
  }
  // Asking KS to process lets new leading-edge frames be cloned for the next period.
  KsPinAttemptProcessing(pin_, TRUE);
}
