#include "UsbAudioEngine.h"

#include <ntstrsafe.h>
#include <string.h>

#include "ClockRecords.h"
#include "DeviceLifetime.h"
#include "EngineHost.h"
#include "MutexHold.h"
#include "PoolTags.h"
#include "QpcTime.h"
#include "QueuedSpinLock.h"
#include "StreamCheck.h"

namespace {

// A stop this soon after a start is refused: the device needs its streams to settle before they are torn
// down again, and a client that comes and goes at once would otherwise restart them over and over.
constexpr ULONGLONG kMinStreamingMs = 100;
// A stop work item refused for being too soon waits this long before it lets the next request through.
constexpr LONGLONG kStopRetryDelay = -100 * 10000LL;

// A device that let a control request time out is taken as not answering: its control requests fail at once
// for this long (ms), so that each caller does not wait out a time-out of its own. The first request after
// it goes to the device (the others still fail at once while it waits): an answer ends the hold-off, another
// time-out starts it again.
constexpr ULONGLONG kSilentControlHoldOffMs = 1000;

// Audio Class 2.0 controls: CUR requests to the clock source and selector of the audio function, whose
// entities sit on interface 1 (wIndex = entity << 8 | interface).
constexpr USHORT kSamplingFrequencyControl = 0x0100;
constexpr USHORT kClockValidControl = 0x0200;
constexpr USHORT kSelectorControl = 0x0100;
constexpr UCHAR kClockSourceEntity = 0x29;
constexpr UCHAR kClockSelectorEntity = 0x28;
constexpr UCHAR kAudioControlInterface = 0x01;
// The selector's input the engine asks for.
constexpr UCHAR kClockSelectorValue = 0;

constexpr USHORT EntityIndex(UCHAR entity) { return static_cast<USHORT>(entity << 8 | kAudioControlInterface); }

// Device-request pass-through: the property record is a 24-byte property header, a marker that must be
// 4096 and the class request.
constexpr ULONG kPropertyHeaderBytes = 24;
constexpr ULONG kRequestMarker = 4096;
constexpr ULONG kRequestRecordBytes = kPropertyHeaderBytes + sizeof(ULONG) + sizeof(ClassRequest);
// A control transfer's data stage is counted by the 16-bit wLength.
constexpr ULONG kMaxControlLength = 0xFFFF;
constexpr ULONG kTransferIn = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
constexpr ULONG kTransferOut = 0;

BOOLEAN AbovePassive() { return KeGetCurrentIrql() > PASSIVE_LEVEL; }

// What the bus answers for a device that has been pulled out: its pending requests, then every new one.
bool DeviceGone(NTSTATUS status) { return status == STATUS_DEVICE_NOT_CONNECTED || status == STATUS_NO_SUCH_DEVICE; }

// The MIDI side's timing, in 100 ns units: its tick period (and the timer resolution it asks for while it
// runs), how far ahead a tick sends, and how much earlier than its completion an input packet is stamped.
constexpr ULONG kMidiTickPeriod = 10000;
constexpr ULONG kMidiLookAhead = 20000;
constexpr ULONG kMidiInputOffset = 20000;
// A USB MIDI event packet carries its cable (the port) in 4 bits.
constexpr ULONG kMidiCables = 16;
constexpr ULONG kMidiPacketBytes = 4;
constexpr UCHAR kMidiNoPacket = 0xFF;
// What the tick answers when no hub takes MIDI: the MIDI side stops.
constexpr LONG kMidiNobodyListens = -1;
// Ticks in a row in which a MIDI side that nobody listens to any more could send nothing of what its
// clients left, before it stops anyway (the device has stopped taking output): 1 s.
constexpr ULONG kMidiOutStallTicks = 1000;

}  // namespace

namespace {

DeviceLifetime* DeviceOf(EngineHost* model) { return model != nullptr ? model->ModelLifetime() : nullptr; }

// The device the transport's requests go to: the one below the device's functional device object.
PDEVICE_OBJECT LowerDeviceOf(DeviceLifetime* device) {
  if (device == nullptr || device->FunctionalDevice() == nullptr) return nullptr;
  PDEVICE_OBJECT lower = IoGetLowerDeviceObject(device->FunctionalDevice());
  // The stack holds it for as long as the functional device is attached, which outlives the engine.
  if (lower != nullptr) ObDereferenceObject(lower);
  return lower;
}

}  // namespace

UsbAudioEngine::UsbAudioEngine(EngineHost* model, ULONG captureDelay)
    : ring(this),
      transport(LowerDeviceOf(DeviceOf(model)), DeviceOf(model) != nullptr ? DeviceOf(model)->RemoveLock() : nullptr,
                static_cast<LONG>(captureDelay)),
      model_(model),
      device_(DeviceOf(model)),
      opened_(0),
      applyRate_(TRUE),
      configurationLock_(0),
      configuration_{},
      midiConfiguration_{},
      streaming_(0),
      reopenedWhileStreaming_(0),
      lastStartTime_(0),
      stopQueued_(0),
      startQueued_(0),
      restartQueued_(0),
      restartWanted_(0),
      session_(1),
      startsInFlight_(0),
      lastStartStatus_(STATUS_SUCCESS),
      restartFailed_(0),
      refusal_{},
      controlSilentSince_(0),
      midiState_(MidiStopped),
      midiInputOffset_(kMidiInputOffset),
      midiLookAhead_(kMidiLookAhead),
      midiTimer_{},
      midiTickIdle_{},
      midiResolution_(FALSE),
      midiStalledTicks_(0) {
  KeInitializeSpinLock(&configurationLock_);
  configuration_.sequence = 0xFFFFFFFF;
  midiConfiguration_.sequence = 0xFFFFFFFF;
  KeInitializeMutex(&mutex_, 0);
  DirectTimerInit(&midiTimer_, device_, MidiTick, this);
  KeInitializeEvent(&midiTickIdle_, NotificationEvent, TRUE);
}

UsbAudioEngine::~UsbAudioEngine() {
  // Closing stopped the timer; a DPC of an expiry just before may still be queued and reads the engine.
  DirectTimerDestroy(&midiTimer_);
  if (midiResolution_) ExSetTimerResolution(kMidiTickPeriod, FALSE);
}

bool UsbAudioEngine::IsOpen() { return ReadAcquire(&opened_) != 0; }

bool UsbAudioEngine::IsStreaming() { return ReadAcquire(&streaming_) != 0; }

ULONGLONG UsbAudioEngine::TickCount() {
  LARGE_INTEGER ticks;
  KeQueryTickCount(&ticks);
  return static_cast<ULONGLONG>(ticks.QuadPart);
}

ULONGLONG UsbAudioEngine::Milliseconds(ULONGLONG ticks) { return ticks * KeQueryTimeIncrement() / 10000; }

