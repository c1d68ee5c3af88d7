/*
 * Keeps one EngineStandInState per engine address in a map guarded by one mutex. UsbAudioEngine's
 * methods record their calls there and answer from its scripted fields. The constructor resets the
 * entry and the destructor erases it; tests reach the same entry through StandInOf and drain the
 * hub's reports with TakeClientsActive.
 */
#include "EngineStandIn.h"

#include <map>
#include <mutex>

namespace {

std::mutex mutex;
std::map<const UsbAudioEngine*, EngineStandInState> states;

// Inserts default state for an unknown engine. A std::map reference stays valid while other
// entries are added or erased, so the caller can keep it after the lock is released.
EngineStandInState& State(const UsbAudioEngine* engine) {
  std::lock_guard lock(mutex);
  return states[engine];
}

}  // namespace

EngineStandInState& StandInOf(UsbAudioEngine* engine) { return State(engine); }

std::vector<ULONG> TakeClientsActive(UsbAudioEngine* engine) {
  std::lock_guard lock(mutex);
  std::vector<ULONG> reports;
  // Swapping under the lock hands over the reports so far and leaves an empty list for the ones
  // that follow.
  reports.swap(states[engine].clientsActive);
  return reports;
}

// The stand-in never opens its transport, so it needs no device below it.
UsbAudioEngine::UsbAudioEngine(HardwareModel* owner, ULONG captureDelay)
    : opened(0), ring(this), model(owner), transport(nullptr, nullptr, static_cast<LONG>(captureDelay)) {
  State(this) = EngineStandInState{};
  configuration = AudioConfiguration{};
  // With 0xFFFFFFFF as the sequence, a SetSampleRate before the first SetAudioConfiguration fails
  // unless it passes that very value.
  configuration.sequence = 0xFFFFFFFF;
}

UsbAudioEngine::~UsbAudioEngine() {
  std::lock_guard lock(mutex);
  states.erase(this);
}

bool UsbAudioEngine::IsStreaming() { return State(this).streaming; }

VOID UsbAudioEngine::SetAudioConfiguration(const AudioConfiguration* applied) {
  State(this).configuredSequences.push_back(applied->sequence);
  configuration = *applied;
}

VOID UsbAudioEngine::SetClientsActive(ULONG active) {
  std::lock_guard lock(mutex);
  states[this].clientsActive.push_back(active);
}

ULONG UsbAudioEngine::GetRingSizeFactor() { return 400; }

NTSTATUS UsbAudioEngine::SetMidiConfiguration(const MidiConfiguration* midi) {
  State(this).midi = *midi;
  return STATUS_SUCCESS;
}

bool UsbAudioEngine::IsMidiRunning() { return State(this).midiRunning; }

VOID UsbAudioEngine::RequestMidi() {
  std::lock_guard lock(mutex);
  ++states[this].midiRequests;
}

NTSTATUS UsbAudioEngine::SetSampleRate(ULONG sequence, ULONG rateIndex) {
  EngineStandInState& state = State(this);
  state.rateRequests.emplace_back(sequence, rateIndex);
  // Every request is recorded, even one refused for a stale sequence. A scripted failure, or an
  // index at or past rateCount, leaves the rate unchanged but still answers setRateStatus.
  if (sequence != configuration.sequence) return STATUS_UNSUCCESSFUL;
  // A rate the device took is the one it answers from then on, as the device's own clock would; user-mode
  // clients may read it on other threads meanwhile.
  if (NT_SUCCESS(state.setRateStatus) && rateIndex < configuration.rateCount) {
    std::lock_guard lock(mutex);
    state.rate = configuration.rates[rateIndex];
  }
  return state.setRateStatus;
}

ULONG UsbAudioEngine::GetPeakDelay() { return static_cast<ULONG>(transport.GetPeakDelay()); }

NTSTATUS UsbAudioEngine::DeviceRequestGet(PVOID, PVOID) {
  ++State(this).deviceRequests;
  return STATUS_NOT_SUPPORTED;
}
NTSTATUS UsbAudioEngine::DeviceRequestSet(PVOID, PVOID) {
  ++State(this).deviceRequests;
  return STATUS_NOT_SUPPORTED;
}

VOID UsbAudioEngine::GetFirmwareVersion(ULONG mode, ULONG* a, ULONG* b, ULONG* c, ULONG* d) {
  const USHORT bcd = State(this).bcdDevice;
  // With the default bcdDevice 0x0142 the nibbles are 0, 1, 4, 2. A nonzero mode gives 1, 4, 2,
  // mode zero gives 0, 14, 2, and d is always 0.
  const ULONG d1 = bcd >> 12, d2 = (bcd >> 8) & 0xF, d3 = (bcd >> 4) & 0xF, d4 = bcd & 0xF;
  *a = mode ? d1 * 10 + d2 : d1;
  *b = mode ? d3 : d2 * 10 + d3;
  *c = d4;
  *d = 0;
}

NTSTATUS UsbAudioEngine::Open() {
  // Once the engine is open, later calls succeed without consulting openStatus; a failed open
  // leaves it closed.
  if (opened) return STATUS_SUCCESS;
  NTSTATUS status = State(this).openStatus;
  opened = NT_SUCCESS(status) ? 1 : 0;
  return status;
}

VOID UsbAudioEngine::Close(ULONG reason) {
  State(this).closeReasons.push_back(reason);
  opened = 0;
}

ULONG UsbAudioEngine::GetSampleRate() {
  std::lock_guard lock(mutex);
  return states[this].rate;
}

NTSTATUS UsbAudioEngine::QueryClock(bool* valid, ULONG* rate) {
  EngineStandInState& state = State(this);
  *valid = state.clockValid;
  *rate = state.clockRate;
  return state.queryClockStatus;
}

