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
  for (uint32_t f = 0; f < count; ++f) {
    int32_t* slot = &ring_[((tick + f) & mask_) * channels_];
    std::copy(frames + static_cast<size_t>(f) * channels_, frames + static_cast<size_t>(f + 1) * channels_, slot);
  }
}

void DelayLine::Read(uint64_t tick, uint32_t count, uint32_t channels, int32_t* out) const {
  for (uint32_t f = 0; f < count; ++f) {
    const uint64_t at = tick + f;
    for (uint32_t c = 0; c < channels; ++c) {
      out[static_cast<size_t>(f) * channels + c] =
          at < delay_ ? 0 : ring_[((at - delay_) & mask_) * channels_ + c % channels_];
    }
  }
}

}  // namespace hw