// ---------------------------------------------------------------------------------------------------------
// Configuration and questions

VOID UsbAudioEngine::SetAudioConfiguration(const AudioConfiguration* configuration) {
  {
    QueuedSpinLock lock(&configurationLock_);
    if (configuration->sequence == configuration_.sequence) return;
  }
  if (IsOpen()) ChangeStreamState(StreamStop, FALSE);
  QueuedSpinLock lock(&configurationLock_);
  configuration_ = *configuration;
}

VOID UsbAudioEngine::GetAudioConfiguration(AudioConfiguration* configuration) {
  QueuedSpinLock lock(&configurationLock_);
  *configuration = configuration_;
}

ULONG UsbAudioEngine::ConfigurationSequence() {
  QueuedSpinLock lock(&configurationLock_);
  return configuration_.sequence;
}

NTSTATUS UsbAudioEngine::SetMidiConfiguration(const MidiConfiguration* configuration) {
  {
    QueuedSpinLock lock(&configurationLock_);
    if (configuration->sequence == midiConfiguration_.sequence) return STATUS_SUCCESS;
    midiConfiguration_ = *configuration;
  }
  if (IsOpen()) SetMidiState(0);
  return STATUS_SUCCESS;
}

ULONGLONG UsbAudioEngine::GetSamplePosition() { return transport.TotalSamples(); }

ULONG UsbAudioEngine::GetRingSizeFactor() { return kRingSizeFactor; }

ULONG UsbAudioEngine::GetPeakDelay() { return static_cast<ULONG>(transport.GetPeakDelay()); }

USHORT UsbAudioEngine::GetVendorId() {
  MutexHold lock(&mutex_);
  const USB_DEVICE_DESCRIPTOR* descriptor = transport.DeviceDescriptor();
  return descriptor != nullptr ? descriptor->idVendor : 0;
}

USHORT UsbAudioEngine::GetProductId() {
  MutexHold lock(&mutex_);
  const USB_DEVICE_DESCRIPTOR* descriptor = transport.DeviceDescriptor();
  return descriptor != nullptr ? descriptor->idProduct : 0;
}

VOID UsbAudioEngine::GetFirmwareVersion(ULONG mode, ULONG* major, ULONG* minor, ULONG* subMinor, ULONG* reserved) {
  USHORT bcd = 0;
  {
    // The descriptor is freed by a close: read it under the mutex that serialises closing.
    MutexHold lock(&mutex_);
    const USB_DEVICE_DESCRIPTOR* descriptor = transport.DeviceDescriptor();
    if (descriptor != nullptr) bcd = descriptor->bcdDevice;
  }
  const ULONG d1 = bcd >> 12, d2 = (bcd >> 8) & 0xF, d3 = (bcd >> 4) & 0xF, d4 = bcd & 0xF;
  *major = mode != 0 ? d1 * 10 + d2 : d1;
  *minor = mode != 0 ? d3 : d2 * 10 + d3;
  *subMinor = d4;
  *reserved = 0;
}

// ---------------------------------------------------------------------------------------------------------
// Open and close

NTSTATUS UsbAudioEngine::Open() {
  MutexHold lock(&mutex_);
  if (IsOpen()) return STATUS_SUCCESS;
  applyRate_ = TRUE;
  refusal_[0] = 0;
  InterlockedExchange64(&controlSilentSince_, 0);
  NTSTATUS status = transport.Open(&kDriverAltSettingPlan);
  AudioConfiguration configuration;
  GetAudioConfiguration(&configuration);
  ULONG sent, declared;
  if (NT_SUCCESS(status)) {
    // A device that cannot run the configuration's streams says so here, once, rather than on every start;
    // it is left unconfigured.
    if (configuration.inputChannels != 0 || configuration.outputChannels != 0) {
      status = CheckStreams(&kDriverAltSettingPlan, configuration);
      if (!NT_SUCCESS(status)) transport.Close();
    }
  } else if (transport.ConfigurationCut(&sent, &declared)) {
    RtlStringCchPrintfW(refusal_, kStreamRefusalChars,
                        u"its configuration is %lu bytes long, shorter than the %lu bytes its wTotalLength says",
                        static_cast<unsigned long>(sent), static_cast<unsigned long>(declared));
    ReportRefusal(configuration);
  }
  WriteRelease(&opened_, NT_SUCCESS(status) ? 1 : 0);
  if (IsOpen() && IsStreaming()) {
    WriteRelease(&reopenedWhileStreaming_, 1);
    if (ReadAcquire(&startQueued_) != 0) {
      // The start waiting in its item starts the streams.
    } else if (ReadAcquire(&restartQueued_) == ReadAcquire(&session_)) {
      // This session's restart item restarts them, also one that has just restarted and not yet let go of
      // its slot: the wish makes it queue one more.
      InterlockedExchange(&restartWanted_, 1);
    } else {
      // No item, or one of an ended session, which restarts nothing of this one. This restart is also the
      // one a failure of these streams asked for while that item held the slot: left standing, the wish
      // would make the item, as it ends, stop and start the streams just brought back.
      InterlockedExchange(&restartWanted_, 0);
      RestartInsideOpen();
    }
  }
  // A MIDI side that ran (or was starting) at the last close picks up where it was.
  if (IsOpen() && ReadAcquire(&midiState_) >= MidiStarting) {
    WriteRelease(&midiState_, MidiStarting);
    SetMidiStateLocked(1);
  }
  return status;
}

VOID UsbAudioEngine::RestartInsideOpen() {
  StopStreamsLocked(FALSE);
  ULONG sequence, rateIndex;
  const ULONG rate = ring.GetCurrentClockInfo(&sequence, &rateIndex);
  const NTSTATUS status = StartAudioStreaming(&kDriverAltSettingPlan, rate, TRUE);
  if (NT_SUCCESS(status) && status != kStatusStartAfterRateChange) {
    WriteRelease(&streaming_, 1);
    lastStartTime_ = TickCount();
  }
}

VOID UsbAudioEngine::Close(ULONG reason) {
  MutexHold lock(&mutex_);
  // A device that is gone takes no more output: system-exclusive messages would wait for ever with their
  // clients' buffers, also when it leaves while the engine is closed already (a stop or a power-down).
  const bool gone = reason == ModelCloseSurpriseRemoval;
  if (!IsOpen()) {
    if (gone) midiEndpoint.DropLongMessages();
    return;
  }
  ChangeStreamStateLocked(StreamStop, TRUE);
  // Whatever the state says (a stop may wait in its work item, which finds the engine closed), nothing of
  // the MIDI side may run on a closed transport. The transport's close unconfigures the device, so a
  // message part sent ends here, also one a stop of the side left to go on.
  StopMidiTimer(false);
  WriteRelease(&opened_, 0);
  transport.Close();
  if (gone) midiEndpoint.DropLongMessages();
}

