/*
 * Implements the hardware model over a USB audio engine and supplies the product's fixed values.
 * Configurations are built from product tables, with the rate list chosen by the carriedRates
 * mask. They are applied to the engine's ring under configLock, and sequence numbers let a
 * repeated apply be recognized. Clock handling keeps the selected source and the last clock
 * status. With an external source, a periodic timer runs ModelUpdateClockStatus, which notifies
 * the DeviceNotify target and may move an idle device to the external rate. Models come from a
 * replaceable create function; the default builds the product model and applies its initial
 * configurations.
 */
#include "HardwareModel.h"

#include <cstring>
#include <new>

#include "DeviceContext.h"
#include "HardwareModelTable.h"
#include "PoolTags.h"

namespace {

// The sequence an empty configuration takes when the ring cannot take the one applied: far from any
// sequence a caller builds, so no client mistakes it for theirs.
constexpr ULONG kEmptyConfigurationOffset = 0x7FFFFFFF;

}  // namespace

// Precondition: rateCount is non-zero and the rates ascend; the callers here check the count.
// Returns an exact match, else the closer neighbour, else the last entry. Example: with rates
// {44100, 48000, 96000}, a rate of 46050 is 1950 from each side and gives index 0. A rate of 47000
// gives 1, and 100000 gives 2.
ULONG NearestRateIndex(const AudioConfiguration& configuration, ULONG rate) {
  const ULONG count = configuration.rateCount;
  const ULONG* rates = configuration.rates;
  if (rate >= rates[count - 1]) return count - 1;
  bool haveLower = false;
  ULONG lower = 0;
  for (ULONG i = 0; i < count; ++i) {
    if (rates[i] == rate) return i;
    if (rates[i] < rate) {
      haveLower = true;
      lower = i;
      continue;
    }
    // The first larger rate wins only when strictly closer: a tie goes to the lower rate.
    if (!haveLower || rates[i] - rate < rate - rates[lower]) return i;
    return lower;
  }
  return count - 1;
}

DeviceLifetime* HardwareModel::ModelLifetime() { return owner; }

// Sequences start at -1 so that the first apply, with sequence 0, is not taken as already applied;
// carriedRates starts as every product rate.
HardwareModel::HardwareModel(DeviceContext* owner, ULONG captureDelay)
    : owner(owner),
      configSequence(-1),
      previousConfigSequence(-1),
      midiConfigSequence(-1),
      started(0),
      selectedClockSource(0),
      unavailable(0),
      statusBusy(0),
      clockStatus(0),
      lastExternalRate(0),
      lastMeasuredRate(0),
      engineWasStreaming(0),
      carriedRates(product::kAllRates),
      configLock(0),
      notify(nullptr),
      engine(this, captureDelay) {
  // The timer is set up but not started; UpdatePoll starts and cancels it.
  PeriodicTimerInit(&pollTimer, owner, MODEL_POLL_PERIOD_MS, PollThunk, this);
}

HardwareModel::~HardwareModel() {
  // The poll's work items refer to the model: they must be done before the memory goes.
  PeriodicTimerDestroy(&pollTimer);
}

VOID HardwareModel::ApplyInitialConfiguration() {
  AudioConfiguration audio;
  ModelBuildAudioConfig(0, &audio);
  ModelApplyAudioConfig(&audio);
  // The engine cannot ask for the port counts while it is built: the product's operations are not in
  // place yet.
  ULONG midiInputs, midiOutputs;
  ModelGetMidiPortCounts(&midiInputs, &midiOutputs);
  // The endpoint is attached with the model's MIDI output count, which ModelGetMidiPortCounts
  // gives as zero for this product.
  engine.midiEndpoint.Attach(&engine, midiOutputs);
  MidiConfiguration midi;
  ModelBuildMidiConfig(0, &midi);
  ModelApplyMidiConfig(&midi);
  engine.ring.captureStartDelay = MODEL_CAPTURE_START_DELAY_MS;
}

VOID HardwareModel::PollThunk(PVOID context) { static_cast<HardwareModel*>(context)->ModelPoll(); }

