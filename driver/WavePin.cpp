// Wave pins: creation, close, the stored format, the position and the owner operations' dispatch.
#include "WavePin.h"

#include <cstring>
#include <new>

#include "DeviceContext.h"
#include "HardwareModel.h"
#include "PoolTags.h"
#include "QpcTime.h"
#include "QueuedSpinLock.h"
#include "StreamHub.h"
#include "WaveFilterFactory.h"
#include "WavePinFormats.h"

namespace {

// Bytes of the widest sample container the pins take.
constexpr ULONG kBounceSampleBytes = 4;
// Converts elapsed 100 ns ticks into seconds in Position: 5,000,000 ticks (half a second) at
// 192,000 bytes per second adds 5,000,000 × 192,000 / 10,000,000 = 96,000 bytes.
constexpr ULONGLONG kHundredNsPerSecond = 10000000;

// Compare-exchange of 0 with 0 returns the current value and leaves it unchanged, so the 64-bit
// counters are read whole even where a plain 64-bit load would take two reads.
LONG64 Read64(const volatile LONG64* value) {
  return InterlockedCompareExchange64(const_cast<volatile LONG64*>(value), 0, 0);
}

// KSPROPERTY_AUDIO_POSITION has both a get and a set handler; its minimum data size is
// sizeof(KSAUDIO_POSITION), so both handlers can copy a whole structure without checking the
// length again.
DEFINE_KSPROPERTY_TABLE(kAudioItems){
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_AUDIO_POSITION, PinGetAudioPosition, sizeof(KSPROPERTY),
                           sizeof(KSAUDIO_POSITION), PinSetAudioPosition, nullptr, 0, nullptr, nullptr, 0),
};
DEFINE_KSPROPERTY_SET_TABLE(kPropertySets){
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_Audio, SIZEOF_ARRAY(kAudioItems), kAudioItems, 0, nullptr),
};

}  // namespace

// Pins expose properties only (the audio position set); they have no methods or events.
DEFINE_KSAUTOMATION_TABLE(WavePinAutomation){
    DEFINE_KSAUTOMATION_PROPERTIES(kPropertySets),
    DEFINE_KSAUTOMATION_METHODS_NULL,
    DEFINE_KSAUTOMATION_EVENTS_NULL,
};

// Create, Close, Process, Reset and SetDeviceState go to WavePin members by direction;
// SetDataFormat is a free function; Connect, Disconnect, Clock and Allocator are left to the
// default.
const KSPIN_DISPATCH CapturePinDispatch = {
    WavePin::CapturePinCreate,  // Create
    WavePin::CapturePinClose,   // Close
    WavePin::CaptureProcess,    // Process
    WavePin::CaptureReset,      // Reset
    CapturePinSetDataFormat,    // SetDataFormat
    WavePin::CaptureSetState,   // SetDeviceState
    nullptr,                    // Connect
    nullptr,                    // Disconnect
    nullptr,                    // Clock
    nullptr,                    // Allocator
};

const KSPIN_DISPATCH RenderPinDispatch = {
    WavePin::RenderPinCreate,  // Create
    WavePin::RenderPinClose,   // Close
    WavePin::RenderProcess,    // Process
    WavePin::RenderReset,      // Reset
    RenderPinSetDataFormat,    // SetDataFormat
    WavePin::RenderSetState,   // SetDeviceState
    nullptr,                   // Connect
    nullptr,                   // Disconnect
    nullptr,                   // Clock
    nullptr,                   // Allocator
};

// Every counter and pointer starts at zero and the state at KSSTATE_STOP; Initialize adds the list
// node, bounce buffer and timer later.
WavePin::WavePin(PKSPIN pin, DeviceContext* device, bool capture)
    : pin_(pin),
      device_(device),
      capture_(capture),
      format_(nullptr),
      bytesCompleted_(0),
      bytesTaken_(0),
      positionTime_(0),
      configuration_{},
      firstChannel_(0),
      statusFlags_(0),
      bufferTable_{},
      state_(KSSTATE_STOP),
      lock_(0),
      client_(nullptr),
      timer_{},
      timerInitialized_(false),
      timerRunning_(false),
      bounce_(nullptr),
      bounceBytes_(0),
      bouncePending_(0),
      filled_(0),
      minPeriod_(0),
      restartRequest_(0),
      writesInFlight_(0),
      frameBytesLeft_(0),
      nonPcm_(false) {
  KeInitializeSpinLock(&lock_);
}