// ---------------------------------------------------------------------------------------------------------
// Sample rate and clock

NTSTATUS UsbAudioEngine::SetSampleRate(ULONG sequence, ULONG rateIndex) {
  if (sequence != ConfigurationSequence()) return STATUS_UNSUCCESSFUL;
  if (AbovePassive()) {
    // Nothing was queued: the caller must not take the rate as selected.
    return QueueWork(WorkSampleRate, sequence, rateIndex) ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
  }
  MutexHold lock(&mutex_);
  return SetSampleRateLocked(sequence, rateIndex);
}

NTSTATUS UsbAudioEngine::ApplySelectedRate() {
  MutexHold lock(&mutex_);
  ULONG sequence, rateIndex;
  ring.GetCurrentClockInfo(&sequence, &rateIndex);
  return SetSampleRateLocked(sequence, rateIndex);
}

bool UsbAudioEngine::ControlIsSilent() {
  const LONG64 since = InterlockedCompareExchange64(&controlSilentSince_, 0, 0);
  if (since == 0) return false;
  const ULONGLONG now = TickCount();
  if (Milliseconds(now - static_cast<ULONGLONG>(since)) < kSilentControlHoldOffMs) return true;
  // The hold-off is over: this caller asks the device, and restamping keeps concurrent callers from waiting
  // out the same silence. Its answer (NoteControlAnswer) ends or restarts the hold-off.
  const LONG64 stamp = static_cast<LONG64>(now != 0 ? now : 1);
  return InterlockedCompareExchange64(&controlSilentSince_, stamp, since) != since;
}

NTSTATUS UsbAudioEngine::NoteControlAnswer(NTSTATUS status) {
  // A tick count of 0 marks "answering"; the first tick after boot is taken as 1.
  const ULONGLONG now = TickCount();
  InterlockedExchange64(&controlSilentSince_, status == STATUS_IO_TIMEOUT ? static_cast<LONG64>(now != 0 ? now : 1) : 0);
  return status;
}

NTSTATUS UsbAudioEngine::CurRequest(USHORT control, USHORT index, PVOID data, ULONG length, BOOLEAN set,
                                    bool evenIfSilent) {
  if (!evenIfSilent && ControlIsSilent()) return STATUS_IO_TIMEOUT;
  return NoteControlAnswer(transport.InterfaceCurRequest(control, index, data, length, set));
}

NTSTATUS UsbAudioEngine::SetSampleRateLocked(ULONG sequence, ULONG rateIndex, bool evenIfSilent) {
  kernel::AssertIrql(PASSIVE_LEVEL);
  kernel::AssertHeld(&mutex_);
  ULONG rate;
  {
    QueuedSpinLock lock(&configurationLock_);
    if (sequence != configuration_.sequence || rateIndex >= configuration_.rateCount) return STATUS_UNSUCCESSFUL;
    rate = configuration_.rates[rateIndex];
  }
  if (!IsOpen() || model_->ModelIsExternalSync()) return STATUS_SUCCESS;
  if (rate == transport.NominalRate() && !applyRate_) return STATUS_SUCCESS;

  // The device's clock takes the rate as 4 bytes, little-endian.
  UCHAR rateBytes[4] = {static_cast<UCHAR>(rate), static_cast<UCHAR>(rate >> 8), static_cast<UCHAR>(rate >> 16),
                        static_cast<UCHAR>(rate >> 24)};
  NTSTATUS status = CurRequest(kSamplingFrequencyControl, EntityIndex(kClockSourceEntity), rateBytes, sizeof rateBytes,
                               TRUE, evenIfSilent);
  if (NT_SUCCESS(status)) transport.SetSampleRate(rate);
  bool valid;
  ULONG measured;
  const NTSTATUS clock = QueryClockSource(&valid, &measured);
  UCHAR selector = kClockSelectorValue;
  const NTSTATUS selected =
      CurRequest(kSelectorControl, EntityIndex(kClockSelectorEntity), &selector, sizeof selector, TRUE);
  // A device pulled out right after it took the rate runs at it for nobody: the change fails, as it does
  // when the device left before the rate request, also while its removal has not reached the driver yet.
  if (NT_SUCCESS(status) && DeviceGone(clock)) {
    status = clock;
  } else if (NT_SUCCESS(status) && DeviceGone(selected)) {
    status = selected;
  }
  // A rate the device refused is not in force: the next start asks again (and fails again) rather than
  // streaming at whatever the device runs at.
  if (NT_SUCCESS(status)) applyRate_ = FALSE;
  return status;
}

NTSTATUS UsbAudioEngine::QueryClock(bool* valid, ULONG* rate) { return QueryClockSource(valid, rate); }

NTSTATUS UsbAudioEngine::CheckPresent() {
  kernel::AssertIrql(PASSIVE_LEVEL);
  if (!IsOpen()) return STATUS_SUCCESS;
  // Running streams always have transfers pending, which the bus fails at its next frame once the device is
  // pulled out: their completions tell, with no request to wait for.
  const bool streaming = transport.IsStreaming();
  if (transport.StreamsFoundDeviceGone()) return STATUS_DEVICE_NOT_CONNECTED;
  if (streaming) return STATUS_SUCCESS;
  UCHAR validByte = 0;
  const NTSTATUS status = CurRequest(kClockValidControl, SelectedClockIndex(), &validByte, sizeof validByte, FALSE);
  return DeviceGone(status) ? status : STATUS_SUCCESS;
}

USHORT UsbAudioEngine::SelectedClockIndex() {
  ClockState clock;
  model_->ModelGetClockState(&clock);
  return EntityIndex(static_cast<UCHAR>(kClockSourceEntity + clock.selectedSource));
}

NTSTATUS UsbAudioEngine::QueryClockSource(bool* valid, ULONG* rate) {
  *valid = false;
  *rate = transport.EffectiveRate();
  // Control requests wait for their answer.
  if (AbovePassive()) return STATUS_UNSUCCESSFUL;
  const USHORT index = SelectedClockIndex();
  UCHAR validByte = 0;
  NTSTATUS status = CurRequest(kClockValidControl, index, &validByte, sizeof validByte, FALSE);
  *valid = NT_SUCCESS(status) && validByte != 0;
  if (*valid) {
    UCHAR rateBytes[4] = {};
    status = CurRequest(kSamplingFrequencyControl, index, rateBytes, sizeof rateBytes, FALSE);
    if (NT_SUCCESS(status)) {
      *rate = rateBytes[0] | rateBytes[1] << 8 | rateBytes[2] << 16 | static_cast<ULONG>(rateBytes[3]) << 24;
    }
  }
  return status;
}