VOID HardwareModel::ModelSetNotify(DeviceNotify* target) { notify = target; }

NTSTATUS HardwareModel::ModelPrepare() { return STATUS_SUCCESS; }

NTSTATUS HardwareModel::ModelOpen() {
  NTSTATUS status = engine.Open();
  // started records whether the engine opened.
  WriteRelease(&started, NT_SUCCESS(status) ? 1 : 0);
  if (!NT_SUCCESS(status)) return status;
  // The carried rates are offered first, so the clock info read below already belongs to the
  // configuration with those rates.
  ModelOfferCarriedRates();

  AudioConfiguration configuration;
  ModelGetAudioConfig(&configuration);
  // A configuration without channels gets no clock source or rate set.
  if (configuration.inputChannels != 0 || configuration.outputChannels != 0) {
    ULONG sequence;
    ULONG rateIndex;
    engine.ring.GetCurrentClockInfo(&sequence, &rateIndex);
    // -1 makes source 0 count as a change, so selecting it reports the clock and stops any poll.
    WriteRelease(&selectedClockSource, -1);
    // If selecting fails, the source falls back to 0 and the rate is set on its own. Only after
    // that succeeds is the selection tried again with the same -1 step; a second failure leaves
    // the source at 0.
    if (NT_SUCCESS(ModelSelectClockSource(0))) {
      engine.SetSampleRate(sequence, rateIndex);
    } else {
      WriteRelease(&selectedClockSource, 0);
      if (NT_SUCCESS(engine.SetSampleRate(sequence, rateIndex))) {
        WriteRelease(&selectedClockSource, -1);
        if (!NT_SUCCESS(ModelSelectClockSource(0))) WriteRelease(&selectedClockSource, 0);
      }
    }
  }
  if (notify) notify->NotifyDeviceOpened();
  return status;
}

VOID HardwareModel::ModelOfferCarriedRates() {
  // The mask of product rates the device carries, as the engine reports it. ModelBuildAudioConfig
  // picks its rate list by this mask.
  ULONG carried = engine.CarriedRates(product::kRateColumns.rates, product::kRateCount);
  // A device the open let through carries one rate at least; should it be closed meanwhile, nothing is learnt.
  if (carried == 0 || carried == static_cast<ULONG>(ReadAcquire(&carriedRates))) return;
  AudioConfiguration current;
  ModelGetAudioConfig(&current);
  ULONG sequence, rateIndex;
  // The rate in force is read before the new configuration replaces the old one.
  const ULONG rate = engine.ring.GetCurrentClockInfo(&sequence, &rateIndex);
  const LONG before = ReadAcquire(&carriedRates);
  WriteRelease(&carriedRates, static_cast<LONG>(carried));
  AudioConfiguration next;
  // One past the current sequence, so the apply is not answered as already applied.
  ModelBuildAudioConfig(current.sequence + 1, &next);
  if (ModelApplyAudioConfig(&next) < 0) {
    // The ring kept the configuration it had (the engine streams): so do the rates, and a start at one the
    // device cannot carry is refused when it comes.
    WriteRelease(&carriedRates, before);
    return;
  }
  // The rate in force stays when the device carries it, else the nearest it does.
  if (next.rateCount != 0) engine.ring.RingSelectRate(&next.sequence, NearestRateIndex(next, rate));
}

NTSTATUS HardwareModel::ModelPrepareStart() { return engine.PrepareStart(); }

NTSTATUS HardwareModel::ModelApplySelectedRate() { return engine.ApplySelectedRate(); }

NTSTATUS HardwareModel::ModelStreamingStatus() { return engine.StreamingStatus(); }

VOID HardwareModel::ModelClose(ULONG reason) {
  // Also a closed engine: a removal that comes after a stop or a power-down still drops what waits for the
  // device.
  engine.Close(reason);
  // The poll is cancelled only after the engine is closed, and started is cleared last.
  PeriodicTimerCancel(&pollTimer);
  WriteRelease(&started, 0);
}

