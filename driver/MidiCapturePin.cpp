/*
 * Runs the capture pin of a KS MIDI filter. Going from STOP to ACQUIRE takes the reference clock
 * and creates the hub input client; RUN activates that client and STOP detaches and destroys it.
 * Process turns queued frames into clones. The hub offers each message to OfferMessage, and a
 * message that cannot be placed waits in the client's port ring until Drain moves it into a clone.
 * Drain always runs under the filter's pin-list lock, either inline at PASSIVE_LEVEL or from a
 * work item that first checks that the pin is still listed. FillFrame writes the header, the bytes
 * and the time, then deletes the clone.
 */
#include "MidiCapturePin.h"

#include <string.h>

#include <new>
#include <winerror.h>

#include <dmusicks.h>
#include <ksmedia.h>

#include "DeviceContext.h"
#include "MidiHub.h"
#include "PoolTags.h"
#include "QpcTime.h"
#include "QueuedSpinLock.h"

namespace {

// Frames taken from the leading edge per processing call.
constexpr ULONG kMaxClonesPerProcess = 128;
// The most bytes one read from the port ring may place.
constexpr ULONG kReadBufferBytes = 256;
// systemVersion_ is compared with this value: at or above it, MIDI-format pins read up to 256
// bytes at a time and size frames by byte count; below it they read 4 bytes and use 20-byte
// frames.
constexpr ULONG kVista = 0x06000000;

// Copied when the drain is queued, because the pin may close or change its client before the work
// item runs; the work item frees the record and itself, then releases the remove lock that
// QueueDrain took.
struct DrainRecord {
  PIO_WORKITEM item;
  DeviceContext* device;
  MidiCapturePin* object;
  PKSPIN pin;
  MidiInputClient* client;
};

}  // namespace

// The KSPIN_DISPATCH slots in order are create, close, process, reset, set data format, set device
// state, connect, disconnect, clock and allocator; reset and the last four are left empty.
const KSPIN_DISPATCH MidiCaptureDispatch = {
    MidiCapturePin::Create, MidiCapturePin::Close, MidiCapturePin::Process, nullptr, MidiPinSetDataFormat,
    MidiCapturePin::SetDeviceState, nullptr, nullptr, nullptr, nullptr,
};

// Placeholders until Create fills them in: port_ -1 keeps ACQUIRE from creating a client, and
// drains_ at 0 lets the first Drain count as the only one running.
MidiCapturePin::MidiCapturePin(PKSPIN pin, DeviceContext* device, ULONG format)
    : pin_(pin),
      format_(format),
      port_(-1),
      client_(nullptr),
      clock_(nullptr),
      startTime_(0),
      readLimit_(4),
      messagesPerDrain_(8),
      systemVersion_(kVista),
      drains_(0),
      device_(device) {}

// DirectMusic frames take at most 44 bytes and one message per drain; MIDI-format frames take 8
// messages per drain and 256 or 4 bytes each, depending on systemVersion_.
VOID MidiCapturePin::SetLimits() {
  if (format_ == MidiFormatDirectMusic) {
    readLimit_ = 44;
    messagesPerDrain_ = 1;
  } else {
    readLimit_ = systemVersion_ >= kVista ? 256 : 4;
    messagesPerDrain_ = 8;
  }
}

bool MidiCapturePin::IsClientActive() {
  // Read once, so the null test and the dereference see the same client even while STOP is
  // clearing client_.
  MidiInputClient* client = client_;
  return client != nullptr && client->active != 0;
}

// ---- dispatch ----

PVOID MidiCapturePin::Construct(PVOID memory, PKSPIN pin, DeviceContext* device, ULONG format) {
  return new (memory) MidiCapturePin(pin, device, format);
}

NTSTATUS MidiCapturePin::Create(PKSPIN pin, PIRP) {
  PVOID created;
  // The port, version and limits below are set only after MidiPinCreate has succeeded in building
  // the object through Construct.
  const NTSTATUS status = MidiPinCreate(pin, sizeof(MidiCapturePin), Construct, MidiPinFree<MidiCapturePin>, true, &created);
  if (!NT_SUCCESS(status)) return status;
  auto* object = static_cast<MidiCapturePin*>(created);
  object->port_ = MidiPinPortIndex(pin, true);
  object->systemVersion_ = GetOsVersion(object->device_);
  object->SetLimits();
  return STATUS_SUCCESS;
}

NTSTATUS MidiCapturePin::Close(PKSPIN pin, PIRP) {
  MidiPinClose(pin, true);
  return STATUS_SUCCESS;
}

