#include <PacketSizer.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr ULONG kNoLimit = 0xFFFF;

struct Sizing {
  Sizing(ULONG rate, bool highSpeed, ULONG limit)
      : history(std::make_unique<PacketSizeHistory>()), highSpeed_(highSpeed) {
    history->Reset();
    sizer.Restart(highSpeed, limit);
    sizer.SetRate(rate);
  }

  // The packets of `frames` frames, one after the other.
  std::vector<ULONG> Frames(ULONG frames, bool replay = true) {
    std::vector<ULONG> packets;
    for (ULONG f = 0; f < frames; ++f) {
      USHORT sizes[PacketSizer::kHighSpeedPacketsPerFrame] = {};
      const ULONG total = sizer.SizeFrame(*history, replay, sizes);
      ULONG sum = 0;
      for (ULONG i = 0; i < PacketsPerFrame(); ++i) {
        packets.push_back(sizes[i]);
        sum += sizes[i];
      }
      EXPECT_EQ(total, sum);
    }
    return packets;
  }

  ULONG PacketsPerFrame() const {
    return highSpeed_ ? PacketSizer::kHighSpeedPacketsPerFrame : PacketSizer::kFullSpeedPacketsPerFrame;
  }

  void Record(std::initializer_list<USHORT> sizes) {
    for (USHORT s : sizes) history->Record(s);
  }

  std::unique_ptr<PacketSizeHistory> history;
  bool highSpeed_;
  PacketSizer sizer;
};

Sizing FullSpeed(ULONG rate, ULONG limit = kNoLimit) { return Sizing(rate, false, limit); }
Sizing HighSpeed(ULONG rate, ULONG limit = kNoLimit) { return Sizing(rate, true, limit); }

std::vector<ULONG> Repeat(std::vector<ULONG> pattern, size_t times) {
  std::vector<ULONG> out;
  for (size_t i = 0; i < times; ++i) out.insert(out.end(), pattern.begin(), pattern.end());
  return out;
}

// Without history the accumulator spreads the rate's remainder over the second.
TEST(PacketSizer, AccumulatorCadencePerRate) {
  EXPECT_EQ(FullSpeed(48000).Frames(20), Repeat({48}, 20));
  // 88200 at 1000 packets a second: 88 and a fraction of 200/1000, so every fifth packet has 89.
  EXPECT_EQ(FullSpeed(88200).Frames(10), Repeat({88, 88, 88, 88, 89}, 2));
  // 44100: nine packets of 44 and one of 45 every 10 ms.
  EXPECT_EQ(FullSpeed(44100).Frames(20), Repeat({44, 44, 44, 44, 44, 44, 44, 44, 44, 45}, 2));
  // High speed: 96000 / 8000 is exactly 12 per microframe.
  EXPECT_EQ(HighSpeed(96000).Frames(3), Repeat({12}, 24));
}

// Over a second the packets carry exactly the rate, for nominal and measured rates alike; a measured rate
// just below a multiple of the packet rate keeps its own base instead of wrapping the remainder.
TEST(PacketSizer, SecondSumsToTheRate) {
  for (ULONG rate : {44100u, 48000u, 88200u, 96000u, 47995u, 96007u}) {
    for (bool high : {false, true}) {
      SCOPED_TRACE(testing::Message() << rate << (high ? " high" : " full"));
      Sizing s = high ? HighSpeed(48000) : FullSpeed(48000);
      s.sizer.SetRate(rate);
      ULONG sum = 0;
      for (ULONG p : s.Frames(1000)) sum += p;
      EXPECT_EQ(sum, rate);
    }
  }
}

TEST(PacketSizer, HighSpeedReplaysHistoryWithinTwoOfTheBase) {
  // 44100 at 8000 packets a second: base 5. 9 is a glitch and becomes the base; 7 stands; 0 (a count
  // not known) takes the accumulator's size, which is 5 for the first packets of a second.
  Sizing s = HighSpeed(44100);
  s.Record({9, 7, 3, 2, 0, 5, 6, 4});
  EXPECT_EQ(s.Frames(1), (std::vector<ULONG>{5, 7, 3, 5, 5, 5, 6, 4}));
  EXPECT_EQ(s.history->Unread(), 0u);
}

