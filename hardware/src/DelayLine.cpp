#include <hardware/DelayLine.h>

#include <algorithm>

namespace hw {

void DelayLine::Reset(uint32_t channels, uint32_t delayFrames, uint32_t maxBlock) {
  channels_ = std::max<uint32_t>(channels, 1);
  delay_ = delayFrames;
  uint64_t frames = 1;
  while (frames < static_cast<uint64_t>(delayFrames) + maxBlock + 1) frames <<= 1;
  mask_ = frames - 1;
  ring_.assign(frames * channels_, 0);
}

void DelayLine::Write(uint64_t tick, const int32_t* frames, uint32_t count) {
  // In at most two runs, one up to the ring's end and one from its start.
  const uint64_t ringFrames = mask_ + 1;
  for (uint32_t done = 0; done < count;) {
    const uint64_t at = (tick + done) & mask_;
    const uint32_t run = static_cast<uint32_t>(std::min<uint64_t>(count - done, ringFrames - at));
    std::copy_n(frames + static_cast<size_t>(done) * channels_, static_cast<size_t>(run) * channels_,
                &ring_[at * channels_]);
    done += run;
  }
}

void DelayLine::Read(uint64_t tick, uint32_t count, uint32_t channels, int32_t* out) const {
  // The frames before the first played one reach the converter as silence.
  const uint32_t silent = tick >= delay_ ? 0 : static_cast<uint32_t>(std::min<uint64_t>(count, delay_ - tick));
  std::fill_n(out, static_cast<size_t>(silent) * channels, 0);
  if (channels == channels_) {
    // As many channels as were played: whole frames in at most two runs, as written.
    const uint64_t ringFrames = mask_ + 1;
    for (uint32_t done = silent; done < count;) {
      const uint64_t at = (tick + done - delay_) & mask_;
      const uint32_t run = static_cast<uint32_t>(std::min<uint64_t>(count - done, ringFrames - at));
      std::copy_n(&ring_[at * channels_], static_cast<size_t>(run) * channels_,
                  out + static_cast<size_t>(done) * channels);
      done += run;
    }
    return;
  }
  for (uint32_t f = silent; f < count; ++f) {
    const uint64_t at = tick + f;
    for (uint32_t c = 0; c < channels; ++c) {
      out[static_cast<size_t>(f) * channels + c] = ring_[((at - delay_) & mask_) * channels_ + c % channels_];
    }
  }
}

}  // namespace hw
