// One 1 ms capture batch at 96 kHz (96 stereo frames of 4 bytes) delivered through the buffer ring and the
// stream hub into 1, 2 and 4 ASIO-style clients (one 4-byte buffer per channel, output written into the
// render ring every period), beside memcpy of the bytes the clients receive ("x_memcpy") and beside memcpy of
// every byte the path writes ("x_memcpy_moved": the played part of the render ring refilled, each client's
// input converted, each client's output mixed into the ring, one period per 128 frames), with the pool
// allocations per batch ("allocations", none expected). The engine, the ring and the hub are the driver's
// own, on the tests' audio path rig: the product's model on a bare device, its engine never opened (the
// benchmark hands the ring its capture), the product's rates with 96 kHz selected.
// Both sides of each ratio are the thread's CPU time, not the wall clock: the machine running it is shared,
// and a batch or a copy that loses its processor halfway would otherwise count the other program's time.
// The batches and both copies run in alternating blocks, so a change of clock speed falls on all alike; the
// reported time is one block of batches.
// Each count of clients runs with the kernel's spin-lock checks on ("checks:1", as every test runs) and off
// ("checks:0", the locks as the platform itself runs them).
#include <benchmark/benchmark.h>
#include <km/Verifier.h>

#include <cstring>
#include <memory>
#include <vector>

#include "AudioPathRig.h"
#include "InterleavedRatio.h"

namespace {

constexpr ULONG kBatchFrames = 96;
constexpr ULONG kPeriod = 128;

// Flips between two halves at every period, as an ASIO buffer exchange does.
class Exchange : public StreamClientOwner {
 public:
  explicit Exchange(BufferedStreamClient* c) : client(c) {
    for (int half = 0; half < 2; ++half) {
      for (int channel = 0; channel < 2; ++channel) {
        inputs[half][channel].assign(kPeriod, 0);
        outputs[half][channel].assign(kPeriod, 1);
        inputTable[half][channel] = inputs[half][channel].data();
        outputTable[half][channel] = outputs[half][channel].data();
      }
    }
  }
  VOID OnPeriodComplete(StreamClient*) override {
    half = 1 - half;
    ClientSetPeriod(client, outputTable[half], inputTable[half], 0);
  }
  VOID OnConfigurationChanged(StreamClient*, ULONG) override {}
  VOID OnStatusFlags(StreamClient*, ULONG) override {}

  BufferedStreamClient* client;
  int half = 0;
  std::vector<INT32> inputs[2][2], outputs[2][2];
  void* inputTable[2][2];
  const void* outputTable[2][2];
};

void HubDeliver(benchmark::State& state) {
  int clients = static_cast<int>(state.range(0));
  const bool checks = state.range(1) != 0;
  audiopath::AudioPathRig rig;
  if (rig.ConfigureProductAt(audiopath::AudioPathRig::kRate96) != 96000) {
    state.SkipWithError("ring configuration failed");
    return;
  }
  AudioConfiguration configuration = audiopath::ProductConfiguration(0);
  AudioBufferRing& ring = rig.ring;
  StreamHub& hub = rig.hub;
  std::vector<std::unique_ptr<Exchange>> owners;
  for (int i = 0; i < clients; ++i) {
    BufferedStreamClient* client = hub.HubCreateAsioClient(nullptr);
    owners.push_back(std::make_unique<Exchange>(client));
    client->owner = owners.back().get();
    ClientConfigure(client, configuration, kPeriod, 4, 0, 0);
    owners.back()->OnPeriodComplete(client);
    hub.HubSetClientActive(client, TRUE);
  }
  std::vector<INT32> captured(2 * kBatchFrames, 0x10000);
  const void* planes[1] = {captured.data()};

  constexpr size_t kBatchBytes = kBatchFrames * 8;
  const size_t received = static_cast<size_t>(clients) * kBatchBytes;
  const size_t moved = kBatchBytes + 2 * received;
  benchsupport::MemcpyReference receivedCopy(received);
  benchsupport::MemcpyReference movedCopy(moved);
  const int passes = benchsupport::PassesPerBlock(moved);
  benchsupport::CpuLaps laps;
  double ours = 0, receivedTime = 0, movedTime = 0;

  kernel::SetSpinLockChecks(checks);
  KIRQL old = KeRaiseIrqlToDpcLevel();
  const ULONGLONG allocationsBefore = kernel::PoolAllocationCount();
  for (auto _ : state) {
    laps.Start();
    for (int i = 0; i < passes; ++i) benchmark::DoNotOptimize(ring.RingCaptureData(planes, kBatchFrames, 0, kBatchFrames, 0));
    state.SetIterationTime(laps.Lap(ours));
    for (int i = 0; i < passes; ++i) receivedCopy.Pass();
    laps.Lap(receivedTime);
    for (int i = 0; i < passes; ++i) movedCopy.Pass();
    laps.Lap(movedTime);
  }
  const ULONGLONG allocations = kernel::PoolAllocationCount() - allocationsBefore;
  KeLowerIrql(old);
  kernel::SetSpinLockChecks(true);

  const double batches = static_cast<double>(state.iterations()) * passes;
  state.counters["x_memcpy"] = benchsupport::Ratio(ours, receivedTime);
  state.counters["x_memcpy_moved"] = benchsupport::Ratio(ours, movedTime);
  state.counters["allocations"] = static_cast<double>(allocations) / batches;
  for (auto& owner : owners) {
    hub.HubRemoveAsioClient(owner->client);
  }
}

BENCHMARK(HubDeliver)->ArgsProduct({{1, 2, 4}, {1, 0}})->ArgNames({"clients", "checks"})->UseManualTime();

}  // namespace