TEST(PacketSizer, HighSpeedNeedsAWholeFrameOfHistory) {
  Sizing s = HighSpeed(48000);
  s.Record({7, 7, 7, 7, 7, 7, 7});
  EXPECT_EQ(s.Frames(1), Repeat({6}, 8));
  EXPECT_EQ(s.history->Unread(), 7u);
  // Replay is off while streaming is not running.
  s.Record({7});
  EXPECT_EQ(s.Frames(1, false), Repeat({6}, 8));
  EXPECT_EQ(s.Frames(1, true), Repeat({7}, 8));
}

TEST(PacketSizer, FullSpeedReplaysUnclampedButWithinTheOutputPacket) {
  // 48000 at full speed with room for 60 samples a packet: an entry of 0 becomes the base, 55 is sent as
  // it is (no tolerance at full speed), 200 would overrun the output packet: 60 go, and the rest goes 60 a
  // packet after it.
  Sizing s = FullSpeed(48000, 60);
  s.Record({0, 55, 200, 47});
  EXPECT_EQ(s.Frames(5), (std::vector<ULONG>{48, 55, 60, 60, 60}));
}

// What the device asks for beyond the output endpoint's packet is not dropped: it rides on the next packets
// with room, so the output sends exactly what the device's clock asked for (a 56-byte endpoint holds 7
// stereo frames at high speed).
TEST(PacketSizer, WhatAPacketCannotHoldGoesWithTheNextPackets) {
  Sizing high = HighSpeed(48000, 7);
  high.Record({6, 8, 8, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6});
  EXPECT_EQ(high.Frames(2), (std::vector<ULONG>{6, 7, 7, 7, 7, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6}));
  Sizing full = FullSpeed(48000, 49);
  full.Record({48, 51, 47, 48});
  EXPECT_EQ(full.Frames(4), (std::vector<ULONG>{48, 49, 49, 48}));
}

TEST(PacketSizer, EveryPacketStaysWithinTheLimit) {
  // An output endpoint too small for the rate: the packets are cut rather than overrunning its buffers.
  EXPECT_EQ(HighSpeed(96000, 10).Frames(1), Repeat({10}, 8));
  EXPECT_EQ(FullSpeed(44100, 40).Frames(10), Repeat({40}, 10));
}

TEST(PacketSizeHistory, WindowRateAndRoom) {
  auto history = std::make_unique<PacketSizeHistory>();
  history->Reset();
  EXPECT_EQ(history->WindowRate(8000), 0u);
  // 2000 packets: the window keeps the last 1023 (all 6 after the first 977 of 5).
  for (int i = 0; i < 2000; ++i) {
    history->Record(i < 977 ? 5 : 6);
    history->Take();
  }
  EXPECT_EQ(history->WindowEntries(), PacketSizeHistory::kWindow);
  EXPECT_EQ(history->WindowRate(8000), 48000u);
  // Room is left for one more transfer of 32 packets while fewer than 1023 - 32 are unread.
  for (ULONG i = 0; i < PacketSizeHistory::kWindow - 33; ++i) history->Record(6);
  EXPECT_TRUE(history->HasRoom(32));
  history->Record(6);
  EXPECT_FALSE(history->HasRoom(32));
}

// Lost packets keep their place in the replay with the samples the device is taken to have sent in them,
// but they are no measurement: a burst of them (here 1000 of a 1023-packet window, each taken as 7) leaves
// the rate where the received packets put it.
TEST(PacketSizeHistory, LostPacketsAreReplayedButDoNotCountInTheRate) {
  auto history = std::make_unique<PacketSizeHistory>();
  history->Reset();
  for (int i = 0; i < 1023; ++i) {
    if (i < 1000) {
      history->RecordLost(7);
    } else {
      history->Record(6);
    }
  }
  EXPECT_EQ(history->WindowEntries(), PacketSizeHistory::kWindow);
  EXPECT_EQ(history->MeasuredEntries(), 23u);
  EXPECT_EQ(history->WindowRate(8000), 48000u);
  EXPECT_EQ(history->Take(), 7) << "replayed as the device's";
  // The window passes on: the lost packets leave it without taking received ones along.
  for (int i = 0; i < 1000; ++i) history->Record(6);
  EXPECT_EQ(history->MeasuredEntries(), PacketSizeHistory::kWindow);
  EXPECT_EQ(history->WindowRate(8000), 48000u);
  for (int i = 0; i < 1023; ++i) history->RecordLost(6);
  EXPECT_EQ(history->WindowRate(8000), 0u) << "nothing received, nothing measured";
}

}  // namespace
