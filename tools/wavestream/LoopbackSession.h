// One pass of audio through the system as the operating system's audio engine moves it: a render pin and a
// capture pin of the product's wave filters, opened and run through the audio stack client; the frames to
// play go out in buffers while the capture buffers come back, until every frame played has had time to
// come round the interface's loopback. And the comparison that tells whether it came back sample-exact,
// made as the frames pass, so a file of any length is played and checked in the same memory.
//
// Samples are interleaved stereo, left-aligned in 32 bits; the pins carry them as 16-bit samples or in
// 32-bit containers with 24 valid bits.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace wavestream {

struct SessionOptions {
  uint32_t rate = 48000;
  uint16_t bits = 16;         // the pins' container: 16 or 32
  uint32_t bufferFrames = 0;  // per stream buffer; 0: 10 ms
  uint32_t buffersQueued = 4;  // per direction, always in flight
  uint32_t tailMs = 200;      // silence played after the signal, so its end comes round too
  bool manualClock = true;    // step the machine's clock (deterministic); else run in real time
};

struct SessionResult {
  bool ok = false;
  std::string error;
  std::vector<int32_t> captured;  // RunLoopback: what the capture pin returned, from its first frame on
  uint64_t playedFrames = 0;      // frames the source gave, without the silence after them
  uint64_t capturedFrames = 0;
  uint64_t renderBuffers = 0;     // completed without error
  uint64_t captureBuffers = 0;
  uint64_t failedBuffers = 0;     // completed with an error before the stop
};

// What to play, a piece at a time: up to `frames` interleaved stereo frames into `samples`, the count
// given; 0 at the end.
using PlaySource = std::function<size_t(int32_t* samples, size_t frames)>;
// What the capture pin returned, a piece at a time, in order.
using CaptureSink = std::function<void(const int32_t* samples, size_t frames)>;

// The render and capture filters are the first of their categories. The machine must be running. Plays
// the source to its end and the tail's silence after it, and hands the sink every captured frame until
// as many came back as were played: neither side is held whole.
SessionResult StreamLoopback(const PlaySource& play, const CaptureSink& capture, const SessionOptions& options);
// The same with the signal held, keeping the whole capture in `captured`.
SessionResult RunLoopback(const std::vector<int32_t>& play, const SessionOptions& options);

struct Integrity {
  bool silent = false;     // nothing was played but silence: there is nothing to find in the capture
  bool aligned = false;    // the start of what was played was found in what was captured
  uint64_t delayFrames = 0;  // loopback delay: capture frame delay + k is played frame k
  uint64_t compared = 0;   // frames compared
  uint64_t mismatches = 0;  // frames that differ
  uint64_t firstMismatch = 0;
};

// The loopback compared as it runs, holding neither the played signal nor its capture: looks for the first
// `window` played frames from the first that is not silent (fewer when the signal ends sooner) in the
// capture, at a delay of at most `maxDelay` frames, and compares every played frame that comes round with
// what was captured at that delay. Played frames must be given before their capture (the render leads).
// What it holds is bounded by `maxDelay`: the played frames not yet come round, and before the start is
// found the capture's frames that are not silent.
//
// `output`, when given, receives the capture from the frame where the played signal came round (from the
// first frame when it did not), as many frames as were played.
class LoopbackCheck {
 public:
  using Output = std::function<void(const int32_t* samples, size_t frames)>;
  explicit LoopbackCheck(uint64_t maxDelay, uint32_t window = 64, Output output = nullptr);

  void Played(const int32_t* samples, size_t frames);
  // No frame is played after these.
  void PlayedAll() { playedAll_ = true; }
  void Captured(const int32_t* samples, size_t frames);
  // After the last frame: hands `output` what is still held.
  Integrity Finish();

 private:
  static constexpr uint64_t kNone = UINT64_MAX;
  struct HeldFrame {
    uint64_t index;
    int32_t left, right;
  };

  void CapturedFrame(const int32_t* frame);
  bool WindowMatches(uint64_t window) const;
  void Decide(bool aligned, uint64_t window);
  void Emit(const int32_t* frame);

  const uint64_t maxDelay_;
  const uint32_t window_;
  const Output output_;
  uint64_t played_ = 0;
  uint64_t start_ = kNone;  // the first played frame that is not silent
  bool playedAll_ = false;
  bool keepPlayed_ = true;
  std::deque<int32_t> kept_;  // played frames not yet compared, from the start on
  uint64_t captured_ = 0;
  std::vector<int32_t> recent_;  // the last `window_` captured frames, a ring
  // Until the start is found: the capture's frames that are not silent (the others are zero).
  std::vector<HeldFrame> held_;
  bool decided_ = false;
  Integrity integrity_;
  uint64_t outputFrom_ = 0;  // the capture frame that is the output's first
};

// The whole of both compared with a LoopbackCheck that may look as far as the capture reaches.
Integrity CompareLoopback(const std::vector<int32_t>& played, const std::vector<int32_t>& captured,
                          uint32_t window = 64);

// A stereo test signal at `rate`, quantized to `bits` (16 or 24 valid bits): a tone on each channel with a
// pseudo-random dither, so no two windows look alike.
std::vector<int32_t> TestSignal(uint32_t rate, uint32_t frames, uint16_t bits);

}  // namespace wavestream