bool HardwareModel::ModelIsStarted() { return ReadAcquire(&started) != 0; }

VOID HardwareModel::ModelGetMaxChannels(ULONG* outputs, ULONG* inputs) {
  *outputs = product::kMaxOutputChannels;
  *inputs = product::kMaxInputChannels;
}

VOID HardwareModel::ModelGetMidiPortCounts(ULONG* inputs, ULONG* outputs) {
  *inputs = 0;
  *outputs = 0;
}

VOID HardwareModel::ModelGetAudioConfig(AudioConfiguration* configuration) {
  engine.GetAudioConfiguration(configuration);
}

VOID HardwareModel::ModelGetMidiConfig(MidiConfiguration* configuration) {
  engine.midiEndpoint.GetConfiguration(configuration);
}

ULONGLONG HardwareModel::ModelGetTime() { return KeQueryInterruptTime(); }

ULONG HardwareModel::ModelGetVendorId() { return product::kVendorId; }
ULONG HardwareModel::ModelGetProductId() { return product::kProductId; }
PCWSTR HardwareModel::ModelGetProductNameW() { return product::kProductNameW; }
const char* HardwareModel::ModelGetProductNameA() { return product::kProductNameA; }
ULONG HardwareModel::ModelGetDeviceInfoField16() { return product::kDeviceInfoHead; }
ULONG HardwareModel::ModelGetDeviceInfoField340() { return product::kDeviceInfoTail; }

NTSTATUS HardwareModel::ModelGetLatencies(ULONG rate, ULONG extraFrames, ULONG* inputFrames, ULONG* outputFrames) {
  // The fallback period is one millisecond of frames plus two, so 48000 Hz gives 50. The
  // configuration's packet frames for the nearest rate replace it, but only when that lookup read
  // the same configuration sequence as this call.
  ULONG periodFrames = rate / 1000 + 2;
  AudioConfiguration configuration;
  ModelGetAudioConfig(&configuration);
  if (configuration.rateCount != 0) {
    ULONG sequence;
    ULONG index = ModelNearestRate(rate, &sequence);
    if (sequence == configuration.sequence) periodFrames = configuration.ratePacketFrames[index];
  }
  LONG delayPeriods = static_cast<LONG>(ModelGetCaptureDelay()) - 1;
  if (delayPeriods < 0) delayPeriods = 0;
  // Output latency is one and a half periods, and input adds capture delay minus one more periods.
  // Example: with 50 frames and a capture delay of 3, output is 75 frames and input is 2 × 50 + 75
  // = 175 frames. The product's per-rate extras and extraFrames are added afterwards.
  ULONG outFrames = periodFrames + periodFrames / 2;
  ULONG inFrames = periodFrames * static_cast<ULONG>(delayPeriods) + outFrames;

  ULONG extraInput = 0;
  ULONG extraOutput = 0;
  // The table is searched from its last entry down, so a rate listed twice takes its last entry; a
  // rate not listed gets no extra.
  for (ULONG i = sizeof(product::kLatencyTable) / sizeof(product::kLatencyTable[0]); i-- > 0;) {
    if (product::kLatencyTable[i].rate == rate) {
      extraInput = product::kLatencyTable[i].extraInput;
      extraOutput = product::kLatencyTable[i].extraOutput;
      break;
    }
  }
  *inputFrames = inFrames + extraInput + extraFrames;
  *outputFrames = outFrames + extraOutput + extraFrames;
  return STATUS_SUCCESS;
}

ULONG HardwareModel::ModelGetCaptureDelay() { return engine.GetPeakDelay(); }

VOID HardwareModel::ModelSetCaptureDelay(ULONG delay) { engine.transport.SetPeakDelay(static_cast<LONG>(delay)); }

NTSTATUS HardwareModel::ModelGetClockState(ClockState* clock) {
  clock->sequence = 0;
  clock->sourceCount = 1;
  // One source at sequence 0; the selected source can read -1 while ModelOpen makes its selection.
  clock->selectedSource = static_cast<ULONG>(ReadAcquire(&selectedClockSource));
  return STATUS_SUCCESS;
}

