// One pass of audio through the system as the operating system's audio engine moves it: a render pin and a
// capture pin of the product's wave filters, opened and run through the audio stack client; the frames to
// play go out in buffers while the capture buffers come back, until every frame played has had time to
// come round the interface's loopback. And the comparison that tells whether it came back sample-exact.
//
// Samples are interleaved stereo, left-aligned in 32 bits; the pins carry them as 16-bit samples or in
// 32-bit containers with 24 valid bits.
#pragma once

#include <cstdint>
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
  std::vector<int32_t> captured;  // what the capture pin returned, from its first frame on
  uint64_t renderBuffers = 0;     // completed without error
  uint64_t captureBuffers = 0;
  uint64_t failedBuffers = 0;     // completed with an error before the stop
};

// The render and capture filters are the first of their categories. The machine must be running.
SessionResult RunLoopback(const std::vector<int32_t>& play, const SessionOptions& options);

struct Integrity {
  bool silent = false;     // nothing was played but silence: there is nothing to find in the capture
  bool aligned = false;    // the start of what was played was found in what was captured
  uint64_t delayFrames = 0;  // loopback delay: capture frame delay + k is played frame k
  uint64_t compared = 0;   // frames compared
  uint64_t mismatches = 0;  // frames that differ
  uint64_t firstMismatch = 0;
};

// Looks for the first `window` played frames from the first that is not silent (fewer when the signal ends
// sooner) in the capture and compares every played frame that came round with what was captured at that
// delay. A silent signal cannot be found: `silent` says so.
Integrity CompareLoopback(const std::vector<int32_t>& played, const std::vector<int32_t>& captured,
                          uint32_t window = 64);

// A stereo test signal at `rate`, quantized to `bits` (16 or 24 valid bits): a tone on each channel with a
// pseudo-random dither, so no two windows look alike.
std::vector<int32_t> TestSignal(uint32_t rate, uint32_t frames, uint16_t bits);

}  // namespace wavestream