ULONG UsbAudioEngine::GetSampleRate() {
  if (IsStreaming() && model_->ModelIsExternalSync()) {
    bool valid;
    ULONG rate;
    return NT_SUCCESS(QueryClock(&valid, &rate)) ? rate : 0;
  }
  ULONG sequence, rateIndex;
  return ring.GetCurrentClockInfo(&sequence, &rateIndex);
}

// ---------------------------------------------------------------------------------------------------------
// Stream state

VOID UsbAudioEngine::SetClientsActive(ULONG active) {
  if (AbovePassive()) {
    QueueWork(WorkClientsActive, active, 0);
    return;
  }
  {
    MutexHold lock(&mutex_);
    if (active == 0) {
      ChangeStreamState(StreamStop, FALSE);
    } else if (!IsStreaming()) {
      ChangeStreamState(StreamStart, FALSE);
    }
  }
  if (active == 0) OfferCarriedRatesIfClockOutran();
}

VOID UsbAudioEngine::OfferCarriedRatesIfClockOutran() {
  kernel::AssertIrql(PASSIVE_LEVEL);
  // Not while a client is active: its pin or session was made for the rate in force. The model keeps the
  // rates it offers while the streams run (a stop refused as too soon), and is asked again next time.
  if (!transport.RemembersFastClock() || IsStreaming()) return;
  model_->ModelOfferCarriedRates();
}

volatile LONG* UsbAudioEngine::PendingFlag(ULONG operation) {
  switch (operation) {
    case StreamStop:
      return &stopQueued_;
    case StreamStart:
      return &startQueued_;
    default:
      return &restartQueued_;
  }
}

LONG UsbAudioEngine::ChangeStreamState(ULONG operation, BOOLEAN keep) {
  if (!IsOpen()) return kStreamRefused;
  if (AbovePassive()) return QueueStreamState(operation);
  if (operation == StreamRestart) {
    InterlockedExchange(&restartWanted_, 1);
    if (ReadAcquire(&restartQueued_) != 0) return kStreamAlreadyPending;
  }
  if (ReadAcquire(&startQueued_) != 0) return kStreamRefused;
  MutexHold lock(&mutex_);
  return ChangeStreamStateLocked(operation, keep);
}

LONG UsbAudioEngine::QueueStreamState(ULONG operation) {
  if (!IsOpen()) return kStreamRefused;
  // Wanted before the queued flag is looked at: a restart item that dropped its flag reads this after.
  if (operation == StreamRestart) InterlockedExchange(&restartWanted_, 1);
  if (operation != StreamStart && ReadAcquire(PendingFlag(operation)) != 0) return kStreamAlreadyPending;
  if (ReadAcquire(&startQueued_) != 0) return kStreamRefused;
  // Whoever sets the flag queues the work: the same work is never queued twice. A restart's flag is the
  // session it belongs to.
  const LONG owner = operation == StreamRestart ? ReadAcquire(&session_) : 1;
  if (InterlockedCompareExchange(PendingFlag(operation), owner, 0) != 0) {
    return operation == StreamStart ? kStreamRefused : kStreamAlreadyPending;
  }
  if (!QueueWork(WorkStreamState, operation, static_cast<ULONG>(owner))) {
    WriteRelease(PendingFlag(operation), 0);
    return kStreamRefused;
  }
  return kStreamQueued;
}

LONG UsbAudioEngine::ChangeStreamStateLocked(ULONG operation, BOOLEAN keep) {
  kernel::AssertIrql(PASSIVE_LEVEL);
  kernel::AssertHeld(&mutex_);
  if (!IsOpen()) return kStreamRefused;
  if (operation == StreamStart && IsStreaming()) {
    lastStartTime_ = TickCount();
    return kStreamNothingToDo;
  }
  // Only a restart the session still wants: one its last client's stop ended is not carried into the next.
  if (operation == StreamRestart && InterlockedExchange(&restartWanted_, 0) == 0) return kStreamNothingToDo;
  if (operation != StreamStart && !IsStreaming()) return kStreamNothingToDo;
  if (operation == StreamStop) {
    if (!keep && Milliseconds(TickCount() - lastStartTime_) <= kMinStreamingMs) return kStreamStopTooSoon;
    StopStreamsLocked(TRUE);
    if (!keep) EndSessionLocked();
    return kStreamDone;
  }
  // A restart keeps the wish to stream: should the device refuse the new start too, the clients still
  // wait for their data, and only a later restart (or the last client's stop, or a refusal no restart
  // would mend) ends the wait.
  if (operation == StreamRestart) StopStreamsLocked(TRUE);
  ULONG sequence, rateIndex;
  const ULONG rate = ring.GetCurrentClockInfo(&sequence, &rateIndex);
  const NTSTATUS status = StartAudioStreaming(&kDriverAltSettingPlan, rate, operation == StreamRestart);
  if (!NT_SUCCESS(status)) {
    // Nothing streams: the caller (and, through StreamingStatus, a client about to wait for its buffers) is told.
    WriteRelease(&lastStartStatus_, status);
    if (operation == StreamRestart) {
      // The streams cannot run the configuration (its rate at the clock the device showed, as it stays
      // while the device is plugged in): no retry would start them. The session ends, and the clients
      // are told as when any start fails.
      if (status == STATUS_DEVICE_CONFIGURATION_ERROR) {
        EndSessionLocked();
        return kStreamStartFailed;
      }
      // Tried again after a pause; the first batch of the stream that runs then carries the restart flag.
      WriteRelease(&restartFailed_, 1);
      if (QueueStreamState(StreamRestart) == kStreamRefused) EndSessionLocked();
    }
    return kStreamStartFailed;
  }
  if (status != kStatusStartAfterRateChange) {
    WriteRelease(&streaming_, 1);
    WriteRelease(&lastStartStatus_, STATUS_SUCCESS);
    lastStartTime_ = TickCount();
  } else if (operation == StreamRestart) {
    // The start follows from its item, which starts only what does not stream (as after an open's restart).
    WriteRelease(&streaming_, 0);
  }
  return kStreamDone;
}

NTSTATUS UsbAudioEngine::CheckStreams(const AltSettingPlan* plan, const AudioConfiguration& configuration, ULONG rate) {
  ULONG inputChannels = 0, outputChannels = 0;
  const NTSTATUS status = transport.PrepareStreams(plan, &inputChannels, &outputChannels);
  if (!NT_SUCCESS(status)) return status;
  ULONG carried;
  WCHAR previous[kStreamRefusalChars];
  memcpy(previous, refusal_, sizeof previous);
  if (StreamsRunConfiguration(transport, *plan, inputChannels, outputChannels, configuration, rate, &carried,
                              refusal_)) {
    refusal_[0] = 0;
    return STATUS_SUCCESS;
  }
  // A restart refused again for the same reason (every 100 ms while clients wait) says nothing new.
  if (memcmp(previous, refusal_, sizeof previous) == 0) return STATUS_DEVICE_CONFIGURATION_ERROR;
  ReportRefusal(configuration);
  return STATUS_DEVICE_CONFIGURATION_ERROR;
}