NTSTATUS MidiCapturePin::SetDeviceState(PKSPIN pin, KSSTATE to, KSSTATE from) {
  auto* self = static_cast<MidiCapturePin*>(pin->Context);
  MidiHub* hub = self->device_->midiHub;
  switch (to) {
    case KSSTATE_STOP: {
      // Clones are cancelled before the client is detached, and their status is what STOP returns.
      const NTSTATUS status = self->CancelClones();
      // Taken under the pin-list lock, which a drain holds while it reads the client's ring.
      MidiInputClient* client;
      {
        FilterContext* filter = MidiPinFilterContext(pin);
        QueuedSpinLock lock(&filter->pinListLock);
        client = self->client_;
        self->client_ = nullptr;
      }
      // The clock and client are released outside the pin-list lock, and only when a client was
      // detached; a drain that takes the lock afterwards sees client_ null and returns.
      if (client != nullptr) {
        if (self->clock_ != nullptr) self->clock_->Release();
        self->clock_ = nullptr;
        if (hub != nullptr) hub->DestroyInputClient(client);
      }
      return status;
    }
    case KSSTATE_ACQUIRE:
      // ACQUIRE reached from PAUSE only cancels clones; the clock and client are taken only on the
      // way up from STOP.
      if (from != KSSTATE_STOP) return self->CancelClones();
      // Without a clock, FillFrame stamps DirectMusic frames with the message time and gives MIDI
      // frames no valid time.
      if (!NT_SUCCESS(KsPinGetReferenceClockInterface(pin, &self->clock_))) self->clock_ = nullptr;
      if (hub != nullptr && self->port_ >= 0) self->client_ = hub->CreateInputClient(self, static_cast<ULONG>(self->port_));
      return STATUS_SUCCESS;
    case KSSTATE_PAUSE:
      // Only a step from RUN to PAUSE deactivates the client, but every PAUSE cancels the clones.
      if (from == KSSTATE_RUN && self->client_ != nullptr && hub != nullptr) hub->SetClientActive(self->client_, false);
      return self->CancelClones();
    case KSSTATE_RUN:
      // MIDI-format frames carry each message's time minus this value, so every RUN restarts their
      // time base.
      self->startTime_ = static_cast<LONGLONG>(QpcNow100ns());
      if (self->client_ != nullptr && hub != nullptr) hub->SetClientActive(self->client_, true);
      return STATUS_SUCCESS;
  }
  return STATUS_SUCCESS;
}

NTSTATUS MidiCapturePin::CancelClones() {
  MidiPinDeleteClones(pin_, device_, true);
  return STATUS_SUCCESS;
}

VOID MidiCapturePin::DeleteClone(PKSSTREAM_POINTER clone) { KsStreamPointerDelete(clone); }

NTSTATUS MidiCapturePin::Process(PKSPIN pin) {
  auto* self = static_cast<MidiCapturePin*>(pin->Context);
  if (!MidiPinDeviceStarted(pin)) return STATUS_DEVICE_NOT_CONNECTED;
  if (PKSSTREAM_POINTER leading = KsPinGetLeadingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_LOCKED)) {
    // Each pass clones the leading frame and advances the edge, so one call clones up to 128
    // queued frames; the loop stops early when cloning fails or no frame is next.
    for (ULONG i = 0; i < kMaxClonesPerProcess; ++i) {
      // A clone is the hub's to fill (and delete) from the moment it exists, on the hub's thread: the
      // frame is made ready first, and the clone is not touched here once made.
      leading->StreamHeader->DataUsed = 0;
      PKSSTREAM_POINTER clone = nullptr;
      if (!NT_SUCCESS(KsStreamPointerClone(leading, DeleteClone, 0, &clone))) break;
      if (KsStreamPointerAdvance(leading) != STATUS_SUCCESS) break;  // the end of the queue
    }
    KsStreamPointerUnlock(leading, FALSE);
  }
  // client_ is read here without the lock; Drain compares it with client_ again under the lock.
  MidiInputClient* client = self->client_;
  if (client != nullptr && MidiRingHasData(&client->ring)) {
    // At PASSIVE_LEVEL the drain runs here; at higher IRQL it is handed to a work item.
    if (KeGetCurrentIrql() == PASSIVE_LEVEL) {
      FilterContext* filter = MidiPinFilterContext(pin);
      QueuedSpinLock lock(&filter->pinListLock);
      self->Drain(client);
    } else {
      self->QueueDrain();
    }
  }
  return STATUS_SUCCESS;
}

