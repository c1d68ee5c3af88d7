// The loopback check as wavestream runs it, frames given a piece at a time with the playing ahead of the
// capture: where the played signal came round, what differs, and the capture it hands on for the output
// file, from that frame and as long as what was played.
#include <LoopbackSession.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using wavestream::Integrity;
using wavestream::LoopbackCheck;

// `silence` silent frames, then `sound` frames that never repeat.
std::vector<int32_t> Signal(size_t silence, size_t sound) {
  std::vector<int32_t> samples(2 * silence, 0);
  for (size_t f = 1; f <= sound; ++f) samples.insert(samples.end(), {int32_t(f * 0x1000), -int32_t(f * 0x2000)});
  return samples;
}

struct Checked {
  Integrity integrity;
  std::vector<int32_t> output;
};

// Feeds both in pieces of 16 frames, the playing `lead` frames ahead, as the render's queued buffers are.
Checked Feed(const std::vector<int32_t>& played, const std::vector<int32_t>& captured, uint64_t maxDelay,
         size_t lead = 40) {
  Checked run;
  LoopbackCheck check(maxDelay, 64, [&](const int32_t* samples, size_t frames) {
    run.output.insert(run.output.end(), samples, samples + 2 * frames);
  });
  const size_t playedFrames = played.size() / 2, capturedFrames = captured.size() / 2;
  size_t p = 0;
  for (size_t c = 0; c < capturedFrames; c += 16) {
    const size_t until = std::min(playedFrames, c + 16 + lead);
    if (p < until) check.Played(&played[2 * p], until - p);
    if (p < until && until == playedFrames) check.PlayedAll();
    p = std::max(p, until);
    check.Captured(&captured[2 * c], std::min<size_t>(16, capturedFrames - c));
  }
  run.integrity = check.Finish();
  return run;
}

// The capture: `delay` silent frames, then what was played with `change` applied, then 100 of silence.
std::vector<int32_t> Capture(const std::vector<int32_t>& played, size_t delay,
                             void (*change)(std::vector<int32_t>&) = nullptr) {
  std::vector<int32_t> captured(2 * delay, 0);
  std::vector<int32_t> back = played;
  if (change != nullptr) change(back);
  captured.insert(captured.end(), back.begin(), back.end());
  captured.resize(captured.size() + 200, 0);
  return captured;
}

TEST(LoopbackCheck, FindsTheDelayComparesEveryFrameAndHandsOnTheCaptureFromThere) {
  const std::vector<int32_t> played = Signal(100, 300);
  struct Row {
    const char* what;
    std::vector<int32_t> captured;
    bool aligned;
    uint64_t delay, compared, mismatches, firstMismatch;
  };
  const Row rows[] = {
      {"exact", Capture(played, 30), true, 30, 400, 0, 0},
      // A click where the played silence came back: found although the search starts at the sound.
      {"noise in the silence", Capture(played, 30, [](std::vector<int32_t>& b) { b[2 * 10] = 5; }), true, 30, 400, 1,
       10},
      {"a sample wrong late", Capture(played, 7, [](std::vector<int32_t>& b) { b[2 * 350 + 1] ^= 0x100; }), true, 7, 400,
       1, 350},
      // Later than the delay looked for: not found, the capture handed on from its first frame.
      {"too late", Capture(played, 600), false, 0, 0, 0, 0},
      {"never", std::vector<int32_t>(2 * 1000, 0), false, 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Checked run = Feed(played, row.captured, 400);
    EXPECT_EQ(run.integrity.aligned, row.aligned);
    EXPECT_FALSE(run.integrity.silent);
    EXPECT_EQ(run.integrity.delayFrames, row.delay);
    EXPECT_EQ(run.integrity.compared, row.compared);
    EXPECT_EQ(run.integrity.mismatches, row.mismatches);
    EXPECT_EQ(run.integrity.firstMismatch, row.firstMismatch);
    const std::vector<int32_t> expected(row.captured.begin() + static_cast<std::ptrdiff_t>(2 * row.delay),
                                        row.captured.begin() + static_cast<std::ptrdiff_t>(2 * row.delay + played.size()));
    EXPECT_EQ(run.output, expected);
  }
}

TEST(LoopbackCheck, ASignalShorterThanTheWindowOrSilentIsSaidSo) {
  const std::vector<int32_t> shortSignal = Signal(0, 5);
  Checked run = Feed(shortSignal, Capture(shortSignal, 12), 400);
  EXPECT_TRUE(run.integrity.aligned);
  EXPECT_EQ(run.integrity.delayFrames, 12u);
  EXPECT_EQ(run.integrity.compared, 5u);
  EXPECT_EQ(run.output, shortSignal);

  const std::vector<int32_t> silence(2 * 300, 0);
  run = Feed(silence, Capture(silence, 12), 400);
  EXPECT_TRUE(run.integrity.silent);
  EXPECT_FALSE(run.integrity.aligned);
  EXPECT_EQ(run.output, silence);
}

}  // namespace