VOID UsbAudioEngine::ReportRefusal(const AudioConfiguration& configuration) {
  // The debugger reads narrow text; the reason is plain ASCII.
  char narrow[kStreamRefusalChars];
  ULONG i = 0;
  for (; refusal_[i] != 0 && i + 1 < kStreamRefusalChars; ++i) narrow[i] = static_cast<char>(refusal_[i]);
  narrow[i] = 0;
  DbgPrint("UsbAudioEngine: the device cannot stream %lu in and %lu out: %s\n",
           static_cast<unsigned long>(configuration.inputChannels),
           static_cast<unsigned long>(configuration.outputChannels), narrow);
}

ULONG UsbAudioEngine::CarriedRates(const ULONG* rates, ULONG count) {
  MutexHold lock(&mutex_);
  return IsOpen() ? RatesCarried(transport, rates, count) : 0;
}

VOID UsbAudioEngine::GetRefusal(WCHAR* text, ULONG chars) {
  if (chars == 0) return;
  MutexHold lock(&mutex_);
  ULONG i = 0;
  for (; refusal_[i] != 0 && i + 1 < chars; ++i) text[i] = refusal_[i];
  text[i] = 0;
}

NTSTATUS UsbAudioEngine::PrepareStart() {
  MutexHold lock(&mutex_);
  const NTSTATUS status = PrepareStartLocked();
  if (!NT_SUCCESS(status)) WriteRelease(&lastStartStatus_, status);
  return status;
}

NTSTATUS UsbAudioEngine::PrepareStartLocked() {
  kernel::AssertIrql(PASSIVE_LEVEL);
  kernel::AssertHeld(&mutex_);
  if (!IsOpen()) return STATUS_DEVICE_NOT_READY;
  if (IsStreaming() || transport.IsStreaming() || ReadAcquire(&startQueued_) != 0) return STATUS_SUCCESS;
  AudioConfiguration configuration;
  GetAudioConfiguration(&configuration);
  ULONG sequence, rateIndex;
  const ULONG rate = ring.GetCurrentClockInfo(&sequence, &rateIndex);
  NTSTATUS status = CheckStreams(&kDriverAltSettingPlan, configuration, rate);
  if (!NT_SUCCESS(status)) return status;
  if (rate == transport.NominalRate() && !applyRate_) return STATUS_SUCCESS;
  // The clock request a start would make, made now: a device that refuses it refuses the start.
  return SetSampleRateLocked(configuration.sequence, rateIndex);
}

NTSTATUS UsbAudioEngine::StreamingStatus() {
  // The count first: a start that ends after the count was read has set streaming (or its failure) by then.
  if (ReadAcquire(&startsInFlight_) != 0 || IsStreaming()) return STATUS_SUCCESS;
  const NTSTATUS failed = ReadAcquire(&lastStartStatus_);
  return NT_SUCCESS(failed) ? STATUS_DEVICE_NOT_READY : failed;
}

VOID UsbAudioEngine::StopStreamsLocked(BOOLEAN keep) {
  kernel::AssertIrql(PASSIVE_LEVEL);
  kernel::AssertHeld(&mutex_);
  transport.StopStreams();
  ring.RingClear();
  if (!keep) WriteRelease(&streaming_, 0);
}

VOID UsbAudioEngine::EndSessionLocked() {
  kernel::AssertHeld(&mutex_);
  WriteRelease(&streaming_, 0);
  // A retry still queued or waiting finds nothing wanted; a failure of the next session's streams asks anew.
  WriteRelease(&restartWanted_, 0);
  WriteRelease(&restartFailed_, 0);
  WriteRelease(&reopenedWhileStreaming_, 0);
  const LONG next = ReadAcquire(&session_) + 1;
  WriteRelease(&session_, next != 0 ? next : 1);
  ring.RingEndSession();
}

NTSTATUS UsbAudioEngine::StartAudioStreaming(const AltSettingPlan* plan, ULONG rate, BOOLEAN isRestart) {
  if (!IsOpen()) return E_FAIL;
  if (transport.IsStreaming()) return STATUS_SUCCESS;
  ring.RingResetStream(isRestart);
  AudioConfiguration configuration;
  GetAudioConfiguration(&configuration);
  NTSTATUS status = CheckStreams(plan, configuration, rate);
  if (NT_SUCCESS(status)) {
    if (rate == transport.NominalRate() && !applyRate_) {
      transport.SetCallbacks(
          {OnRenderDataRequest, OnRenderTransferDone, this, OnCaptureData, this, OnStreamFailure, this});
      // No client is given capture, nor aligned, until the start stands: a client of a ring the bus then
      // overtook would keep its place in that ring for the whole session, and no flag is owed to a client
      // that was given nothing (a restart's own flag stays pending for the ring that stands).
      ring.RingHoldDelivery(TRUE);
      BOOLEAN overtaken = FALSE;
      status = transport.StartStreams(&overtaken);
      // A ring the bus overtook while this thread submitted it starts again from where the bus is. Its first
      // transfers may have served render frames before it failed: the ring starts over, or the host's output
      // would reach the device that much early for the whole session.
      for (ULONG attempt = 1; overtaken && attempt < kStartAttempts; ++attempt) {
        ring.RingResetStream(isRestart);
        status = transport.StartStreams(&overtaken);
      }
      ring.RingHoldDelivery(FALSE);
    } else {
      ULONG sequence, rateIndex;
      ring.GetCurrentClockInfo(&sequence, &rateIndex);
      status = SetSampleRateLocked(configuration.sequence, rateIndex, true);
      if (NT_SUCCESS(status)) {
        // The start follows once the device has had its rate; a device on its way out gets neither,
        // and must not be reported as streaming.
        WriteRelease(&startQueued_, 1);
        if (QueueWork(WorkStreamState, StreamStart, 0)) {
          status = kStatusStartAfterRateChange;
        } else {
          WriteRelease(&startQueued_, 0);
          status = STATUS_UNSUCCESSFUL;
        }
      }
    }
  }
  if (!NT_SUCCESS(status)) ring.RingClear();
  return status;
}

// ---------------------------------------------------------------------------------------------------------
// Work items