// ---- draining the port ring ----

VOID MidiCapturePin::QueueDrain() {
  DeviceContext* device = device_;
  // The remove lock keeps the device alive for the work item, and every failure path releases it
  // at once. When queuing fails, the data stays in the ring until a later Process call.
  if (!AcquireRemoveLock(device)) return;
  PIO_WORKITEM item = IoAllocateWorkItem(device->FunctionalDevice());
  auto* record = static_cast<DrainRecord*>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(DrainRecord), POOL_TAG_MIDI_DRAIN));
  if (item == nullptr || record == nullptr) {
    if (item != nullptr) IoFreeWorkItem(item);
    if (record != nullptr) ExFreePoolWithTag(record, POOL_TAG_MIDI_DRAIN);
    ReleaseRemoveLock(device);
    return;
  }
  *record = {item, device, this, pin_, client_};
  // The record holds the client that is current now; Drain ignores it if client_ has changed by
  // the time the item runs.
  IoQueueWorkItem(item, DrainWorkItem, DelayedWorkQueue, record);
}

VOID MidiCapturePin::DrainWorkItem(PDEVICE_OBJECT, PVOID context) {
  auto* record = static_cast<DrainRecord*>(context);
  DeviceContext* device = record->device;
  // The pin may have closed since: only one still listed is drained, and it stays listed (and its client
  // stays) while the locks are held.
  {
    QueuedSpinLock filters(&device->midiFilterLock);
    bool found = false;
    for (FilterListNode* node = device->midiFilters; node != nullptr && !found; node = node->next) {
      auto* filter = static_cast<FilterContext*>(node->filter->Context);
      if (filter == nullptr) continue;
      KLOCK_QUEUE_HANDLE pins;
      // The DPC-level acquire needs IRQL to be at DISPATCH_LEVEL already, which holding the
      // filter-list lock provides.
      KeAcquireInStackQueuedSpinLockAtDpcLevel(&filter->pinListLock, &pins);
      for (PinListNode* pin = filter->capturePins; pin != nullptr && !found; pin = pin->next) {
        // Both the pin pointer and its context must match, so a new pin object at a reused address
        // is not drained with this stale record.
        if (pin->pin != record->pin || pin->pin->Context != record->object) continue;
        found = true;
        record->object->Drain(record->client);
      }
      KeReleaseInStackQueuedSpinLockFromDpcLevel(&pins);
    }
  }
  IoFreeWorkItem(record->item);
  ExFreePoolWithTag(record, POOL_TAG_MIDI_DRAIN);
  ReleaseRemoveLock(device);
}

VOID MidiCapturePin::Drain(MidiInputClient* client) {
  // STOP clears client_ under this same lock, so a client that matches client_ here stays alive
  // for the whole drain.
  kernel::AssertHeld(&MidiPinFilterContext(pin_)->pinListLock);
  if (client == nullptr || client != client_) return;
  // drains_ counts drains in progress, and running is 1 only for a drain that started alone. busy
  // and deliveries are read as snapshots, because a compare-exchange of 0 with 0 changes nothing.
  const LONG running = InterlockedIncrement(&drains_);
  const LONG busy = InterlockedCompareExchange(&client->busy, 0, 0);
  const LONG deliveries = InterlockedCompareExchange(&client->deliveries, 0, 0);
  // Frames are filled only when no delivery is in progress and no other drain is running; in
  // either of those cases the checks below queue another attempt.
  if (busy == 0 && running == 1) {
    for (ULONG i = 0; i < messagesPerDrain_ && MidiRingHasData(&client->ring); ++i) {
      PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin_);
      if (clone == nullptr || !NT_SUCCESS(KsStreamPointerLock(clone))) break;
      UCHAR bytes[kReadBufferBytes];
      ULONGLONG time;
      bool isShort;
      // readLimit_ is always 4, 44 or 256, so it never exceeds bytes[], which is kReadBufferBytes
      // long.
      const LONG read = MidiPortRead(client, &time, bytes, readLimit_, &isShort);
      if (read <= 0) {
        KsStreamPointerUnlock(clone, FALSE);
        break;
      }
      // A successful FillFrame deletes the clone, so the next pass takes the next clone.
      FillFrame(clone, time, bytes, static_cast<ULONG>(read), isShort);
    }
  }
  InterlockedDecrement(&drains_);
  // Another drain is wanted when a delivery was in progress, data is left, or the delivery count
  // moved meanwhile (for example a snapshot of 5 against 6 now). It is queued only while a clone
  // is waiting.
  const bool again = busy != 0 || MidiRingHasData(&client->ring) ||
                     InterlockedCompareExchange(&client->deliveries, 0, 0) != deliveries;
  if (again && KsPinGetFirstCloneStreamPointer(pin_) != nullptr) QueueDrain();
}

