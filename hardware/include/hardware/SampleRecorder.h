// Everything the playback endpoint received, frame by frame, so a test compares what a host sent
// sample-exactly. Bounded: past its capacity it only counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hw {

class SampleRecorder {
 public:
  // Starts a new recording (the old one is dropped). A capacity of 0 turns recording off.
  void Start(uint32_t channels, size_t maxFrames);

  // Frames with another channel count than the recording's are counted as dropped.
  void Append(const int32_t* frames, uint32_t count, uint32_t channels);

  bool Active() const { return maxFrames_ != 0; }
  uint32_t Channels() const { return channels_; }
  // Interleaved samples.
  const std::vector<int32_t>& Samples() const { return samples_; }
  uint64_t FramesDropped() const { return dropped_; }

 private:
  std::vector<int32_t> samples_;
  uint32_t channels_ = 0;
  size_t maxFrames_ = 0;
  uint64_t dropped_ = 0;
};

}  // namespace hw