BOOLEAN UsbAudioEngine::QueueWork(WorkKind kind, ULONG first, ULONG second) {
  if (device_ == nullptr || !device_->AcquireLifetime()) return FALSE;
  auto* work = static_cast<EngineWork*>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(EngineWork),
                                                              POOL_TAG_ENGINE_WORK));
  PIO_WORKITEM item = work != nullptr ? IoAllocateWorkItem(device_->FunctionalDevice()) : nullptr;
  if (item == nullptr) {
    if (work != nullptr) ExFreePoolWithTag(work, POOL_TAG_ENGINE_WORK);
    device_->ReleaseLifetime();
    return FALSE;
  }
  *work = {item, this, kind, first, second};
  if (kind == WorkStreamState && first == StreamStart) InterlockedIncrement(&startsInFlight_);
  IoQueueWorkItem(item, WorkRoutine, DelayedWorkQueue, work);
  return TRUE;
}

VOID UsbAudioEngine::WorkRoutine(PDEVICE_OBJECT, PVOID context) {
  auto* work = static_cast<EngineWork*>(context);
  UsbAudioEngine* engine = work->engine;
  DeviceLifetime* device = engine->device_;
  engine->RunWork(*work);
  IoFreeWorkItem(work->item);
  ExFreePoolWithTag(work, POOL_TAG_ENGINE_WORK);
  // The last touch of the device: its removal may go on from here.
  device->ReleaseLifetime();
}

VOID UsbAudioEngine::RunWork(const EngineWork& work) {
  const bool run = device_->IsStarted();
  switch (work.kind) {
    case WorkStreamState:
      // The flag is cleared whether the work runs or not: one left set would refuse every later request.
      if (work.first == StreamStop) {
        // Further stops are absorbed while this one waits out a start that came too recently.
        const LONG answer = run ? ChangeStreamState(StreamStop, FALSE) : kStreamRefused;
        if (answer == kStreamStopTooSoon) {
          LARGE_INTEGER delay;
          delay.QuadPart = kStopRetryDelay;
          KeDelayExecutionThread(KernelMode, FALSE, &delay);
        }
        WriteRelease(&stopQueued_, 0);
        // No client takes the data: as when the last one left.
        if (answer == kStreamDone) OfferCarriedRatesIfClockOutran();
      } else if (work.first == StreamRestart) {
        if (run) {
          RunRestart(static_cast<LONG>(work.second));
        } else {
          WriteRelease(&restartQueued_, 0);
        }
      } else {
        WriteRelease(&startQueued_, 0);
        if (run) ChangeStreamState(StreamStart, FALSE);
        InterlockedDecrement(&startsInFlight_);
      }
      break;
    case WorkSampleRate:
      // The selection in force when the item runs: items may run out of order, and an older one must not
      // put the device back on a rate the ring has left.
      if (run && work.first == ConfigurationSequence()) ApplySelectedRate();
      break;
    case WorkClientsActive:
      if (run) SetClientsActive(work.first);
      break;
    case WorkMidiState:
      if (run) {
        MutexHold lock(&mutex_);
        // Only the change this item was queued for: a later request may have moved the state on (and
        // queued its own item).
        const LONG awaited = work.first != 0 ? MidiStarting : MidiStopping;
        if (IsOpen() && ReadAcquire(&midiState_) == awaited) SetMidiStateLocked(work.first);
      }
      break;
  }
}

VOID UsbAudioEngine::RunRestart(LONG session) {
  // The pause after a failed restart, and the restart itself, run with the queued flag still set: the
  // requests that come meanwhile (the failure of the restart's own start among them) are absorbed, and
  // the engine never has more than this one restart item, nor holds more than one system worker for it.
  if (InterlockedExchange(&restartFailed_, 0) != 0) {
    LARGE_INTEGER delay;
    delay.QuadPart = kStopRetryDelay;
    KeDelayExecutionThread(KernelMode, FALSE, &delay);
  }
  if (ReadAcquire(&startQueued_) == 0) {
    MutexHold lock(&mutex_);
    // The session this item was queued for may have ended during the pause: what the one streaming now
    // wants is queued anew below, by its own number.
    if (session == ReadAcquire(&session_)) ChangeStreamStateLocked(StreamRestart, FALSE);
  }
  InterlockedExchange(&restartQueued_, 0);
  // What was absorbed is asked for again now, by the next item (which waits out the pause when this
  // restart failed). A start waiting in its item starts the streams anyway, and a closed engine restarts
  // them when it opens.
  if (ReadAcquire(&restartWanted_) == 0 || QueueStreamState(StreamRestart) != kStreamRefused) return;
  MutexHold lock(&mutex_);
  // No item could be queued (the device is leaving, or pool ran out): nothing will start the streams again,
  // and the session ends, as when the restart's own retry could not be queued.
  if (IsOpen() && ReadAcquire(&startQueued_) == 0 && ReadAcquire(&restartQueued_) == 0 &&
      ReadAcquire(&restartWanted_) != 0) {
    EndSessionLocked();
  }
}

// ---------------------------------------------------------------------------------------------------------
// MIDI side

bool UsbAudioEngine::IsMidiRunning() { return ReadAcquire(&midiState_) > MidiStopped; }

VOID UsbAudioEngine::RequestMidi() {
  if (ReadAcquire(&midiState_) <= MidiStopped) SetMidiState(1);
}

VOID UsbAudioEngine::SetMidiState(ULONG on) {
  if (!IsOpen()) return;
  if (AbovePassive()) {
    QueueMidiState(on);
    return;
  }
  MutexHold lock(&mutex_);
  if (!IsOpen()) return;
  const LONG state = ReadAcquire(&midiState_);
  if (on != 0 ? state >= MidiStarting : state <= MidiStopped) return;
  WriteRelease(&midiState_, on != 0 ? MidiStarting : MidiStopping);
  SetMidiStateLocked(on);
}

VOID UsbAudioEngine::SetMidiStateLocked(ULONG on) {
  kernel::AssertIrql(PASSIVE_LEVEL);
  kernel::AssertHeld(&mutex_);
  // The state was set to starting or stopping first; a request above passive level may move it on while
  // the timer starts or stops, and then its own work item finishes the job: only the state this change
  // set is replaced.
  if (on == 0) {
    // Nobody listens, the hub refuses input or a new MIDI configuration came: none of these reaches the
    // device, which keeps what it took, so a message part sent may go on when the side runs again.
    StopMidiTimer(true);
    InterlockedCompareExchange(&midiState_, MidiStopped, MidiStopping);
    return;
  }
  // A timer that cannot run (the device is leaving) leaves the side stopped, so a later request tries
  // again; pipes that failed to start do not: output may still go, and input as far as it was started.
  StartMidiTimer();
  const LONG reached = ReadAcquire(&midiTimer_.armed) != 0 ? MidiRunning : MidiStopped;
  InterlockedCompareExchange(&midiState_, reached, MidiStarting);
}

