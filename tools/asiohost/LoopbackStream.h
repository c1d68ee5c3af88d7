// A host's streaming session through an initialised ASIO driver on an interface whose inputs hear its
// outputs (the emulated interface's loopback): buffers for every channel (or those a test names), a signal
// played on the outputs, and every input sample checked against what was played. Each input half is judged
// on its own: the round trip it came back with (found from the first frame that comes back, and searched
// near it for a half that does not match), and the session's round trip is the one most halves came back
// with. A disturbed switch (a half replayed or lost under a busy computer) then costs its own frames only,
// also when it was the first sound to come back. Each input's own round trip is kept beside it: with several
// units, an input whose unit runs off the others comes back whole but late or early, and an input that hears
// nothing has none at all; RoundTripFault names such inputs.
//
// ASIO's callbacks carry no context, so one session runs at a time in a process. The callbacks run on the
// driver's buffer-switch thread, and so does the host's reading of its inputs unless the host reads them
// after the callback returned (a thread of its own, woken by the callback, done before the next switch);
// Report and Captured are read after Stop.
#pragma once

#include <iasiodrv.h>
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim {
class MachineThread;
}

namespace asiohost {

// When a host reads its inputs in a buffer switch, and whether it calls outputReady: the buffer contract
// lets it read them at any time until the driver comes back to the half, and outputReady speaks of the
// outputs only.
enum class HostOrder {
  kInputsFirst,             // inputs, outputs, outputReady
  kInputsAfterOutputReady,  // outputs, outputReady, inputs
  kInputsAfterTheCallback,  // outputs, outputReady; the inputs once the callback returned
  kNoOutputReady,           // outputs, no outputReady (the driver's switch reports the half as it returns);
                            // the inputs once the callback returned
};

struct StreamSettings {
  int32_t bufferSize = 64;
  // Frames to play, interleaved by output channel; empty plays the test signal, which no frame of the
  // loopback can mistake for silence.
  std::vector<int32_t> playback;
  // Keep every captured frame (interleaved by input channel), for writing them out.
  bool keepInput = false;
  // The host's buffer switch number `delayedSwitch` (0: the first) takes this long (ms of the machine's
  // time) before it fills its half and reports it: a report that comes late, or halves missed.
  uint32_t switchDelayMs = 0;
  uint64_t delayedSwitch = 0;
  // The channels the host makes buffers for, inputs and outputs alike (input c hears output c); empty: all.
  std::vector<int32_t> channels;
  HostOrder order = HostOrder::kInputsFirst;
};

struct StreamReport {
  double sampleRate = 0;
  int32_t bufferSize = 0;
  int32_t inputs = 0;
  int32_t outputs = 0;
  // As the driver reports them for the buffers made, in frames.
  int32_t inputLatency = 0;
  int32_t outputLatency = 0;
  // Frames from an output frame handed to the driver to the input frame that carries it back: the round
  // trip most input halves came back with; -1 while nothing came back.
  int64_t measuredLatency = -1;
  // The same for each input that hears an output (input c hears output c), by that input's halves; -1
  // where nothing came back.
  std::vector<int64_t> channelLatency;
  // Whether output c played anything but silence (only such an input must come back); false for a
  // channel the host made no buffers for.
  std::vector<bool> channelPlayed;
  uint64_t bufferSwitches = 0;
  // Halves the driver's sample position shows were passed without a buffer switch.
  uint64_t missedSwitches = 0;
  // Times the driver told the host that a unit played a half its output did not reach in time (the
  // host's report came after the unit had entered the half, or never came).
  uint32_t missedHalfReports = 0;
  uint64_t samplesChecked = 0;
  // Samples that are not what was played one session round trip earlier (a half that came back with
  // another round trip counts every sample it was checked with).
  uint64_t errors = 0;
  // Those of the errors that are not silence: sound where silence or another sample belongs (an input half
  // that holds earlier audio, or audio a few frames off).
  uint64_t soundingErrors = 0;
  std::string firstError;
  // The input frame of the last error.
  uint64_t lastErrorFrame = 0;
  uint32_t resetRequests = 0;
};

// Empty when every input that hears a sounding output came back, all with one round trip; otherwise which
// input is silent or off, e.g. "input 2 came back after 661 frames, input 0 after 789".
std::string RoundTripFault(const StreamReport& report);

class LoopbackStream {
 public:
  // Uses the channels of `settings` (the loopback pairs input c with output c).
  LoopbackStream(IASIO* driver, StreamSettings settings);
  // Stops and gives the buffers back.
  ~LoopbackStream();
  LoopbackStream(const LoopbackStream&) = delete;
  LoopbackStream& operator=(const LoopbackStream&) = delete;

  // createBuffers and start: the first failure's code, with nothing left running.
  ASIOError Start();
  // stop and disposeBuffers.
  void Stop();

  StreamReport Report() const { return report_; }
  const std::vector<int32_t>& Captured() const { return captured_; }