// ---- the hub's calls ----

LONG MidiCapturePin::OfferMessage(MidiInputClient* client, ULONGLONG time, const UCHAR* bytes, ULONG count, bool isShort) {
  // A message for a client that is not current is answered 0, so it is neither placed nor queued.
  if (client != client_) return 0;
  // While a drain is moving earlier input, the message goes into the ring instead of into a frame.
  if (InterlockedCompareExchange(&drains_, 0, 0) != 0) return 1;
  PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin_);
  if (clone == nullptr || !NT_SUCCESS(KsStreamPointerLock(clone))) return 1;
  FillFrame(clone, time, bytes, count, isShort);
  return 0;
}

VOID MidiCapturePin::OnInputAvailable(MidiInputClient* client) {
  // Without a clone nothing is queued; Process later makes clones, sees data in the ring and
  // drains.
  if (client == client_ && client != nullptr && KsPinGetFirstCloneStreamPointer(pin_) != nullptr) QueueDrain();
}

// Answers the device's current configuration sequence, whatever client and sequence are passed.
ULONG MidiCapturePin::OnConfigurationChanged(MidiInputClient*, ULONG) { return MidiPinConfigurationSequence(device_); }

// ---- frames ----

NTSTATUS MidiCapturePin::FillFrame(PKSSTREAM_POINTER clone, ULONGLONG time, const UCHAR* bytes, ULONG count, bool isShort) {
  if (clone == nullptr || bytes == nullptr || count == 0) return E_INVALIDARG;
  KSSTREAM_POINTER_OFFSET& out = clone->OffsetOut;
  const bool directMusic = format_ == MidiFormatDirectMusic;
  const ULONG headerBytes = MidiEventHeaderBytes(format_);
  // A MIDI-format frame uses 20 bytes for a short message or below kVista, and count + 8
  // otherwise, so a 100-byte piece uses 108; both the header plus data and this size must fit.
  const ULONG dataUsed = directMusic ? DirectMusicEventBytes(count)
                         : isShort || systemVersion_ < kVista ? 20u
                                                               : count + 8;
  if (out.Data == nullptr || headerBytes + count > out.Remaining || dataUsed > out.Remaining) {
    // The clone is unlocked but not deleted, so it remains available for a later message.
    KsStreamPointerUnlock(clone, FALSE);
    return E_FAIL;
  }
  // The whole frame is zeroed, so every byte past the data reads 0.
  memset(out.Data, 0, out.Remaining);
  if (directMusic) {
    DMUS_EVENTHEADER header = {count, 0, 0, isShort ? 0u : DMUS_EVENT_STRUCTURED};
    memcpy(out.Data, &header, sizeof(header));
  } else {
    const LONGLONG sinceRun = static_cast<LONGLONG>(time) - startTime_;
    // The delta is time minus startTime_, divided by 10000 with integer division: 25,000 after RUN
    // gives 2.
    KSMUSICFORMAT header = {static_cast<ULONG>(sinceRun / 10000), isShort ? 12u : count};
    memcpy(out.Data, &header, sizeof(header));
  }
  memcpy(out.Data + headerBytes, bytes, count);

  PKSSTREAM_HEADER stream = clone->StreamHeader;
  stream->DataUsed = dataUsed;
  stream->Duration = 0;
  stream->PresentationTime.Numerator = 1;
  stream->PresentationTime.Denominator = 1;
  // A reference clock wins over the message time; without one, MIDI frames carry no valid time.
  if (clock_ != nullptr) {
    stream->PresentationTime.Time = clock_->GetTime();
    stream->OptionsFlags = KSSTREAM_HEADER_OPTIONSF_TIMEVALID;
  } else if (directMusic) {
    stream->PresentationTime.Time = static_cast<LONGLONG>(time);
    stream->OptionsFlags = KSSTREAM_HEADER_OPTIONSF_TIMEVALID;
  } else {
    stream->PresentationTime.Time = 0;
    stream->OptionsFlags = 0;
  }
  // Deleting the clone releases the frame it held, so the caller must not touch it afterwards.
  KsStreamPointerDelete(clone);
  return STATUS_SUCCESS;
}
