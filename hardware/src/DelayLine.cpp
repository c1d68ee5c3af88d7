/*
 * Delays interleaved int32 frames through a ring addressed by absolute tick: Write stores a block
 * at its tick, and Read returns the frames written delay_ ticks earlier. The first maxBlock frames
 * are also kept past the ring's end, so a block of up to maxBlock frames can be copied in one
 * piece.
 */
#include <hardware/DelayLine.h>

#include <algorithm>

namespace hw {

void DelayLine::Reset(uint32_t channels, uint32_t delayFrames, uint32_t maxBlock) {
  channels_ = std::max<uint32_t>(channels, 1);
  delay_ = delayFrames;
  maxBlock_ = maxBlock;
  // Smallest power of two above delay plus block: delay 100 and maxBlock 64 need 165, giving 256
  // frames, mask 255 and (256 + 64) * channels samples.
  uint64_t frames = 1;
  while (frames < static_cast<uint64_t>(delayFrames) + maxBlock + 1) frames <<= 1;
  mask_ = frames - 1;
  ring_.assign((frames + maxBlock) * channels_, 0);
}

void DelayLine::Written(uint64_t tick, uint32_t count) {
  // Frames that went past the ring's end belong at its start; frames at its start are kept past the end too.
  const uint64_t ringFrames = mask_ + 1;
  const uint64_t at = tick & mask_;
  if (at + count > ringFrames) {
    std::copy_n(&ring_[ringFrames * channels_], (at + count - ringFrames) * channels_, ring_.begin());
  }
  if (at < maxBlock_) {
    const uint64_t end = std::min<uint64_t>(at + count, maxBlock_);
    std::copy_n(&ring_[at * channels_], (end - at) * channels_, &ring_[(ringFrames + at) * channels_]);
  }
}

void DelayLine::Write(uint64_t tick, const int32_t* frames, uint32_t count) {
  std::copy_n(frames, static_cast<size_t>(count) * channels_, Span(tick));
  Written(tick, count);
}

void DelayLine::Read(uint64_t tick, uint32_t count, uint32_t channels, int32_t* out) const {
  // The frames before the first played one reach the converter as silence.
  const uint32_t silent = tick >= delay_ ? 0 : static_cast<uint32_t>(std::min<uint64_t>(count, delay_ - tick));
  // For example, delay 100, tick 90 and count 32 give 10 silent frames, then 22 stored ones.
  std::fill_n(out, static_cast<size_t>(silent) * channels, 0);
  if (silent == count) return;
  if (channels == channels_) {
    std::copy_n(Heard(tick + silent), static_cast<size_t>(count - silent) * channels_,
                out + static_cast<size_t>(silent) * channels);
    return;
  }
  for (uint32_t f = silent; f < count; ++f) {
    const uint64_t at = tick + f;
    for (uint32_t c = 0; c < channels; ++c) {
      // Output channel c takes stored channel c modulo channels_, so two stored channels fill four
      // outputs as L R L R.
      out[static_cast<size_t>(f) * channels + c] = ring_[((at - delay_) & mask_) * channels_ + c % channels_];
    }
  }
}

}  // namespace hw