  // The test signal: frame n of output channel c, 24 significant bits, never 0.
  static int32_t Signal(int32_t channel, uint64_t frame);
  // Signal for `frames` frames from `firstFrame` on, into `out`, several samples at a time.
  static void SignalRun(int32_t channel, uint64_t firstFrame, int32_t* out, uint64_t frames);

 private:
  static void BufferSwitch(int32_t index, ASIOBool directProcess);
  static ASIOTime* BufferSwitchTimeInfo(ASIOTime* time, int32_t index, ASIOBool directProcess);
  static void SampleRateChanged(ASIOSampleRate rate);
  static int32_t Message(int32_t selector, int32_t value, void* message, double* optional);

  void Process(int32_t index, const ASIOTime* time);
  // The host's reading of half `index`'s inputs, whose first frame is `firstFrame`.
  void ReadInputs(int32_t index, uint64_t firstFrame);
  // The host's thread that reads the inputs after the callback returned (HostOrder), while it runs.
  void RunReader();
  void EndReader();
  int32_t Played(int32_t channel, uint64_t frame) const;
  // Played for `frames` frames from `firstFrame` on, into `out`.
  void PlayedRun(int32_t channel, uint64_t firstFrame, int32_t* out, uint64_t frames) const;
  // One input half: its round trip, then its samples against what was played that much earlier.
  void CheckHalf(int32_t channel, uint64_t firstFrame, const int32_t* samples, uint64_t frames);
  // The ring's frames [frame, frame + frames) of `channel`, in at most two runs: false when it lacks any.
  bool Remembered(int32_t channel, uint64_t frame, uint64_t frames, const int32_t** run1, uint64_t* length1,
                  const int32_t** run2) const;
  // Mismatches of the half's samples from `from` on against the round trip `latency`, the first kept.
  struct HalfCheck {
    uint64_t checked = 0;
    uint64_t mismatches = 0;
    uint64_t soundingMismatches = 0;  // mismatches that are not silence
    uint64_t sounding = 0;            // samples checked that are not silence (those that match: played)
    uint64_t firstFrame = 0;          // of the first mismatch
    int32_t sample = 0, expected = 0;
  };
  HalfCheck CheckAt(int32_t channel, uint64_t firstFrame, const int32_t* samples, uint64_t from, uint64_t frames,
                    int64_t latency);
  // A round trip near `around` with which the whole half comes back, or -1.
  int64_t SearchRoundTrip(int32_t channel, uint64_t firstFrame, const int32_t* samples, uint64_t frames,
                          int64_t around);
  // The session's round trip from the halves' votes, and the errors against it (after Stop).
  void Judge();

  IASIO* const driver_;
  const StreamSettings settings_;
  ASIOCallbacks callbacks_;
  std::vector<ASIOBufferInfo> buffers_;
  bool created_ = false;
  bool started_ = false;
  bool judged_ = false;
  uint64_t lastPosition_ = 0;
  bool havePosition_ = false;
  // Per input and round trip: the halves that came back whole with it, their samples checked, and the first
  // and last frame checked.
  struct Vote {
    int64_t latency;
    uint64_t halves;
    uint64_t checked;
    uint64_t sounding;
    uint64_t firstFrame;
    int32_t firstSample;
    uint64_t lastFrame;
  };
  // Per input: the round trip most of its halves came back with so far (-1 before its first sound).
  struct InputJudgement {
    int64_t leader = -1;
    std::vector<Vote> votes;
  };
  std::vector<InputJudgement> judgements_;
  // A half that came back whole with no round trip near its input's, checked with `judgedAt`.
  struct BrokenHalf {
    int32_t channel;
    int64_t judgedAt;
    uint64_t lastFrame;
    HalfCheck check;
  };
  std::vector<BrokenHalf> broken_;
  // Per output channel: the first frame that is not silence; -1 when it plays only silence.
  std::vector<int64_t> firstSound_;
  std::vector<int32_t> captured_;
  std::vector<int32_t> expected_;  // CheckAt's played samples when history_ lacks them, kept between halves
  // What each heard output played lately, so that an input half is checked against the samples its output
  // was given instead of making them a second time: per output c < judgements_.size(), a ring of
  // historyFrames_ frames (a power of two, frame f at f % historyFrames_). It holds the frames from
  // playedFrames_ + bufferSize - historyFrames_ up to playedFrames_, the frames every finished switch played.
  std::vector<std::vector<int32_t>> history_;
  uint64_t historyFrames_ = 0;
  uint64_t playedFrames_ = 0;
  StreamReport report_;
  // The reader thread, woken with the half to read; `readDone_` is set once it read it.
  std::unique_ptr<sim::MachineThread> reader_;
  HANDLE readWake_ = nullptr;
  HANDLE readDone_ = nullptr;
  int32_t readIndex_ = 0;
  uint64_t readFirstFrame_ = 0;
  bool readPending_ = false;
  bool readerEnd_ = false;
};

}  // namespace asiohost
