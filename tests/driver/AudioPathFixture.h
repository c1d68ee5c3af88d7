// What the buffer ring and the stream hub talk to: the product's model with its real engine, on a device
// without a bus below it (the engine is never opened: it takes what it is told, queues its work items and
// starts nothing), and, recorded, the device's hub notifications and client owners; and the product's
// audio configuration.
#pragma once

#include <AudioBufferRing.h>
#include <HardwareModel.h>
#include <HubNotify.h>
#include <StreamHub.h>
#include <UsbAudioEngine.h>
#include <gtest/gtest.h>
#include <km/Verifier.h>

#include "DeviceFixture.h"

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace audiopath {

inline const ULONG kRates[] = {44100, 48000, 88200, 96000};
inline const ULONG kPacketFrames[] = {46, 50, 91, 99};
inline const ULONG kMinBufferFrames[] = {64, 64, 128, 128};

// Two inputs and two outputs of 4-byte samples in one stereo plane each way.
inline AudioConfiguration ProductConfiguration(ULONG sequence) {
  AudioConfiguration c = {};
  c.sequence = sequence;
  c.inputChannels = 2;
  c.inputSampleBytes = 4;
  c.inputChannelsPerPlane = 2;
  c.outputChannels = 2;
  c.outputSampleBytes = 4;
  c.outputChannelsPerPlane = 2;
  c.rateCount = 4;
  c.rates = kRates;
  c.ratePacketFrames = kPacketFrames;
  c.rateMinBufferFrames = kMinBufferFrames;
  c.maxBufferFrames = 4096;
  c.defaultBufferFrames = 512;
  return c;
}

class FakeDevice : public HubNotify {
 public:
  void OnClientsActiveChanged(bool anyActive) override {
    std::lock_guard<std::mutex> lock(mutex);
    activity.push_back(anyActive);
  }
  void OnRateChanged(ULONG sequence, ULONG rate) override {
    std::lock_guard<std::mutex> lock(mutex);
    rates.push_back(rate);
  }
  std::vector<bool> TakeActivity() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<bool> calls;
    calls.swap(activity);
    return calls;
  }

  std::mutex mutex;
  std::vector<bool> activity;
  std::vector<ULONG> rates;
};

// Records what the hub tells it; each reaction, when set, runs inside the call.
class Owner : public StreamClientOwner {
 public:
  VOID OnPeriodComplete(StreamClient* client) override {
    ++periods;
    if (onPeriod) onPeriod(client);
  }
  VOID OnConfigurationChanged(StreamClient* client, ULONG sequence) override {
    changes.push_back(sequence);
    if (onChange) onChange(client, sequence);
  }
  VOID OnStatusFlags(StreamClient* client, ULONG flags) override { status |= flags; }

  int periods = 0;
  std::vector<ULONG> changes;
  ULONG status = 0;
  std::function<void(StreamClient*)> onPeriod;
  std::function<void(StreamClient*, ULONG)> onChange;
};

// Runs `body` at DISPATCH_LEVEL on the calling thread, as the capture completion does.
template <typename Body>
void AtDispatch(Body body) {
  KIRQL old = KeRaiseIrqlToDpcLevel();
  body();
  KeLowerIrql(old);
}

// `frames` output frames of a stereo 4-byte render ring from `frame` on, as the render side fetches them.
inline std::vector<INT32> Rendered(AudioBufferRing& ring, ULONG frame, ULONG frames) {
  BYTE* packet = nullptr;
  AtDispatch([&] { ring.RingFetchRender(1, frame, 0, &packet, 0, 0); });
  AtDispatch([&] { ring.RingFetchRender(2, frames, 0, &(packet = nullptr), 1, frame); });
  std::vector<INT32> samples(2 * frames);
  if (packet != nullptr) memcpy(samples.data(), packet, samples.size() * 4);
  return samples;
}

// One engine, its ring configured with the product at 48 kHz (sequence 0), a hub with its device.
class AudioPath : public ::testing::Test {
 protected:
  static constexpr ULONG kRate48 = 1;  // rate index of 48000 Hz

  void SetUp() override {
    ASSERT_EQ(Configure(ProductConfiguration(0)), 0);
    ULONG sequence = 0;
    ASSERT_EQ(ring.RingSelectRate(&sequence, kRate48), 48000u);
    ring.captureStartDelay = 15;
    hub.SetNotify(&device);
  }

  LONG Configure(const AudioConfiguration& configuration) { return ring.RingConfigure(&configuration); }

  // A batch of `frames` captured frames with `played` output frames consumed, at DISPATCH_LEVEL.
  ULONG Capture(const void* const* planes, ULONG frames, ULONG played, ULONG flags = 0) {
    ULONG result = 0;
    AtDispatch([&] { result = ring.RingCaptureData(planes, frames, flags, played, 0); });
    return result;
  }

  // Runs the stream until the capture start delay has passed (720 frames at 48 kHz).
  void PassStartDelay(const void* const* planes) {
    for (int i = 0; i < 15; ++i) {
      Capture(planes, 48, 48);
    }
  }

  struct ModelDeleter {
    void operator()(TarvixModel* model) const {
      // The engine's work items go before the model.
      kernel::Drain();
      TarvixModel::Destroy(model);
    }
  };

  BareDevice bare;
  std::unique_ptr<TarvixModel, ModelDeleter> model{TarvixModel::Create(bare.context(), 3)};  // PeakDelay 3 ms
  UsbAudioEngine& engine = *model->ModelGetEngine();
  AudioBufferRing& ring = engine.ring;
  FakeDevice device;
  StreamHub hub{&engine.ring};
};

}  // namespace audiopath
