/*
 * Produces test signals as interleaved int32 frames, left-justified to a bit resolution: silence,
 * a ramp that counts samples, or a sine. The sine's phase follows the running frame counter
 * frame_, so successive Generate calls continue one waveform.
 */
#include <hardware/SignalGenerator.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include <hardware/SampleWire.h>

namespace hw {

namespace {
// A resolution of zero or above 32 means full 32-bit samples.
uint8_t EffectiveBits(uint8_t bits) { return bits == 0 || bits > 32 ? 32 : bits; }
}  // namespace

void SignalGenerator::SetSine(double frequency, double amplitude) {
  kind_ = Kind::Sine;
  frequency_ = frequency;
  amplitude_ = std::clamp(amplitude, 0.0, 1.0);
}

int32_t SignalGenerator::RampSample(uint64_t frame, uint32_t channel, uint32_t channels, uint8_t bitResolution) {
  const uint8_t bits = EffectiveBits(bitResolution);
  // The counter runs over interleaved samples, not frames, and is shifted into the top bits. At 16
  // bits, frame 3, channel 1 of 2 is counter 7, giving 7 << 16 = 458752. The 32-bit truncation
  // makes the ramp wrap every 2^bits samples.
  const uint64_t counter = frame * channels + channel;
  return static_cast<int32_t>(static_cast<uint32_t>(counter << (32 - bits)));
}

void SignalGenerator::Generate(uint32_t rate, uint32_t channels, uint8_t bitResolution, uint32_t frames,
                               int32_t* out) {
  const uint8_t bits = EffectiveBits(bitResolution);
  for (uint32_t f = 0; f < frames; ++f, ++frame_) {
    int32_t sine = 0;
    // A zero rate leaves the sine at zero.
    if (kind_ == Kind::Sine && rate != 0) {
      // The phase comes from the absolute frame number, not a running sum, so it does not depend
      // on how frames were split between calls.
      const double phase = 2.0 * std::numbers::pi * frequency_ * static_cast<double>(frame_) / rate;
      // Full scale of a left-justified value; one step short so +1.0 cannot overflow.
      const double scale = 2147483647.0 - std::ldexp(1.0, 32 - bits);
      sine = Quantize(static_cast<int32_t>(std::lround(amplitude_ * scale * std::sin(phase))), bits);
    }
    // Every channel of a frame gets the same sine value; only the ramp differs per channel.
    for (uint32_t c = 0; c < channels; ++c) {
      switch (kind_) {
        case Kind::Silence: out[f * channels + c] = 0; break;
        case Kind::Ramp: out[f * channels + c] = RampSample(frame_, c, channels, bits); break;
        case Kind::Sine: out[f * channels + c] = sine; break;
      }
    }
  }
}

}  // namespace hw
