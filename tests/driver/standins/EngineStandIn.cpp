#include "EngineStandIn.h"

#include <cstddef>
#include <map>
#include <mutex>

namespace {

std::mutex mutex;
std::map<const UsbAudioEngine*, EngineStandInState> states;

EngineStandInState& State(const UsbAudioEngine* engine) {
  std::lock_guard lock(mutex);
  return states[engine];
}

UsbAudioEngine* EngineOfRing(AudioBufferRing* ring) {
  return reinterpret_cast<UsbAudioEngine*>(reinterpret_cast<char*>(ring) - offsetof(UsbAudioEngine, ring));
}

UsbAudioEngine* EngineOfEndpoint(UsbMidiEndpoint* endpoint) {
  return reinterpret_cast<UsbAudioEngine*>(reinterpret_cast<char*>(endpoint) -
                                           offsetof(UsbAudioEngine, midiEndpoint));
}

}  // namespace

EngineStandInState& StandInOf(UsbAudioEngine* engine) { return State(engine); }

UsbAudioEngine::UsbAudioEngine(HardwareModel* owner, ULONG captureDelay) : opened(0), model(owner) {
  State(this) = EngineStandInState{};
  configuration = AudioConfiguration{};
  configuration.sequence = 0xFFFFFFFF;
  ring.captureStartDelay = 0;
  transport = UsbTransport{};
  transport.peakDelay = static_cast<LONG>(captureDelay);
}

UsbAudioEngine::~UsbAudioEngine() {
  std::lock_guard lock(mutex);
  states.erase(this);
}

bool UsbAudioEngine::IsStreaming() { return State(this).streaming; }

NTSTATUS UsbAudioEngine::SetMidiConfiguration(const MidiConfiguration* midi) {
  State(this).midi = *midi;
  return STATUS_SUCCESS;
}

NTSTATUS UsbAudioEngine::SetSampleRate(ULONG sequence, ULONG rateIndex) {
  EngineStandInState& state = State(this);
  state.rateRequests.emplace_back(sequence, rateIndex);
  if (sequence != configuration.sequence) return STATUS_UNSUCCESSFUL;
  return state.setRateStatus;
}

ULONG UsbAudioEngine::GetPeakDelay() { return static_cast<ULONG>(transport.peakDelay); }

NTSTATUS UsbAudioEngine::DeviceRequestGet(PVOID, PVOID) { return STATUS_NOT_SUPPORTED; }
NTSTATUS UsbAudioEngine::DeviceRequestSet(PVOID, PVOID) { return STATUS_NOT_SUPPORTED; }

VOID UsbAudioEngine::GetFirmwareVersion(ULONG mode, ULONG* a, ULONG* b, ULONG* c, ULONG* d) {
  const USHORT bcd = State(this).bcdDevice;
  const ULONG d1 = bcd >> 12, d2 = (bcd >> 8) & 0xF, d3 = (bcd >> 4) & 0xF, d4 = bcd & 0xF;
  *a = mode ? d1 * 10 + d2 : d1;
  *b = mode ? d3 : d2 * 10 + d3;
  *c = d4;
  *d = 0;
}

NTSTATUS UsbAudioEngine::Open() {
  if (opened) return STATUS_SUCCESS;
  NTSTATUS status = State(this).openStatus;
  opened = NT_SUCCESS(status) ? 1 : 0;
  return status;
}

VOID UsbAudioEngine::Close(ULONG reason) {
  State(this).closeReasons.push_back(reason);
  opened = 0;
}

ULONG UsbAudioEngine::GetSampleRate() { return State(this).rate; }

NTSTATUS UsbAudioEngine::QueryClock(bool* valid, ULONG* rate) {
  EngineStandInState& state = State(this);
  *valid = state.clockValid;
  *rate = state.clockRate;
  return state.queryClockStatus;
}

LONG AudioBufferRing::RingConfigure(const AudioConfiguration* next) {
  UsbAudioEngine* engine = EngineOfRing(this);
  EngineStandInState& state = State(engine);
  if (state.streaming) return E_FAIL;
  if (state.ringAllocationFails && next->outputChannels != 0) return -3;
  state.configuredSequences.push_back(next->sequence);
  if (next->rateCount != 0) {
    if (state.rateIndex >= next->rateCount) state.rateIndex = next->rateCount - 1;
    state.rate = next->rates[state.rateIndex];
  }
  engine->configuration = *next;
  return 0;
}

ULONG AudioBufferRing::RingSelectRate(ULONG* sequence, ULONG index) {
  UsbAudioEngine* engine = EngineOfRing(this);
  EngineStandInState& state = State(engine);
  if (*sequence != engine->configuration.sequence) {
    *sequence = engine->configuration.sequence;
    return state.rate;
  }
  if (index < engine->configuration.rateCount && NT_SUCCESS(engine->SetSampleRate(*sequence, index))) {
    state.rateIndex = index;
    state.rate = engine->configuration.rates[index];
  }
  return state.rate;
}

ULONG AudioBufferRing::GetCurrentClockInfo(ULONG* sequence, ULONG* rateIndex) {
  UsbAudioEngine* engine = EngineOfRing(this);
  EngineStandInState& state = State(engine);
  *sequence = engine->configuration.sequence;
  *rateIndex = state.rateIndex;
  return state.rate;
}

NTSTATUS UsbMidiEndpoint::GetConfiguration(MidiConfiguration* midi) {
  *midi = State(EngineOfEndpoint(this)).midi;
  return STATUS_SUCCESS;
}
