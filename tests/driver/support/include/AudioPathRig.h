// The audio path without a bus and without a test framework, for tests and benchmarks alike: the product's
// model with its real engine on a bare device (the engine is never opened: it takes what it is told,
// queues its work items and starts nothing), its buffer ring and a stream hub, and, recorded, the device's
// hub notifications and client owners; and the product's audio configuration.
//
// Threads: the rig is built and torn down on one thread; the recorders may be called from the hub's
// DISPATCH_LEVEL callers at the same time as the test reads them.
#pragma once

#include <AudioBufferRing.h>
#include <HardwareModel.h>
#include <HubNotify.h>
#include <StreamHub.h>
#include <UsbAudioEngine.h>

#include "DeviceFixture.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace audiopath {

// Two inputs and two outputs of 4-byte samples in one stereo plane each way, at the product's rates.
AudioConfiguration ProductConfiguration(ULONG sequence);

class FakeDevice : public HubNotify {
 public:
  void OnClientsActiveChanged(bool anyActive) override;
  void OnRateChanged(ULONG sequence, ULONG rate) override;
  std::vector<bool> TakeActivity();

  std::mutex mutex;
  std::vector<bool> activity;
  std::vector<ULONG> rates;
};

// Records what the hub tells it; each reaction, when set, runs inside the call.
class Owner : public StreamClientOwner {
 public:
  VOID OnPeriodComplete(StreamClient* client) override;
  VOID OnConfigurationChanged(StreamClient* client, ULONG sequence) override;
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
std::vector<INT32> Rendered(AudioBufferRing& ring, ULONG frame, ULONG frames);

// One engine with its ring, and a hub on the ring (`device` records what it reports once set as its
// notify). Nothing is configured yet.
class AudioPathRig {
 public:
  // Rate indices of the product's configuration.
  static constexpr ULONG kRate48 = 1;
  static constexpr ULONG kRate96 = 3;

  // The ring configured with `configuration`: the ring's answer (0 when it took it).
  LONG Configure(const AudioConfiguration& configuration) { return ring.RingConfigure(&configuration); }
  // The ring configured with the product (sequence 0) at one of its rates: the rate in effect.
  ULONG ConfigureProductAt(ULONG rateIndex);
  // A batch of `frames` captured frames with `played` output frames consumed, at DISPATCH_LEVEL.
  ULONG Capture(const void* const* planes, ULONG frames, ULONG played, ULONG flags = 0);
  // Runs the stream until the capture start delay has passed (720 frames at 48 kHz).
  void PassStartDelay(const void* const* planes);

  struct ModelDeleter {
    void operator()(TarvixModel* model) const;
  };

  BareDevice bare;
  std::unique_ptr<TarvixModel, ModelDeleter> model{TarvixModel::Create(bare.context(), 3)};  // PeakDelay 3 ms
  UsbAudioEngine& engine = *model->ModelGetEngine();
  AudioBufferRing& ring = engine.ring;
  FakeDevice device;
  StreamHub hub{&engine.ring};
};

}  // namespace audiopath