VOID UsbAudioEngine::QueueMidiState(ULONG on) {
  const LONG target = on != 0 ? MidiStarting : MidiStopping;
  for (;;) {
    const LONG state = ReadAcquire(&midiState_);
    if (on != 0 ? state >= MidiStarting : state <= MidiStopped) return;
    // Whoever moves the state queues the work: one item per change.
    if (InterlockedCompareExchange(&midiState_, target, state) != state) continue;
    // Without a work item the change cannot happen: the state goes back, so a later request tries again.
    if (!QueueWork(WorkMidiState, on, 0)) InterlockedCompareExchange(&midiState_, state, target);
    return;
  }
}

NTSTATUS UsbAudioEngine::StartMidiTimer() {
  if (!IsOpen() || device_ == nullptr) return E_FAIL;
  if (!midiResolution_) {
    ExSetTimerResolution(kMidiTickPeriod, TRUE);
    midiResolution_ = TRUE;
  }
  transport.SetMidiInputCallback(OnMidiInData, this);
  // The pipes first: a tick before the output pipe is there would take the due packets and lose them.
  NTSTATUS status = transport.MidiPipesRunning() ? STATUS_SUCCESS : transport.StartMidiPipes();
  if (!DirectTimerArm(&midiTimer_, static_cast<LONG64>(QpcNow100ns()))) {
    // The device is leaving.
    StopMidiTimer(false);
    status = STATUS_DELETE_PENDING;
  }
  return status;
}

VOID UsbAudioEngine::StopMidiTimer(bool deviceKeepsState) {
  DirectTimerCancel(&midiTimer_);
  // A tick that saw the timer armed finishes before the pipes go under it.
  KeWaitForSingleObject(&midiTickIdle_, Executive, KernelMode, FALSE, nullptr);
  if (midiResolution_) {
    ExSetTimerResolution(kMidiTickPeriod, FALSE);
    midiResolution_ = FALSE;
  }
  const BOOLEAN drained = transport.StopMidiPipes();
  // The last tick may have made an output transfer, for packets that never came or that a pause of the pipes
  // held back: the stop drops it like the output its abort took. A message part sent ends here too where
  // the device loses its state (after a close or a power cycle the rest would reach it without its 0xF0)
  // or stopped taking output (the drain aborted): a pause of the side alone, the device having taken all
  // that went, leaves the rest to follow when the side runs again.
  transport.DropUnsentMidiOut(deviceKeepsState && drained);
  EndInterruptedMidiOutput();
}

VOID UsbAudioEngine::EndInterruptedMidiOutput() {
  // What the device never took is not sent again (late, maybe after a power cycle, behind later output or at
  // another packet size): the messages it cut short end here, their senders getting their buffers back, and
  // the transport closes on the wire those the device holds the head of. A message whose client left part
  // way never gets its rest either: it ends the same way, its port waiting until then.
  transport.GiveUpMidiOut(midiEndpoint.PortsCutShort() & ((1u << kMidiCables) - 1));
  const ULONG cables = transport.SettleMidiOut();
  for (ULONG port = 0; port < kMidiCables; ++port) {
    if ((cables & (1u << port)) != 0) midiEndpoint.EndMessageInProgress(port);
  }
}

VOID UsbAudioEngine::MidiTick(PVOID context) { static_cast<UsbAudioEngine*>(context)->RunMidiTick(); }

VOID UsbAudioEngine::RunMidiTick() {
  // DISPATCH_LEVEL; no allocation but the transport's transfer records, no waiting.
  KeClearEvent(&midiTickIdle_);
  // Read after the event is cleared (both are full barriers): a stop that disarms the timer either sees
  // the event clear and waits, or this tick sees the timer disarmed and sends nothing.
  LONG result = 0;
  if (InterlockedCompareExchange(&midiTimer_.armed, 0, 0) != 0) result = QueueDueMidiOutput();
  transport.FlushMidiOut();
  if (result == kMidiNobodyListens) SetMidiState(0);
  KeSetEvent(&midiTickIdle_, IO_NO_INCREMENT, FALSE);
}

LONG UsbAudioEngine::QueueDueMidiOutput() {
  // Before any port is asked: the next packet of a message the device lost part of must not go.
  EndInterruptedMidiOutput();
  // The hub's activity is asked once for the whole tick, not per port: with no output port at all an idle
  // hub would otherwise keep the MIDI side running for ever.
  MidiListener* hub = midiEndpoint.Listener();
  const bool listening = hub != nullptr && hub->IsActive();
  ULONG outputs;
  {
    QueuedSpinLock lock(&configurationLock_);
    outputs = midiConfiguration_.outputCount;
  }
  // Once nobody listens, the ticks send every complete message the clients left queued, due or not, and
  // the side stops when all of it is out: held until the side next starts, a note-off would come minutes
  // late and leave its note hanging.
  const LONGLONG deadline =
      listening ? static_cast<LONGLONG>(QpcNow100ns()) + midiLookAhead_ : MAXLONGLONG;
  const ULONG queues = midiEndpoint.PortCount();
  LONG result = 0;
  ULONG ports = 0;
  for (ULONG port = 0; port < outputs; ++port) {
    // A port without a queue, or one no cable number can carry.
    if (port >= queues || port >= kMidiCables) {
      result = E_INVALIDARG;
      continue;
    }
    ports |= 1u << port;
  }
  bool sent = false;
  // With nobody listening, a port that waits for the end of a message its client dropped part sent has more
  // to send once the next tick has settled it: stopped now, what waited behind the message would wait for
  // the side's next start.
  const bool heldBack =
      SendDueMidiPackets(deadline, ports, &sent) || (!listening && (midiEndpoint.PortsCutShort() & ports) != 0);
  midiStalledTicks_ = listening || !heldBack || sent ? 0 : midiStalledTicks_ + 1;
  if (listening) return result;
  // Nobody listens: the side stops once all the clients left is out, or once the device has taken nothing
  // for a second (the stop aborts what it holds, which is dropped).
  return heldBack && midiStalledTicks_ < kMidiOutStallTicks ? result : kMidiNobodyListens;
}

bool UsbAudioEngine::SendDueMidiPackets(LONGLONG deadline, ULONG ports, bool* sent) {
  *sent = false;
  ULONG room = 0;
  while (ports != 0) {
    // The ports take turns, a packet each: a long message on one port does not hold back the others.
    for (ULONG port = 0; port < kMidiCables; ++port) {
      const ULONG bit = 1u << port;
      if ((ports & bit) == 0) continue;
      if (room == 0) {
        // Without an output pipe nothing goes now, and nothing would go by waiting for room.
        if (transport.MidiOutRoom(&room) == STATUS_UNSUCCESSFUL) return false;
        if (room == 0) return true;
      }
      UCHAR packet[kMidiPacketBytes];
      LONGLONG wait;
      if (midiEndpoint.BuildPackets(port, deadline, packet, &wait) < 0 || packet[0] == kMidiNoPacket) {
        ports &= ~bit;
        continue;
      }
      // Taken from the queue only now that the transport has promised room for it. Refused all the same (a
      // transfer failed meanwhile and its loss is not settled), it is lost with that output: take no more.
      if (!NT_SUCCESS(transport.QueueMidiOutPacket(packet, port))) return true;
      --room;
      *sent = true;
      if (wait > 0) ports &= ~bit;
    }
  }
  return false;
}

