// The analog path from the playback converter back to the capture converter (loopback): what plays at
// device tick t is captured at tick t + delay.
//
// The ring keeps a copy of its first maxBlock frames past its end, so any block of up to maxBlock frames
// lies in one run: the converters write and read the line in place (Span, Heard) instead of through a
// buffer of their own.
#pragma once

#include <cstdint>
#include <vector>

namespace hw {

class DelayLine {
 public:
  // Silence everywhere. `maxBlock` bounds the frames of one Write or Read.
  void Reset(uint32_t channels, uint32_t delayFrames, uint32_t maxBlock);

  // The frames played at ticks [tick, tick + count). Writes come in tick order without gaps.
  void Write(uint64_t tick, const int32_t* frames, uint32_t count);
  // The frames that reach the capture converter at ticks [tick, tick + count), with `channels` channels:
  // channel c hears played channel c modulo the played channel count.
  void Read(uint64_t tick, uint32_t count, uint32_t channels, int32_t* out) const;

  // Write in place: the frames played from `tick` on go to Span(tick), Channels() samples a frame, then
  // Written(tick, count) keeps the copy past the end.
  int32_t* Span(uint64_t tick) { return &ring_[(tick & mask_) * channels_]; }
  void Written(uint64_t tick, uint32_t count);
  // Read in place, with the played channel count and once the delay has passed (tick >= Delay()): the
  // frames that reach the capture converter from `tick` on, valid until the next write.
  const int32_t* Heard(uint64_t tick) const { return &ring_[((tick - delay_) & mask_) * channels_]; }

  uint32_t Channels() const { return channels_; }
  uint32_t Delay() const { return delay_; }

 private:
  std::vector<int32_t> ring_;  // (mask_ + 1 + maxBlock_) frames
  uint32_t channels_ = 1;
  uint32_t delay_ = 0;
  uint32_t maxBlock_ = 0;
  uint64_t mask_ = 0;  // ring frames - 1 (a power of two)
};

}  // namespace hw