NTSTATUS HardwareModel::ModelGetClockSourceId(ULONG index, UCHAR id[16]) {
  if (index != 0) return STATUS_UNSUCCESSFUL;
  memset(id, 0, 16);
  return STATUS_SUCCESS;
}

// Any non-zero source counts as external, including the -1 ModelOpen writes for a moment.
bool HardwareModel::ModelIsExternalSync() { return ReadAcquire(&selectedClockSource) != 0; }

LONG HardwareModel::ModelGetClockStatus() { return ModelUpdateClockStatus(); }

NTSTATUS HardwareModel::ModelCheckPresent() { return engine.CheckPresent(); }

LONG HardwareModel::ModelGetLastClockStatus() { return ReadAcquire(&clockStatus); }

ULONG HardwareModel::ModelGetSampleRate() { return engine.GetSampleRate(); }

ULONG HardwareModel::ModelGetRateIndex(ULONG* sequence) {
  ULONG rateIndex;
  engine.ring.GetCurrentClockInfo(sequence, &rateIndex);
  return rateIndex;
}

bool HardwareModel::ModelIsRateSupported(ULONG rate) {
  // While streaming or following an external clock, only the rate in force is supported; otherwise
  // any rate of the current configuration is.
  if (engine.IsStreaming() || ModelIsExternalSync()) return rate == ModelGetSampleRate();
  AudioConfiguration configuration;
  ModelGetAudioConfig(&configuration);
  for (ULONG i = 0; i < configuration.rateCount; ++i) {
    if (configuration.rates[i] == rate) return true;
  }
  return false;
}

ULONG HardwareModel::ModelNearestRate(ULONG rate, ULONG* sequence) {
  AudioConfiguration configuration;
  ModelGetAudioConfig(&configuration);
  *sequence = configuration.sequence;
  // An empty list, or a rate at or below the lowest, gives index 0. The sequence tells the caller
  // which configuration the index belongs to.
  if (configuration.rateCount == 0 || rate <= configuration.rates[0]) return 0;
  return NearestRateIndex(configuration, rate);
}

ULONG HardwareModel::ModelGetRateGranularity(ULONG rateIndex) {
  // The index counts the configuration's rates, which may be fewer than the product lists.
  AudioConfiguration configuration;
  ModelGetAudioConfig(&configuration);
  ULONG rate = 0;
  if (configuration.rateCount != 0) {
    // An index past the list is clamped to its last rate: index 5 with three rates reads rates[2].
    rate = configuration.rates[rateIndex < configuration.rateCount ? rateIndex : configuration.rateCount - 1];
  }
  // A rate the product table does not list, including 0 from an empty configuration, takes the
  // table's last row; a rate listed twice takes its last row.
  ULONG row = product::kRateCount - 1;
  for (ULONG i = 0; i < product::kRateCount; ++i) {
    if (product::kRateTable[i].rate == rate) row = i;
  }
  return product::kRateTable[row].granularity;
}

ULONG HardwareModel::ModelGetScratchFrames() { return product::kScratchFrames; }

VOID HardwareModel::ModelGetFirmwareVersion(ULONG* major, ULONG* minor, ULONG* subMinor, ULONG* reserved) {
  engine.GetFirmwareVersion(1, major, minor, subMinor, reserved);
}

NTSTATUS HardwareModel::ModelControlGet(const void* request, ULONG requestLength, PVOID data, ULONG dataLength) {
  return engine.DeviceRequestGet(request, requestLength, data, dataLength);
}

NTSTATUS HardwareModel::ModelControlSet(const void* request, ULONG requestLength, PVOID data, ULONG dataLength) {
  return engine.DeviceRequestSet(request, requestLength, data, dataLength);
}

NTSTATUS HardwareModel::ModelCommand(ULONG) { return STATUS_UNSUCCESSFUL; }

NTSTATUS HardwareModel::ModelSetSpdifMode(bool) { return STATUS_UNSUCCESSFUL; }