VOID UsbAudioEngine::OnMidiInData(PVOID context, const UCHAR* data, ULONG length) {
  auto* engine = static_cast<UsbAudioEngine*>(context);
  const ULONGLONG now = QpcNow100ns();
  const ULONGLONG time = now > engine->midiInputOffset_ ? now - engine->midiInputOffset_ : 0;
  ULONG sequence;
  {
    QueuedSpinLock lock(&engine->configurationLock_);
    sequence = engine->midiConfiguration_.sequence;
  }
  for (ULONG at = 0; at < length && ReadAcquire(&engine->midiState_) == MidiRunning; at += kMidiPacketBytes) {
    // A ragged tail goes on as a whole packet, its missing bytes zero (never the bytes of an earlier read).
    UCHAR bytes[kMidiPacketBytes] = {};
    memcpy(bytes, data + at, length - at < kMidiPacketBytes ? length - at : kMidiPacketBytes);
    const UCHAR packet[kMidiPacketBytes] = {static_cast<UCHAR>(bytes[0] & 0x0F), bytes[1], bytes[2], bytes[3]};
    MidiListener* hub = engine->midiEndpoint.Listener();
    const LONG answer = hub != nullptr ? hub->OnInput(sequence, time, bytes[0] >> 4, packet) : kMidiNobodyListens;
    // A listening hub that refuses input stops the side here. With nobody listening the ticks stop it, once
    // they have sent what the clients left queued: stopped from here, the rest would wait for the side's
    // next start.
    if (answer < 0 && hub != nullptr && hub->IsActive()) engine->SetMidiState(0);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Transport callbacks: DISPATCH_LEVEL in USB completions; no allocation, no waiting.

VOID UsbAudioEngine::OnRenderDataRequest(PVOID context, ULONG startFrame, ULONG samples, ULONG pairIndex,
                                         PVOID* buffer, ULONG previousStartFrame, ULONG previousSamples) {
  auto* engine = static_cast<UsbAudioEngine*>(context);
  BYTE* packet = static_cast<BYTE*>(*buffer);
  engine->ring.RingFetchRender(startFrame, samples, pairIndex, &packet, previousStartFrame, previousSamples);
  // Without ring bytes the transfer sends the stream's own buffer.
  if (packet != nullptr) *buffer = packet;
}

VOID UsbAudioEngine::OnRenderTransferDone(PVOID context, ULONG, ULONG, ULONG pairIndex, PVOID buffer) {
  static_cast<UsbAudioEngine*>(context)->ring.RingRemoveBounce(pairIndex, buffer);
}

VOID UsbAudioEngine::OnCaptureData(PVOID context, ULONG startFrame, ULONG samples, ULONG, PVOID buffer,
                                   ULONG errorFlags, ULONG outputSamples, LONG peakDelay) {
  auto* engine = static_cast<UsbAudioEngine*>(context);
  ULONG flags = errorFlags;
  if (InterlockedExchange(&engine->reopenedWhileStreaming_, 0) != 0) flags |= AudioBufferRing::kRestartFlag;
  ULONG sequence, rateIndex;
  engine->ring.GetCurrentClockInfo(&sequence, &rateIndex);
  ULONG packetFrames = 0;
  {
    QueuedSpinLock lock(&engine->configurationLock_);
    const AudioConfiguration& configuration = engine->configuration_;
    if (rateIndex < configuration.rateCount && configuration.ratePacketFrames != nullptr) {
      packetFrames = configuration.ratePacketFrames[rateIndex];
    }
  }
  const ULONG extraFrames = peakDelay > 0 ? packetFrames * static_cast<ULONG>(peakDelay) : 0;
  const void* const planes[1] = {buffer};
  // When the batch's first frame was captured, from its bus frame: a paced exchange places its halves
  // beside the pacing unit's by it.
  ULONGLONG batchTime = kNoTime;
  if (!engine->transport.FrameTime(startFrame, &batchTime)) batchTime = kNoTime;
  const ULONG result = engine->ring.RingCaptureData(planes, samples, flags, outputSamples, extraFrames, batchTime);
  // No client takes the data: the streams go (the stop itself waits for passive level).
  if (static_cast<LONG>(result) < 0) engine->QueueStreamState(StreamStop);
}

VOID UsbAudioEngine::OnStreamFailure(PVOID context) {
  // From a completion, possibly inside a submission made under the engine mutex: always a work item.
  static_cast<UsbAudioEngine*>(context)->QueueStreamState(StreamRestart);
}

// ---------------------------------------------------------------------------------------------------------
// Device-request pass-through

NTSTATUS UsbAudioEngine::DeviceRequestGet(const void* request, ULONG requestLength, PVOID data, ULONG dataLength) {
  return DeviceRequest(kTransferIn, request, requestLength, data, dataLength);
}

NTSTATUS UsbAudioEngine::DeviceRequestSet(const void* request, ULONG requestLength, PVOID data, ULONG dataLength) {
  return DeviceRequest(kTransferOut, request, requestLength, data, dataLength);
}

NTSTATUS UsbAudioEngine::DeviceRequest(ULONG transferFlags, const void* request, ULONG requestLength, PVOID data,
                                       ULONG dataLength) {
  if (request == nullptr || data == nullptr || requestLength < kRequestRecordBytes) return STATUS_INVALID_PARAMETER;
  const BYTE* record = static_cast<const BYTE*>(request);
  ULONG marker;
  ClassRequest classRequest;
  memcpy(&marker, record + kPropertyHeaderBytes, sizeof marker);
  memcpy(&classRequest, record + kPropertyHeaderBytes + sizeof marker, sizeof classRequest);
  if (marker != kRequestMarker) return STATUS_UNSUCCESSFUL;
  // The device would read or write past the caller's buffer: refuse before anything reaches the bus.
  if (classRequest.length > kMaxControlLength) return STATUS_INVALID_PARAMETER;
  if (classRequest.length > dataLength) return STATUS_INVALID_BUFFER_SIZE;
  if (ControlIsSilent()) return STATUS_IO_TIMEOUT;
  return NoteControlAnswer(transport.UsbClassRequest(transferFlags, &classRequest, data));
}
