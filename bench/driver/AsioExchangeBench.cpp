// The time from the hardware's half boundary to the ASIO buffer exchange's event being set: one 64-frame
// capture batch at 48 kHz that completes a half (its input converted into the host's buffers, the entered
// half's output written into the render ring, the event set), through the buffer ring, the stream hub and
// the exchange, beside a bare set of the same event ("x_bare_set"). The model is the product's, opened
// without a bus (its engine never streams: the benchmark hands the ring its capture).
#include <AsioBufferExchange.h>
#include <DeviceContext.h>
#include <HardwareModel.h>
#include <StreamHub.h>

#include <benchmark/benchmark.h>
#include <km/Verifier.h>
#include <sim/HandleTable.h>
#include <sim/Object.h>

#include <cstring>
#include <memory>
#include <vector>

#include "DeviceFixture.h"
#include "InterleavedRatio.h"
#include "ScriptedModel.h"

namespace {

constexpr ULONG kFrames = 64;

// A started device with only what the exchange reads: its state, model and hub.
class Device {
 public:
  Device() {
    context_ = bare_.context();
    model_ = ScriptedModel::Create(context_);
    context_->model = model_;
    hub_ = std::make_unique<StreamHub>(&model_->ModelGetEngine()->ring);
    context_->hub = hub_.get();
    model_->ModelOpen();
    AudioConfiguration configuration;
    hub_->GetConfiguration(&configuration);
    ULONG sequence = configuration.sequence;
    ring().RingSelectRate(&sequence, 1);
  }
  ~Device() {
    // The engine takes the rate selection to passive level in a work item.
    kernel::Drain();
    hub_.reset();
    TarvixModel::Destroy(model_);
  }
  DeviceContext* context() { return context_; }
  AudioBufferRing& ring() { return model_->ModelGetEngine()->ring; }

 private:
  BareDevice bare_;
  DeviceContext* context_;
  HardwareModel* model_;
  std::unique_ptr<StreamHub> hub_;
};

PKEVENT NewEvent(HANDLE* handle) {
  void* body = sim::CreateObject(&sim::EventObjectType, sizeof(KEVENT), nullptr);
  sim::InitializeEvent(static_cast<sim::DispatcherHeader*>(body), sim::DispatcherType::SynchronizationEvent, false);
  *handle = sim::InsertHandle(body);
  return static_cast<PKEVENT>(body);
}

void HalfBoundaryToEvent(benchmark::State& state) {
  Device device;
  AsioBufferExchange exchange(device.context(), &device.context()->deviceNotify);
  std::vector<INT32> buffers(2 * 2 * 2 * kFrames, 1);
  BufferSetRecord64 inputs = {}, outputs = {};
  for (ULONG i = 0; i < 4; ++i) {
    inputs.buffers[i] = reinterpret_cast<uintptr_t>(&buffers[i * kFrames]);
    outputs.buffers[i] = reinterpret_cast<uintptr_t>(&buffers[(4 + i) * kFrames]);
  }
  inputs.bytesPerHalf = outputs.bytesPerHalf = kFrames * 4;
  FILE_OBJECT file = {};
  exchange.Claim(&file);
  HANDLE handles[2];
  PKEVENT events[2] = {NewEvent(&handles[0]), NewEvent(&handles[1])};
  if (exchange.MapInputBuffers(inputs, UserMode) != STATUS_SUCCESS ||
      exchange.MapOutputBuffers(outputs, UserMode) != STATUS_SUCCESS || exchange.SetBufferSize(kFrames) != 0) {
    state.SkipWithError("exchange setup failed");
    return;
  }
  exchange.SetEvents(handles[0], handles[1]);
  exchange.Start();
  exchange.HalfDone(0);
  std::vector<INT32> captured(2 * kFrames, 0x10000);
  const void* planes[1] = {captured.data()};
  auto capture = [&] {
    KIRQL old = KeRaiseIrqlToDpcLevel();
    device.ring().RingCaptureData(planes, kFrames, 0, kFrames, 0);
    KeLowerIrql(old);
  };
  // The start delay: 15 ms of frames before the ring hands any to the hub.
  for (int i = 0; i < 12; ++i) capture();

  // Each batch ends a half: the host reports the half just left, as its buffer switch would.
  // Both in this thread's CPU time, batch and bare set alternating: what the machine's other work takes does
  // not count, and a change of clock speed falls on both.
  benchsupport::CpuLaps laps;
  double ours = 0, reference = 0;
  ULONG entered = 0;
  for (auto _ : state) {
    laps.Start();
    capture();
    state.SetIterationTime(laps.Lap(ours));
    exchange.HalfDone(entered ^ 1);
    entered ^= 1;

    laps.Start();
    KIRQL old = KeRaiseIrqlToDpcLevel();
    KeSetEvent(events[entered], IO_SOUND_INCREMENT, FALSE);
    KeLowerIrql(old);
    laps.Lap(reference);
  }
  if (exchange.TakeStatus() != 0) state.SkipWithError("a half was missed");
  state.counters["x_bare_set"] = benchsupport::Ratio(ours, reference);

  exchange.Teardown();
  for (ULONG half = 0; half < 2; ++half) {
    sim::CloseHandle(handles[half]);
    sim::DereferenceObject(events[half]);
  }
}

BENCHMARK(HalfBoundaryToEvent)->UseManualTime();

}  // namespace