bool HardwareModel::ModelIsUnavailable() { return unavailable != 0; }

bool HardwareModel::ModelGetEngineFlag() { return engine.transport.IsHighSpeed() != FALSE; }

HRESULT HardwareModel::ModelApplySetting(bool, USHORT) { return E_FAIL; }

HRESULT HardwareModel::ModelQueryOption(ULONG* option) {
  *option = 0;
  return E_NOTIMPL;
}

NTSTATUS HardwareModel::ModelGetDataBlock(UCHAR* block) {
  // The caller's buffer must hold 1024 bytes; a null block is allowed.
  if (block) memset(block, 0, 1024);
  return STATUS_SUCCESS;
}

NTSTATUS HardwareModel::ModelBuildAudioConfig(ULONG sequence, AudioConfiguration* configuration) {
  // Zeroing leaves every field not set below, such as groups and spdifFollowsOutputs, at 0. The
  // result has two inputs and two outputs of 4-byte samples.
  memset(configuration, 0, sizeof(*configuration));
  configuration->sequence = sequence;
  configuration->inputChannels = 2;
  configuration->inputSampleBytes = 4;
  configuration->inputChannelsPerPlane = 2;
  configuration->inputKinds = product::kInputKinds;
  configuration->inputNames = product::kInputNames;
  configuration->outputChannels = 2;
  configuration->outputSampleBytes = 4;
  configuration->outputChannelsPerPlane = 2;
  configuration->outputKinds = product::kOutputKinds;
  configuration->outputNames = product::kOutputNames;
  // The carriedRates mask, limited to the product's rate bits, indexes the table of rate choices,
  // and the configuration points into that table.
  const product::RateChoice& rates = product::kRateChoices.of[ReadAcquire(&carriedRates) & product::kAllRates];
  configuration->rateCount = rates.count;
  configuration->rates = rates.columns.rates;
  configuration->ratePacketFrames = rates.columns.packetFrames;
  configuration->rateMinBufferFrames = rates.columns.minBufferFrames;
  configuration->maxBufferFrames = product::kMaxBufferFrames;
  configuration->defaultBufferFrames = product::kDefaultBufferFrames;
  return STATUS_SUCCESS;
}

NTSTATUS HardwareModel::ModelBuildMidiConfig(ULONG sequence, MidiConfiguration* configuration) {
  memset(configuration, 0, sizeof(*configuration));
  configuration->sequence = sequence;
  return STATUS_SUCCESS;
}

LONG HardwareModel::ModelApplyAudioConfig(const AudioConfiguration* configuration) {
  // A configuration with more rates than one can hold is rejected before the lock is taken.
  if (configuration->rateCount > AUDIO_CONFIGURATION_MAX_RATES) return E_INVALIDARG;

  KLOCK_QUEUE_HANDLE lock;
  // configLock is an in-stack queued spin lock, so everything up to its release, the notify
  // included, runs at DISPATCH_LEVEL.
  KeAcquireInStackQueuedSpinLock(&configLock, &lock);
  // A repeated sequence is answered 1 without reaching the ring, which is why a rejected
  // configuration's sequence must not stay recorded.
  if (static_cast<LONG>(configuration->sequence) == configSequence) {
    KeReleaseInStackQueuedSpinLock(&lock);
    return 1;
  }
  AudioConfiguration copy = *configuration;
  previousConfigSequence = configSequence;
  configSequence = static_cast<LONG>(copy.sequence);
  LONG result = engine.ring.RingConfigure(&copy);
  // When the ring returns -3, an empty configuration goes in instead: the same rates, but no
  // channels, groups or S/PDIF following. Its sequence is offset from the caller's and recorded as
  // the model's, so the caller's sequence can be applied again later. The -3 is still returned.
  if (result == -3) {
    AudioConfiguration empty = copy;
    empty.sequence = copy.sequence + kEmptyConfigurationOffset;
    empty.inputChannels = 0;
    empty.inputGroupCount = 0;
    empty.outputChannels = 0;
    empty.outputGroupCount = 0;
    empty.spdifFollowsOutputs = 0;
    configSequence = static_cast<LONG>(empty.sequence);
    engine.ring.RingConfigure(&empty);
  } else if (result < 0) {
    // The ring kept its configuration (the engine streams): so does the model, or applying this one again
    // later would be answered "already applied" and never reach the ring.
    configSequence = previousConfigSequence;
  }
  // Only a non-negative result is notified; the -3 case is not, although it changed the ring.
  if (result >= 0 && notify) notify->OnAudioConfigurationChanged();
  KeReleaseInStackQueuedSpinLock(&lock);
  return result;
}