// Unlist copes with a pin that was never fully initialized or was already unlisted by Close, so
// the destructor can always call it.
WavePin::~WavePin() { Unlist(); }

// Object bag callback: the object was built by placement new in pool memory, so it is destroyed
// explicitly and then freed with the same tag.
VOID WavePin::FreeFromBag(PVOID object) {
  auto* self = static_cast<WavePin*>(object);
  self->~WavePin();
  ExFreePoolWithTag(self, POOL_TAG_OBJECT);
}

// The parent filter's Context is taken as its FilterContext; null when the pin has no parent
// filter.
FilterContext* WavePin::Filter() const {
  PKSFILTER filter = KsPinGetParentFilter(pin_);
  return filter ? static_cast<FilterContext*>(filter->Context) : nullptr;
}

// 0 when the parent filter has no wave factory object.
ULONG WavePin::FactoryFirstChannel() const {
  WaveFilterFactory* factory = WaveFilterFactory::OfFilter(KsPinGetParentFilter(pin_));
  return factory ? factory->description.firstChannel : 0;
}

// States ordered after DeviceStateStarted count as gone, as does a pin without a device.
bool WavePin::DeviceGone() const { return !device_ || device_->State() > DeviceStateStarted; }

// Compare-exchange of null with null reads client_ atomically without changing it, because the hub
// side can swap it through SetClient at any time.
StreamClient* WavePin::Client() const {
  return static_cast<StreamClient*>(InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile*>(
                                                                           const_cast<StreamClient**>(&client_)),
                                                                       nullptr, nullptr));
}

VOID WavePin::SetClient(StreamClient* client) {
  InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&client_), client);
}

bool WavePin::HasClient() const { return Client() != nullptr; }

// active is read under the client's own queued lock, the lock that guards the client's fields.
bool WavePin::IsClientActive() {
  StreamClient* client = Client();
  if (!client) return false;
  QueuedSpinLock guard(&client->lock);
  return client->active != FALSE;
}

// Capture pins only store the channel; render pins also push it into their hub client, under the
// client's lock, so the client's first channel matches the pin's.
VOID WavePin::SetFirstChannel(ULONG channel) {
  firstChannel_ = channel;
  StreamClient* client = Client();
  if (!capture_ && client) {
    QueuedSpinLock guard(&client->lock);
    client->firstChannel = channel;
  }
}

// ---- creation and close ----

NTSTATUS WavePin::CapturePinCreate(PKSPIN pin, PIRP) { return Create(pin, true); }
NTSTATUS WavePin::RenderPinCreate(PKSPIN pin, PIRP) { return Create(pin, false); }

// Refuses creation while the hub is missing, the hardware is not ready, a factory rebuild is
// pending or the device is not started. The memory is zeroed before construction. Once the object
// is in the pin's bag, the bag owns it. A StoreFormat failure does not stop Initialize, but its
// error wins over Initialize's status.
NTSTATUS WavePin::Create(PKSPIN pin, bool capture) {
  DeviceContext* device = DeviceContext::FromDevice(KsGetDevice(pin));
  if (!device || !device->hub || !DeviceIsHardwareReady(device) || ReadAcquire(&device->rebuildPending) ||
      !device->IsStarted()) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  void* memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(WavePin), POOL_TAG_OBJECT);
  if (!memory) return STATUS_INSUFFICIENT_RESOURCES;
  memset(memory, 0, sizeof(WavePin));
  auto* self = new (memory) WavePin(pin, device, capture);
  KsAcquireControl(pin);
  // Adding to the bag needs the pin's control mutex; on failure the object is not in the bag, so
  // it is freed here directly.
  NTSTATUS status = KsAddItemToObjectBag(pin->Bag, self, FreeFromBag);
  KsReleaseControl(pin);
  if (!NT_SUCCESS(status)) {
    FreeFromBag(self);
    return status;
  }
  pin->Context = self;
  NTSTATUS result = self->StoreFormat() ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
  FilterContext* filter = self->Filter();
  if (!filter) return STATUS_INSUFFICIENT_RESOURCES;
  InterlockedIncrement(&filter->openPins);
  status = self->Initialize();
  return NT_SUCCESS(result) ? status : result;
}

