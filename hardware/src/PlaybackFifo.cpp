#include <hardware/PlaybackFifo.h>

#include <algorithm>
#include <cstring>

namespace hw {

void PlaybackFifo::Reset(uint32_t channels, uint32_t capacityFrames, uint32_t prefillFrames) {
  channels_ = channels;
  capacity_ = std::max<uint32_t>(capacityFrames, 1);
  prefill_ = std::min(prefillFrames, capacity_);
  ring_.assign(static_cast<size_t>(capacity_) * channels_, 0);
  read_ = 0;
  stats_ = PlaybackStats{};
  stats_.capacity = capacity_;
  stats_.prefill = prefill_;
}

void PlaybackFifo::Push(const int32_t* frames, uint32_t count) {
  stats_.framesReceived += count;
  const uint32_t room = capacity_ - stats_.level;
  if (count > room) {
    ++stats_.overflows;
    stats_.framesDropped += count - room;
    count = room;
  }
  uint32_t write = (read_ + stats_.level) % capacity_;
  for (uint32_t f = 0; f < count; ++f) {
    std::memcpy(&ring_[static_cast<size_t>(write) * channels_], frames + static_cast<size_t>(f) * channels_,
                channels_ * sizeof(int32_t));
    write = write + 1 == capacity_ ? 0 : write + 1;
  }
  stats_.level += count;
  stats_.maxLevel = std::max(stats_.maxLevel, stats_.level);
}

void PlaybackFifo::Play(uint64_t tick, uint32_t count, int32_t* out) {
  if (!stats_.playing && channels_ != 0 && stats_.level >= prefill_ && stats_.level != 0) {
    stats_.playing = true;
    ++stats_.starts;
  }
  uint32_t taken = 0;
  if (stats_.playing) {
    if (stats_.firstPlayTick == UINT64_MAX) stats_.firstPlayTick = tick;
    taken = std::min(count, stats_.level);
    for (uint32_t f = 0; f < taken; ++f) {
      std::memcpy(out + static_cast<size_t>(f) * channels_, &ring_[static_cast<size_t>(read_) * channels_],
                  channels_ * sizeof(int32_t));
      read_ = read_ + 1 == capacity_ ? 0 : read_ + 1;
    }
    stats_.level -= taken;
    stats_.framesPlayed += taken;
    if (taken < count) {
      ++stats_.underruns;
      stats_.framesMissing += count - taken;
      stats_.playing = false;
    } else {
      stats_.minLevelPlaying = std::min(stats_.minLevelPlaying, stats_.level);
    }
  }
  std::fill(out + static_cast<size_t>(taken) * channels_, out + static_cast<size_t>(count) * channels_, 0);
}

}  // namespace hw