LONG HardwareModel::ModelApplyMidiConfig(const MidiConfiguration* configuration) {
  KLOCK_QUEUE_HANDLE lock;
  KeAcquireInStackQueuedSpinLock(&configLock, &lock);
  // No sequence check and no notify here: every call reaches the endpoint.
  MidiConfiguration copy = *configuration;
  midiConfigSequence = static_cast<LONG>(copy.sequence);
  LONG result = engine.midiEndpoint.ApplyConfiguration(&copy);
  KeReleaseInStackQueuedSpinLock(&lock);
  return result;
}

VOID HardwareModel::ModelPoll() {
  if (ModelIsExternalSync()) ModelUpdateClockStatus();
}

VOID HardwareModel::UpdatePoll() {
  // Any non-zero source starts the poll with no initial delay; source 0 cancels it.
  if (ReadAcquire(&selectedClockSource) != 0) {
    PeriodicTimerStart(&pollTimer, 0);
  } else {
    PeriodicTimerCancel(&pollTimer);
  }
}

LONG HardwareModel::ModelUpdateClockStatus() {
  if (!ModelIsExternalSync()) {
    WriteRelease(&clockStatus, CLOCK_STATUS_LOCKED);
    return CLOCK_STATUS_LOCKED;
  }
  // One update at a time; a concurrent caller gets the status as it stands.
  if (InterlockedExchange(&statusBusy, 1) != 0) return ReadAcquire(&clockStatus);

  ULONG sequence;
  ULONG rateIndex;
  const ULONG currentRate = engine.ring.GetCurrentClockInfo(&sequence, &rateIndex);
  const bool streaming = engine.IsStreaming();
  bool locked;
  ULONG measured;
  // If the clock cannot be queried, it counts as locked at the rate in use: the transport's
  // effective rate while streaming, otherwise the ring's rate.
  if (!NT_SUCCESS(engine.QueryClock(&locked, &measured))) {
    locked = true;
    measured = streaming ? engine.transport.EffectiveRate() : currentRate;
  }

  AudioConfiguration configuration;
  ModelGetAudioConfig(&configuration);
  ULONG nearest = 0;
  ULONG nearestIndex = 0;
  if (configuration.rateCount != 0) {
    nearestIndex = measured <= configuration.rates[0] ? 0 : NearestRateIndex(configuration, measured);
    nearest = configuration.rates[nearestIndex];
  }
  // Example: the ring is at 48000 with rates {44100, 48000}, and 44110 is measured. The nearest
  // rate is 44100, so the status is CLOCK_STATUS_LOCKED_OTHER_RATE. If the device is idle and
  // lastExternalRate was not 44100, index 0 is selected below.
  const LONG status = !locked ? CLOCK_STATUS_NO_LOCK
                      : nearest == currentRate ? CLOCK_STATUS_LOCKED
                                               : CLOCK_STATUS_LOCKED_OTHER_RATE;

  // When streaming stops, the remembered external rate is forgotten, so the next poll treats the
  // rate as new and an idle device can follow it.
  if (engineWasStreaming && !streaming) lastExternalRate = 0;
  engineWasStreaming = streaming ? 1 : 0;

  // With the status unchanged and, when locked, the nearest rate unchanged, only a change in the
  // measured rate is reported, with no clock state. Any other case stores the status and reports
  // it with the clock state and the nearest rate.
  if (status == ReadAcquire(&clockStatus) && (!locked || nearest == lastExternalRate)) {
    if (measured != lastMeasuredRate && notify) notify->NotifyControlChanged(nullptr, status, measured);
  } else {
    WriteRelease(&clockStatus, status);
    if (notify) {
      ClockState clock;
      ModelGetClockState(&clock);
      notify->NotifyControlChanged(&clock, status, nearest);
    }
    // An idle device follows the external clock.
    if (locked && nearest != lastExternalRate && !streaming && nearest != currentRate) {
      engine.ring.RingSelectRate(&sequence, nearestIndex);
    }
  }
  // Kept for the next call's comparisons.
  lastExternalRate = nearest;
  lastMeasuredRate = measured;
  const LONG answer = ReadAcquire(&clockStatus);
  // The guard is released only after the answer has been read.
  InterlockedExchange(&statusBusy, 0);
  return answer;
}

