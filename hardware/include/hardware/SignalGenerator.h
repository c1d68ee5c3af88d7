// The capture side's test signals.
//
// Ramp: the k-th captured frame, channel c of n channels, carries the counter i = k x n + c in its top r
// bits (r = the converter's resolution), so every sample of a run is distinct and a test can tell from any
// sample where in the stream it sits. The counter wraps after 2^r samples.
// Sine: amplitude x full scale x sin(2 pi f k / rate) on every channel, rounded to r bits.
#pragma once

#include <cstdint>

namespace hw {

class SignalGenerator {
 public:
  enum class Kind : uint8_t { Silence, Ramp, Sine };

  void SetSilence() { kind_ = Kind::Silence; }
  void SetRamp() { kind_ = Kind::Ramp; }
  // `amplitude` is a fraction of full scale, 0 to 1.
  void SetSine(double frequency, double amplitude);
  Kind GetKind() const { return kind_; }

  // Back to frame 0 (a stream starts).
  void Restart() { frame_ = 0; }

  // Writes `frames` interleaved frames of `channels` channels and moves on by that many frames.
  void Generate(uint32_t rate, uint32_t channels, uint8_t bitResolution, uint32_t frames, int32_t* out);

  static int32_t RampSample(uint64_t frame, uint32_t channel, uint32_t channels, uint8_t bitResolution);

 private:
  Kind kind_ = Kind::Silence;
  double frequency_ = 1000.0;
  double amplitude_ = 0.5;
  uint64_t frame_ = 0;
};

}  // namespace hw
