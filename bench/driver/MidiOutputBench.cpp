// Queueing one buffer of 2,048 note-ons due at one time on a USB-MIDI output port that already holds a
// backlog of 2,048 messages due later, beside the same buffer on a port that holds nothing ("x_empty_port").
// A buffer's messages share their due time, so a port's queue is searched once per buffer: the backlog adds
// one walk, not one per message (which made this buffer cost about the backlog's length times more). Both in
// this thread's CPU time, alternating; each buffer's messages then leave as packets, untimed.
#include <MidiClient.h>
#include <MidiListener.h>
#include <UsbMidiEndpoint.h>

#include <benchmark/benchmark.h>

#include <map>
#include <vector>

#include "InterleavedRatio.h"

namespace {

constexpr ULONG kSequence = 1;
constexpr ULONG kMessages = 2048;
constexpr LONGLONG kBacklogDue = 36'000'000'000;  // an hour on, in 100 ns units

// Stands in for the MIDI hub: it keeps its clients' parse states.
class Listener final : public MidiListener {
 public:
  VOID OnConfigurationChanged(const MidiConfiguration*) override {}
  LONG OnInput(ULONG, ULONGLONG, ULONG, const UCHAR*) override { return 0; }
  bool IsActive() override { return true; }
  VOID OnOutputBufferDone(MidiOutputClient*, const UCHAR*) override {}
  MidiOutputParseState* GetOutputParseState(MidiOutputClient* client) override { return &parse_[client]; }

 private:
  std::map<MidiOutputClient*, MidiOutputParseState> parse_;
};

std::vector<UCHAR> NoteOns(ULONG count) {
  std::vector<UCHAR> bytes;
  for (ULONG i = 0; i < count; ++i) bytes.insert(bytes.end(), {0x90, static_cast<UCHAR>(i % 128), 0x40});
  return bytes;
}

// Takes every packet of `port` due by the buffer's time, leaving the backlog.
void SendDue(UsbMidiEndpoint& endpoint, ULONG port) {
  KIRQL old = KeRaiseIrqlToDpcLevel();
  for (;;) {
    UCHAR packet[4];
    LONGLONG wait;
    if (endpoint.BuildPackets(port, 0, packet, &wait) < 0 || packet[0] == 0xFF) break;
  }
  KeLowerIrql(old);
}

void BufferAheadOfABacklog(benchmark::State& state) {
  UsbMidiEndpoint endpoint;
  Listener listener;
  MidiConfiguration configuration{};
  configuration.sequence = kSequence;
  configuration.outputCount = 2;
  if (endpoint.Attach(nullptr, 2) != STATUS_SUCCESS) {
    state.SkipWithError("no endpoint");
    return;
  }
  endpoint.SetListener(&listener);
  endpoint.ApplyConfiguration(&configuration);
  MidiOutputClient backlogClient{}, client{};
  const std::vector<UCHAR> notes = NoteOns(kMessages);
  const ULONG bytes = static_cast<ULONG>(notes.size());
  endpoint.SubmitOutput(kSequence, 0, kBacklogDue, notes.data(), bytes, &backlogClient);

  benchsupport::CpuLaps laps;
  double ours = 0, reference = 0;
  for (auto _ : state) {
    laps.Start();
    endpoint.SubmitOutput(kSequence, 0, 0, notes.data(), bytes, &client);
    state.SetIterationTime(laps.Lap(ours));
    laps.Start();
    endpoint.SubmitOutput(kSequence, 1, 0, notes.data(), bytes, &client);
    laps.Lap(reference);
    SendDue(endpoint, 0);
    SendDue(endpoint, 1);
  }
  state.counters["x_empty_port"] = benchsupport::Ratio(ours, reference);
}

BENCHMARK(BufferAheadOfABacklog)->UseManualTime();

}  // namespace