// Pushes a node at the head of the filter's capture or render list. Render pins are done once
// nonPcm_ is set for pin WAVE_SPDIF_PIN_ID. Capture pins size a bounce buffer: the largest of the
// model's scratch frames and each rate's minimum buffer frames, times the larger of the format's
// channels and the model's max inputs, times 4 bytes. For 1024 frames and 8 channels that is
// 32,768 bytes.
NTSTATUS WavePin::Initialize() {
  auto* node = static_cast<PinListNode*>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(PinListNode), POOL_TAG_OBJECT));
  FilterContext* filter = Filter();
  if (!node) return STATUS_INSUFFICIENT_RESOURCES;
  node->pin = pin_;
  {
    QueuedSpinLock guard(&filter->pinListLock);
    PinListNode** head = capture_ ? &filter->capturePins : &filter->renderPins;
    node->next = *head;
    *head = node;
  }
  firstChannel_ = FactoryFirstChannel();
  if (!capture_) {
    nonPcm_ = pin_->Id == WAVE_SPDIF_PIN_ID;
    return STATUS_SUCCESS;
  }
  // Room for one minimum period of the widest frame at every listed rate.
  AudioConfiguration configuration;
  device_->hub->GetConfiguration(&configuration);
  ULONG frames = device_->model->ModelGetScratchFrames();
  for (ULONG i = 0; configuration.rateMinBufferFrames && i < configuration.rateCount; ++i) {
    if (configuration.rateMinBufferFrames[i] > frames) frames = configuration.rateMinBufferFrames[i];
  }
  ULONG maxOutputs, maxInputs;
  device_->model->ModelGetMaxChannels(&maxOutputs, &maxInputs);
  const ULONG channels = format_ && format_->Format.nChannels > maxInputs ? format_->Format.nChannels : maxInputs;
  bounceBytes_ = frames * channels * kBounceSampleBytes;
  bounce_ = static_cast<BYTE*>(ExAllocatePoolWithTag(NonPagedPoolNx, bounceBytes_, POOL_TAG_OBJECT));
  if (!bounce_) return STATUS_INSUFFICIENT_RESOURCES;
  memset(bounce_, 0, bounceBytes_);
  PeriodicTimerInit(&timer_, device_, 1, CaptureTimerTick, this);
  timerInitialized_ = true;
  return STATUS_SUCCESS;
}

// Undoes Initialize: called by close, and by the destructor for a pin whose creation failed half way.
VOID WavePin::Unlist() {
  // The timer is torn down first, while the list node and the bounce buffer still exist.
  if (timerInitialized_) {
    PeriodicTimerDestroy(&timer_);
    timerInitialized_ = false;
  }
  FilterContext* filter = Filter();
  if (filter) {
    PinListNode* found = nullptr;
    {
      QueuedSpinLock guard(&filter->pinListLock);
      // Walking the links by address lets the matching node be unlinked without tracking a
      // previous node; only the first match is removed.
      for (PinListNode** link = capture_ ? &filter->capturePins : &filter->renderPins; *link; link = &(*link)->next) {
        if ((*link)->pin == pin_) {
          found = *link;
          *link = found->next;
          break;
        }
      }
    }
    // openPins drops only when a node was actually removed, so the second call (Close, then the
    // destructor) neither frees nor uncounts twice.
    if (found) {
      ExFreePoolWithTag(found, POOL_TAG_OBJECT);
      InterlockedDecrement(&filter->openPins);
    }
  }
  if (bounce_) ExFreePoolWithTag(bounce_, POOL_TAG_OBJECT);
  bounce_ = nullptr;
}

NTSTATUS WavePin::CapturePinClose(PKSPIN pin, PIRP) { return Close(pin); }
NTSTATUS WavePin::RenderPinClose(PKSPIN pin, PIRP) { return Close(pin); }

