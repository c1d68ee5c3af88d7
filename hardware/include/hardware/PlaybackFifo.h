// The playback side's FIFO between the OUT endpoint and the converter, with the checks that tell whether a
// host paces its output right.
//
// OUT packets are pushed as they arrive. The converter takes as many frames per interval as the device
// clock gives. It starts `startDelay` of its own ticks after the interval that brought the first packet
// began (mid-interval when it falls there), and from then on plays every frame in arrival order. Counting
// the start in converter ticks rather than in bus intervals keeps the playback delay the same number of
// frames whatever the clock's phase: at 44.1 kHz an interval holds 44 or 45 frames, and a start at the
// next interval would move the delay by one frame between streams. Too little data is an underrun: the
// missing frames play as silence and the converter starts again the same way from the next packet. Data
// beyond the capacity is an overflow: the excess frames are dropped. A host that sends at the device's
// rate never sees either, and the level stays within a packet of the start delay.
#pragma once

#include <cstdint>
#include <vector>

namespace hw {

struct PlaybackStats {
  uint32_t capacity = 0;
  uint32_t startDelay = 0;
  uint32_t level = 0;
  uint32_t maxLevel = 0;
  // Lowest level left after the converter took its frames, while playing (UINT32_MAX before it starts).
  uint32_t minLevelPlaying = UINT32_MAX;
  uint64_t framesReceived = 0;
  uint64_t framesPlayed = 0;   // taken from the FIFO
  uint64_t framesDropped = 0;  // lost to overflows
  uint64_t framesMissing = 0;  // silence played in underruns
  uint32_t overflows = 0;
  uint32_t underruns = 0;
  uint32_t starts = 0;
  // Device tick at which the first received frame played (UINT64_MAX until then).
  uint64_t firstPlayTick = UINT64_MAX;
  bool playing = false;
};

class PlaybackFifo {
 public:
  // Empties the FIFO and its statistics.
  void Reset(uint32_t channels, uint32_t capacityFrames, uint32_t startDelayFrames);

  // A packet of `count` frames, in the interval that began at device tick `intervalTick`.
  void Push(const int32_t* frames, uint32_t count, uint64_t intervalTick);
  // The same packet as it came on the wire (`subslotBytes`-byte subslots), decoded straight into the FIFO
  // and kept at the converter's `bits` bits.
  void PushWire(const uint8_t* data, uint32_t count, uint8_t subslotBytes, uint8_t bits, uint64_t intervalTick);
  // The converter's share of one interval starting at device tick `tick`: `count` frames into `out`.
  void Play(uint64_t tick, uint32_t count, int32_t* out);

  uint32_t Channels() const { return channels_; }
  const PlaybackStats& Stats() const { return stats_; }

 private:
  std::vector<int32_t> ring_;
  uint32_t channels_ = 0;
  uint32_t capacity_ = 0;
  uint32_t startDelay_ = 0;
  uint64_t startTick_ = UINT64_MAX;  // while stopped: when the converter starts (UINT64_MAX: no packet yet)
  uint32_t read_ = 0;  // frame index of the oldest frame
  PlaybackStats stats_;

  // Push's bookkeeping around `put(firstSample, samples, to)`, which fills the FIFO's runs.
  template <typename Put>
  void PushRuns(uint32_t count, uint64_t intervalTick, Put put);
};

}  // namespace hw
