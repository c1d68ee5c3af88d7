/*
 * Buffers interleaved int32 frames in a fixed ring between a producer that pushes whole intervals
 * and a converter that plays them, and holds the output silent until a scheduled start tick. Push
 * and PushWire share PushRuns, which drops what does not fit and copies the rest in at most two
 * runs. Play drains the same ring from read_. stats_.level is the one count of stored frames that
 * both sides update. A push while stopped schedules the start startDelay frames later, Play starts
 * once that tick is reached, and an underrun stops playback so that the next push schedules a new
 * start. Reset sizes the ring and clears every counter.
 */
#include <hardware/PlaybackFifo.h>

#include <algorithm>

#include <hardware/SampleWire.h>

namespace hw {

// Capacity is raised to at least one frame, and the start delay is clamped to it. UINT64_MAX in
// startTick_ means no start is scheduled.
void PlaybackFifo::Reset(uint32_t channels, uint32_t capacityFrames, uint32_t startDelayFrames) {
  channels_ = channels;
  capacity_ = std::max<uint32_t>(capacityFrames, 1);
  startDelay_ = std::min(startDelayFrames, capacity_);
  startTick_ = UINT64_MAX;
  // The ring holds one int32 per channel per frame, zeroed. read_ and stats_.level together locate
  // the stored frames.
  ring_.assign(static_cast<size_t>(capacity_) * channels_, 0);
  read_ = 0;
  stats_ = PlaybackStats{};
  stats_.capacity = capacity_;
  stats_.startDelay = startDelay_;
}

template <typename Put>
void PlaybackFifo::PushRuns(uint32_t count, uint64_t intervalTick, Put put) {
  // Counts every frame offered, including the ones dropped below for lack of room.
  stats_.framesReceived += count;
  // Only the first non-empty push after a stop schedules a start. With a start delay of 96, a push
  // for interval tick 1000 sets the start to 1096, and later pushes leave it alone.
  if (!stats_.playing && startTick_ == UINT64_MAX && count != 0) startTick_ = intervalTick + startDelay_;
  // The newest frames are dropped on overflow. With capacity 8, level 6 and 5 frames offered, room
  // is 2, 3 frames are counted as dropped and only the first 2 are stored.
  const uint32_t room = capacity_ - stats_.level;
  if (count > room) {
    ++stats_.overflows;
    stats_.framesDropped += count - room;
    count = room;
  }
  // In at most two runs, one up to the ring's end and one from its start.
  // The level never exceeds the capacity: one step back at most, and no division.
  uint32_t write = read_ + stats_.level;
  if (write >= capacity_) write -= capacity_;
  for (uint32_t done = 0; done < count;) {
    // Example: capacity 8, read_ 6, level 1 and 4 frames. write starts at 7, the first run is 1
    // frame up to the ring's end, write wraps to 0, and the second run takes the remaining 3.
    const uint32_t run = std::min(count - done, capacity_ - write);
    // put receives sample offsets and sample counts, not frames, so each lambda indexes its source
    // in samples.
    put(static_cast<size_t>(done) * channels_, static_cast<size_t>(run) * channels_,
        &ring_[static_cast<size_t>(write) * channels_]);
    done += run;
    write = write + run == capacity_ ? 0 : write + run;
  }
  stats_.level += count;
  // maxLevel is the high-water mark of stored frames since Reset.
  stats_.maxLevel = std::max(stats_.maxLevel, stats_.level);
}

void PlaybackFifo::Push(const int32_t* frames, uint32_t count, uint64_t intervalTick) {
  // Copies already interleaved int32 samples straight into the ring.
  PushRuns(count, intervalTick,
           [frames](size_t first, size_t samples, int32_t* to) { std::copy_n(frames + first, samples, to); });
}

void PlaybackFifo::PushWire(const uint8_t* data, uint32_t count, uint8_t subslotBytes, uint8_t bits,
                            uint64_t intervalTick) {
  PushRuns(count, intervalTick, [=](size_t first, size_t samples, int32_t* to) {
    // Each source sample is subslotBytes wide, so the sample offset first is turned into a byte
    // offset before DecodeQuantized writes int32 samples, with bits passed along.
    DecodeQuantized(data + first * subslotBytes, samples, subslotBytes, bits, to);
  });
}

// Fills out with count interleaved frames for the interval that begins at tick: leading silence
// until the start, then stored frames, then zeros for any shortfall.
void PlaybackFifo::Play(uint64_t tick, uint32_t count, int32_t* out) {
  // Frames of this interval before the converter starts play silence.
  uint32_t silent = 0;
  // The start takes effect in the first interval that reaches startTick_ or has passed it. With no
  // channels, playback never starts. Example: tick 100, 48 frames and a start at 110 give 10
  // silent frames, then playback from frame 10, and firstPlayTick 110 if this is the first start.
  if (!stats_.playing && channels_ != 0 && startTick_ != UINT64_MAX && startTick_ < tick + count) {
    silent = startTick_ > tick ? static_cast<uint32_t>(startTick_ - tick) : 0;
    stats_.playing = true;
    startTick_ = UINT64_MAX;
    ++stats_.starts;
    if (stats_.firstPlayTick == UINT64_MAX) stats_.firstPlayTick = tick + silent;
  } else if (!stats_.playing) {
    silent = count;
  }
  std::fill(out, out + static_cast<size_t>(silent) * channels_, 0);
  uint32_t taken = 0;
  if (stats_.playing) {
    const uint32_t wanted = count - silent;
    // A start with an empty ring underruns at once, since wanted is at least one here.
    taken = std::min(wanted, stats_.level);
    int32_t* to = out + static_cast<size_t>(silent) * channels_;
    for (uint32_t done = 0; done < taken;) {
      // The read side mirrors the write side: at most two runs, with read_ wrapping to 0 at the
      // ring's end.
      const uint32_t run = std::min(taken - done, capacity_ - read_);
      std::copy_n(&ring_[static_cast<size_t>(read_) * channels_], static_cast<size_t>(run) * channels_,
                  to + static_cast<size_t>(done) * channels_);
      done += run;
      read_ = read_ + run == capacity_ ? 0 : read_ + run;
    }
    stats_.level -= taken;
    stats_.framesPlayed += taken;
    // An underrun stops playback while startTick_ is already cleared, so playback resumes only
    // after a later push schedules a fresh start delay.
    if (taken < wanted) {
      ++stats_.underruns;
      stats_.framesMissing += wanted - taken;
      stats_.playing = false;
    } else {
      // The low-water mark is taken only after intervals that were filled completely.
      stats_.minLevelPlaying = std::min(stats_.minLevelPlaying, stats_.level);
    }
  }
  // Zeros the frames after the silence and the played frames. After an underrun these are the
  // missing frames; otherwise the range is empty.
  std::fill(out + static_cast<size_t>(silent + taken) * channels_, out + static_cast<size_t>(count) * channels_, 0);
}

}  // namespace hw