// The layer stops the pin before its close, which removes the hub client; what is left is the pin's
// own bookkeeping.
NTSTATUS WavePin::Close(PKSPIN pin) {
  // The stop runs before Unlist, so state handling still finds the timer and buffers in place. A
  // render pin whose configuration has spdifFollowsOutputs also turns the model's S/PDIF mode off.
  WavePin* self = FromPin(pin);
  if (!self) return STATUS_SUCCESS;
  self->ChangeState(KSSTATE_STOP);
  self->Unlist();
  if (!self->capture_ && self->configuration_.spdifFollowsOutputs && self->device_->model) {
    self->device_->model->ModelSetSpdifMode(false);
  }
  return STATUS_SUCCESS;
}

// A change to the current state does nothing; otherwise the direction's handler gets the new state
// first and the old one second.
VOID WavePin::ChangeState(KSSTATE to) {
  const KSSTATE from = static_cast<KSSTATE>(ReadAcquire(&state_));
  if (from == to) return;
  if (capture_) {
    CaptureStateChange(to, from);
  } else {
    RenderStateChange(to, from);
  }
}

// ---- format ----

const WAVEFORMATEXTENSIBLE* WavePin::StoreFormat() {
  // Checks in two steps: first that the connection format holds at least the WORD tag, then that
  // it holds the full structure that tag implies (WAVEFORMATEX for PCM and the two S/PDIF tags,
  // WAVEFORMATEXTENSIBLE for extensible). Any other tag yields null. The copy always has room for
  // the extensible layout and is zeroed first, so the extensible fields of a plain format read as
  // zero. With no free routine, the bag frees the copy with ExFreePool.
  const KSDATAFORMAT* connection = pin_->ConnectionFormat;
  const WAVEFORMATEX* tagged = connection ? FormatWavePart(connection, connection->FormatSize, sizeof(WORD)) : nullptr;
  if (!tagged) return nullptr;
  ULONG bytes;
  switch (tagged->wFormatTag) {
    case WAVE_FORMAT_PCM:
    case WAVE_FORMAT_DOLBY_AC3_SPDIF:
    case WAVE_FORMAT_WMA_SPDIF: bytes = sizeof(WAVEFORMATEX); break;
    case WAVE_FORMAT_EXTENSIBLE: bytes = sizeof(WAVEFORMATEXTENSIBLE); break;
    default: return nullptr;
  }
  const WAVEFORMATEX* wave = FormatWavePart(connection, connection->FormatSize, bytes);
  if (!wave) return nullptr;
  auto* copy = static_cast<WAVEFORMATEXTENSIBLE*>(
      ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(WAVEFORMATEXTENSIBLE), POOL_TAG_PIN_FORMAT));
  if (!copy) return nullptr;
  memset(copy, 0, sizeof(*copy));
  memcpy(copy, wave, bytes);
  KsAcquireControl(pin_);
  NTSTATUS status = KsAddItemToObjectBag(pin_->Bag, copy, nullptr);
  KsReleaseControl(pin_);
  if (!NT_SUCCESS(status)) {
    ExFreePoolWithTag(copy, POOL_TAG_PIN_FORMAT);
    return nullptr;
  }
  format_ = copy;
  return copy;
}

// ---- position ----

KSAUDIO_POSITION WavePin::Position() {
  // Both offsets are read atomically. For a capture pin on a device that is no longer started, the
  // play offset is moved forward from positionTime_ at the format's byte rate, then capped at the
  // write offset.
  KSAUDIO_POSITION position{static_cast<ULONGLONG>(Read64(&bytesCompleted_)),
                            static_cast<ULONGLONG>(Read64(&bytesTaken_))};
  if (capture_ && !device_->IsStarted() && format_) {
    // The device went away under a capture client: its position keeps moving with the clock, but never
    // past what it took.
    const ULONGLONG elapsed = QpcNow100ns() - positionTime_;
    position.PlayOffset += elapsed * format_->Format.nAvgBytesPerSec / kHundredNsPerSecond;
    if (position.PlayOffset > position.WriteOffset) position.PlayOffset = position.WriteOffset;
  }
  return position;
}

