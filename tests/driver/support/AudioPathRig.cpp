/*
 * Builds the product configuration and the recorders of the audio path rig, and runs ring calls at
 * DISPATCH_LEVEL as the stream's own callers would.
 */
#include "AudioPathRig.h"

#include <HardwareModelTable.h>
#include <km/Verifier.h>

#include <cstring>

namespace audiopath {

AudioConfiguration ProductConfiguration(ULONG sequence) {
  AudioConfiguration c = {};
  c.sequence = sequence;
  c.inputChannels = 2;
  c.inputSampleBytes = 4;
  c.inputChannelsPerPlane = 2;
  c.outputChannels = 2;
  c.outputSampleBytes = 4;
  c.outputChannelsPerPlane = 2;
  c.rateCount = product::kRateCount;
  c.rates = product::kRateColumns.rates;
  c.ratePacketFrames = product::kRateColumns.packetFrames;
  c.rateMinBufferFrames = product::kRateColumns.minBufferFrames;
  c.maxBufferFrames = 4096;
  c.defaultBufferFrames = 512;
  return c;
}

void FakeDevice::OnClientsActiveChanged(bool anyActive) {
  // The hub may call in from DISPATCH_LEVEL callers while the test reads, so each record and each
  // take holds the mutex.
  std::lock_guard<std::mutex> lock(mutex);
  activity.push_back(anyActive);
}

void FakeDevice::OnRateChanged(ULONG, ULONG rate) {
  std::lock_guard<std::mutex> lock(mutex);
  rates.push_back(rate);
}

std::vector<bool> FakeDevice::TakeActivity() {
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<bool> calls;
  calls.swap(activity);
  return calls;
}

VOID Owner::OnPeriodComplete(StreamClient* client) {
  ++periods;
  // The count rises before the reaction runs, so a reaction already sees this period counted.
  if (onPeriod) onPeriod(client);
}

VOID Owner::OnConfigurationChanged(StreamClient* client, ULONG sequence) {
  changes.push_back(sequence);
  if (onChange) onChange(client, sequence);
}

std::vector<INT32> Rendered(AudioBufferRing& ring, ULONG frame, ULONG frames) {
  BYTE* packet = nullptr;
  AtDispatch([&] { ring.RingFetchRender(1, frame, 0, &packet, 0, 0); });
  // Only the second fetch's packet is kept, and it is reset to null first, so when the ring gives
  // none the samples stay zero. For 48 frames that is 96 samples, or 384 bytes.
  AtDispatch([&] { ring.RingFetchRender(2, frames, 0, &(packet = nullptr), 1, frame); });
  std::vector<INT32> samples(2 * frames);
  if (packet != nullptr) memcpy(samples.data(), packet, samples.size() * 4);
  return samples;
}

ULONG AudioPathRig::ConfigureProductAt(ULONG rateIndex) {
  // A refused configuration answers 0 in place of a rate. Otherwise the ring's rate selection
  // answers, which the fixture expects to be 48000 for kRate48.
  if (Configure(ProductConfiguration(0)) != 0) return 0;
  ULONG sequence = 0;
  return ring.RingSelectRate(&sequence, rateIndex);
}

ULONG AudioPathRig::Capture(const void* const* planes, ULONG frames, ULONG played, ULONG flags) {
  ULONG result = 0;
  AtDispatch([&] { result = ring.RingCaptureData(planes, frames, flags, played, 0); });
  return result;
}

void AudioPathRig::PassStartDelay(const void* const* planes) {
  // 15 batches of 48 frames make the 720 frames.
  for (int i = 0; i < 15; ++i) {
    Capture(planes, 48, 48);
  }
}

void AudioPathRig::ModelDeleter::operator()(TarvixModel* model) const {
  // The engine's work items go before the model.
  kernel::Drain();
  TarvixModel::Destroy(model);
}

}  // namespace audiopath
