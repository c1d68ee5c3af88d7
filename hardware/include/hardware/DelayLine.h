// The analog path from the playback converter back to the capture converter (loopback): what plays at
// device tick t is captured at tick t + delay.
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

  uint32_t Delay() const { return delay_; }

 private:
  std::vector<int32_t> ring_;
  uint32_t channels_ = 1;
  uint32_t delay_ = 0;
  uint64_t mask_ = 0;  // ring frames - 1 (a power of two)
};

}  // namespace hw