// positionTime_ marks the base time for that extrapolation. The write offset is rounded down to a
// whole block: 1000 with nBlockAlign 6 becomes 996. The play offset is stored as given.
VOID WavePin::SetPosition(const KSAUDIO_POSITION& position) {
  positionTime_ = QpcNow100ns();
  ULONGLONG write = position.WriteOffset;
  if (format_ && format_->Format.nBlockAlign) write -= write % format_->Format.nBlockAlign;
  InterlockedExchange64(&bytesCompleted_, static_cast<LONG64>(position.PlayOffset));
  InterlockedExchange64(&bytesTaken_, static_cast<LONG64>(write));
}

// The property table's minimum data size guarantees data holds a whole KSAUDIO_POSITION.
NTSTATUS PinGetAudioPosition(PIRP irp, PKSIDENTIFIER, PVOID data) {
  WavePin* pin = WavePin::FromPin(KsGetPinFromIrp(irp));
  if (!pin) return STATUS_INVALID_PARAMETER_1;
  const KSAUDIO_POSITION position = pin->Position();
  memcpy(data, &position, sizeof(position));
  irp->IoStatus.Information = sizeof(position);
  return STATUS_SUCCESS;
}

NTSTATUS PinSetAudioPosition(PIRP irp, PKSIDENTIFIER, PVOID data) {
  WavePin* pin = WavePin::FromPin(KsGetPinFromIrp(irp));
  if (!pin) return STATUS_INVALID_PARAMETER_1;
  KSAUDIO_POSITION position;
  memcpy(&position, data, sizeof(position));
  pin->SetPosition(position);
  return STATUS_SUCCESS;
}

// ---- shared streaming pieces ----

NTSTATUS WavePin::SelectFormatRate() {
  // Tries up to 8 times to read the model's nearest rate and the hub's configuration under one
  // sequence number; a mismatch means the configuration changed in between, so it retries. Success
  // needs an exact match: wanting 44,100 when the nearest rate is 48,000 fails.
  if (!format_) return STATUS_UNSUCCESSFUL;
  HardwareModel* model = device_->model;
  StreamHub* hub = device_->hub;
  const ULONG wanted = format_->Format.nSamplesPerSec;
  constexpr ULONG kTries = 8;
  for (ULONG attempt = 0; attempt < kTries; ++attempt) {
    ULONG sequence;
    const ULONG index = model->ModelNearestRate(wanted, &sequence);
    AudioConfiguration configuration;
    hub->GetConfiguration(&configuration);
    if (sequence != configuration.sequence || index >= configuration.rateCount) continue;
    ULONG hubSequence = sequence;
    const ULONG rate = hub->HubGetRateInfo(&hubSequence, index);
    if (hubSequence != sequence) continue;
    return rate == configuration.rates[index] && rate == wanted ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
  }
  return STATUS_UNSUCCESSFUL;
}

NTSTATUS WavePin::SelectRunnableFormatRate() {
  const NTSTATUS status = SelectFormatRate();
  // A pin whose streams cannot start fails its RUN: its frames would never complete.
  return NT_SUCCESS(status) ? device_->model->ModelPrepareStart() : status;
}

// The clone is deleted under the pin's lock so the deletion cannot interleave with code that holds
// lock_; without a pin object it is deleted unlocked.
VOID WavePin::CancelClone(PKSSTREAM_POINTER clone) {
  WavePin* self = FromPin(clone->Pin);
  if (!self) {
    KsStreamPointerDelete(clone);
    return;
  }
  QueuedSpinLock guard(&self->lock_);
  KsStreamPointerDelete(clone);
}

VOID WavePin::OnPeriodComplete(StreamClient*) {
  if (capture_) {
    CapturePeriodComplete();
  } else {
    RenderPeriodComplete();
  }
}

VOID WavePin::OnConfigurationChanged(StreamClient*, ULONG) {
  if (capture_) {
    CaptureConfigureClient();
  } else {
    RenderConfigureClient();
  }
}

// On a capture pin the restart flag becomes restartRequest_ and is kept out of statusFlags_;
// render pins keep it. Flags accumulate by OR and are never cleared here.
VOID WavePin::OnStatusFlags(StreamClient*, ULONG flags) {
  if (capture_ && (flags & kRestartFlag)) {
    InterlockedExchange(&restartRequest_, 1);
    flags &= ~kRestartFlag;
  }
  InterlockedOr(&statusFlags_, static_cast<LONG>(flags));
}