// ---- the product ----

TarvixModel::TarvixModel(DeviceContext* owner, ULONG captureDelay) : HardwareModel(owner, captureDelay) {}

// Null when pool is exhausted. The memory is zeroed before construction, and the initial
// configurations are applied only once the object is fully built.
TarvixModel* TarvixModel::Create(DeviceContext* owner, ULONG captureDelay) {
  void* memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(TarvixModel), POOL_TAG_OBJECT);
  if (!memory) return nullptr;
  memset(memory, 0, sizeof(TarvixModel));
  auto* model = new (memory) TarvixModel(owner, captureDelay);
  model->ApplyInitialConfiguration();
  return model;
}

namespace {

HardwareModel* CreateProductModel(DeviceContext* owner, ULONG captureDelay) {
  return TarvixModel::Create(owner, captureDelay);
}

// The create function in use; SetHardwareModelCreate replaces it, and null restores the product's.
HARDWARE_MODEL_CREATE* modelCreate = CreateProductModel;

}  // namespace

VOID SetHardwareModelCreate(HARDWARE_MODEL_CREATE* create) {
  modelCreate = create != nullptr ? create : CreateProductModel;
}

HardwareModel* CreateHardwareModel(DeviceContext* owner, ULONG captureDelay) { return modelCreate(owner, captureDelay); }

VOID TarvixModel::Destroy(HardwareModel* model) {
  // Mirrors Create: the destructor runs by hand, then the memory is freed under the tag it was
  // allocated with.
  model->~HardwareModel();
  ExFreePoolWithTag(model, POOL_TAG_OBJECT);
}

PCWSTR TarvixModel::ModelGetHardwareId() { return product::kHardwareId; }

LONG TarvixModel::ModelGetClockSource(ClockSourceList* list) {
  // Returns the selected index, which can be -1 during ModelOpen. The single entry is the internal
  // clock, and its name buffer is zeroed before the copy, so the rest of it stays zero.
  const LONG selected = ReadAcquire(&selectedClockSource);
  list->count = 1;
  ClockSourceEntry& entry = list->entries[0];
  entry.index = 0;
  entry.associatedChannel = 0;
  entry.associatedGroup = 0;
  entry.isCurrentSource = selected == 0 ? 1 : 0;
  memset(entry.name, 0, sizeof(entry.name));
  memcpy(entry.name, product::kInternalClockName, sizeof(product::kInternalClockName));
  return selected;
}

NTSTATUS TarvixModel::ModelSelectClockSource(LONG index) {
  NTSTATUS status = STATUS_UNSUCCESSFUL;
  // The internal source is the only one.
  if (index == 0 && ReadAcquire(&selectedClockSource) != 0) {
    WriteRelease(&selectedClockSource, 0);
    if (notify) {
      ClockState clock;
      ModelGetClockState(&clock);
      notify->NotifyControlChanged(&clock, ReadAcquire(&clockStatus), engine.GetSampleRate());
    }
    status = STATUS_SUCCESS;
  }
  UpdatePoll();
  return status;
}

UsbAudioEngine* TarvixModel::ModelGetEngine() { return &engine; }
