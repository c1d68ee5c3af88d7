/*
 * Records interleaved frames into one vector up to a frame limit, and counts every frame it could
 * not keep.
 */
#include <hardware/SampleRecorder.h>

#include <algorithm>

namespace hw {

void SampleRecorder::Start(uint32_t channels, size_t maxFrames) {
  channels_ = channels;
  maxFrames_ = channels == 0 ? 0 : maxFrames;
  samples_.clear();
  // Reserves at most 2^20 frames up front; a larger limit is reached as the vector grows.
  samples_.reserve(std::min<size_t>(maxFrames_, size_t{1} << 20) * channels);
  dropped_ = 0;
}

void SampleRecorder::Append(const int32_t* frames, uint32_t count, uint32_t channels) {
  // A recorder that is stopped or has zero channels ignores frames without counting them as
  // dropped.
  if (maxFrames_ == 0) return;
  if (channels != channels_) {
    // A block with a different channel count is dropped whole.
    dropped_ += count;
    return;
  }
  const size_t room = maxFrames_ - samples_.size() / channels_;
  // Keeps the leading frames that fit. With a limit of 100, 98 frames stored and 5 offered, 2 are
  // kept and 3 are counted as dropped.
  const size_t kept = std::min<size_t>(count, room);
  samples_.insert(samples_.end(), frames, frames + kept * channels_);
  dropped_ += count - kept;
}

}  // namespace hw
