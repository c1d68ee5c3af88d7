#include <hardware/PlaybackFifo.h>

#include <algorithm>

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
  // In at most two runs, one up to the ring's end and one from its start.
  uint32_t write = (read_ + stats_.level) % capacity_;
  for (uint32_t done = 0; done < count;) {
    const uint32_t run = std::min(count - done, capacity_ - write);
    std::copy_n(frames + static_cast<size_t>(done) * channels_, static_cast<size_t>(run) * channels_,
                &ring_[static_cast<size_t>(write) * channels_]);
    done += run;
    write = write + run == capacity_ ? 0 : write + run;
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
    for (uint32_t done = 0; done < taken;) {
      const uint32_t run = std::min(taken - done, capacity_ - read_);
      std::copy_n(&ring_[static_cast<size_t>(read_) * channels_], static_cast<size_t>(run) * channels_,
                  out + static_cast<size_t>(done) * channels_);
      done += run;
      read_ = read_ + run == capacity_ ? 0 : read_ + run;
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
