#include <ConvertFrames.h>
#include <PoolTags.h>
#include <km/Verifier.h>

#include <cstring>
#include <iterator>

#include "AudioPathFixture.h"

namespace audiopath {
namespace {

constexpr ULONG kFrameBytes = 8;  // two 4-byte output channels

class AudioBufferRingTest : public AudioPath {
 protected:
  // The packet address for one output transfer, with `buffer` offered for a bounce copy.
  BYTE* Fetch(ULONG start, ULONG frames, ULONG previous, ULONG previousFrames, BYTE* buffer = nullptr) {
    BYTE* packet = buffer;
    AtDispatch([&] { ring.RingFetchRender(start, frames, 0, &packet, previous, previousFrames); });
    return packet;
  }
  LONG Write(INT32 value, ULONG frame, ULONG frames) {
    std::vector<INT32> period(2 * frames, value);
    const void* buffers[1] = {period.data()};
    LONG position = static_cast<LONG>(frame * kFrameBytes);
    EXPECT_EQ(ring.RingWriteRender(0, &position, buffers, frames, 4, 2, 0), S_OK);
    return position;
  }
};

INT32 RingSample(const BYTE* packet, ULONG frame, ULONG channel) {
  INT32 v;
  memcpy(&v, packet + frame * kFrameBytes + channel * 4, 4);
  return v;
}

// Size: 3 x 512 frames + PeakDelay 3 ms at the highest rate (96000 Hz): 1536 + 288 = 1824 frames, and a
// guard of 400 frames through which a packet may read past the end.
TEST_F(AudioBufferRingTest, RenderRingIsSizedFromThePeakDelayAndTheHighestRate) {
  EXPECT_EQ(ring.RingAdvancePosition(0, 1823), 1823u * kFrameBytes);
  EXPECT_EQ(ring.RingAdvancePosition(0, 1824), 0u) << "1824 frames wrap to the start";
  EXPECT_EQ(ring.RingAdvancePosition(100 * kFrameBytes, 1824 + 5), 105u * kFrameBytes);
  BYTE* base = Fetch(2000, 1820, 1999, 0);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(Fetch(2001, 404, 2000, 1820), base + 1820 * kFrameBytes) << "4 frames to the end, 400 in the guard";
  EXPECT_EQ(Fetch(2001, 405, 2000, 1820), nullptr) << "past the guard, and no buffer to copy into";
}

// A configuration the ring cannot allocate leaves an empty render ring: writes succeed without effect and
// fetches find nothing. The hub and the engine still learn the configuration.
TEST_F(AudioBufferRingTest, FailedAllocationLeavesAnEmptyRenderRing) {
  engine.transport.SetPeakDelay(10);  // a larger ring than the one it has
  kernel::FailNextAllocations(POOL_TAG_SAMPLE_PLANE, 1);
  EXPECT_EQ(Configure(ProductConfiguration(1)), AudioBufferRing::kRingAllocationFailed);
  kernel::FailNextAllocations(POOL_TAG_SAMPLE_PLANE, 0);
  EXPECT_EQ(kernel::PoolUsageOfTag(POOL_TAG_SAMPLE_PLANE).blocks, 0u) << "the previous render ring went back";
  AudioConfiguration seen;
  engine.GetAudioConfiguration(&seen);
  EXPECT_EQ(seen.sequence, 1u);
  hub.GetConfiguration(&seen);
  EXPECT_EQ(seen.sequence, 1u);
  INT32 period[2 * 64] = {};
  const void* buffers[1] = {period};
  LONG position = 0;
  EXPECT_EQ(ring.RingWriteRender(1, &position, buffers, 64, 4, 2, 0), S_OK);
  EXPECT_EQ(position, 0);
  BYTE own[64];
  BYTE* packet = own;
  ring.RingFetchRender(10, 6, 0, &packet, 9, 6);
  EXPECT_EQ(packet, nullptr);
}

TEST_F(AudioBufferRingTest, CaptureIsDeliveredAfterTheStartDelay) {
  INT32 samples[2 * 48] = {};
  const void* planes[1] = {samples};
  Owner owner;
  BufferedStreamClient* client = hub.HubCreateCaptureClient(&owner);
  AudioConfiguration configuration;
  hub.GetConfiguration(&configuration);
  ASSERT_EQ(ClientConfigure(client, configuration, 64, 4, 2, 0), S_OK);
  ASSERT_EQ(hub.HubSetClientActive(client, TRUE), S_OK);
  // 14 batches of 48 frames: 672 frames, short of 15 ms at 48000 Hz.
  for (int i = 0; i < 14; ++i) {
    EXPECT_EQ(Capture(planes, 48, 48), 1u) << "batch " << i;
  }
  EXPECT_EQ(owner.periods, 0);
  // The batch that brings the count to 720 is the first one delivered.
  EXPECT_NE(Capture(planes, 48, 48), 1u);
  EXPECT_EQ(owner.periods, 1) << "the client had no buffers: its period reads as complete";
  hub.HubRemoveCaptureClient(client);
  EXPECT_EQ(Capture(planes, 48, 48), AudioBufferRing::kNoClient) << "no active client";
}

// A restart of a stream that was delivering marks the first delivered batch after it.
TEST_F(AudioBufferRingTest, RestartFlagsTheFirstBatchAfterTheDelay) {
  INT32 samples[2 * 48] = {};
  const void* planes[1] = {samples};
  Owner owner;
  BufferedStreamClient* client = hub.HubCreateCaptureClient(&owner);
  AudioConfiguration configuration;
  hub.GetConfiguration(&configuration);
  ASSERT_EQ(ClientConfigure(client, configuration, 64, 4, 2, 0), S_OK);
  ASSERT_EQ(hub.HubSetClientActive(client, TRUE), S_OK);
  ring.RingResetStream(TRUE);  // not delivering yet: no mark
  PassStartDelay(planes);
  EXPECT_EQ(owner.status, 0u);
  ring.RingResetStream(TRUE);
  for (int i = 0; i < 14; ++i) {
    Capture(planes, 48, 48);
  }
  EXPECT_EQ(owner.status, 0u);
  Capture(planes, 48, 48);
  EXPECT_EQ(owner.status & AudioBufferRing::kRestartFlag, AudioBufferRing::kRestartFlag);
  owner.status = 0;
  Capture(planes, 48, 48);
  EXPECT_EQ(owner.status & AudioBufferRing::kRestartFlag, 0u) << "only the first batch";
  hub.HubRemoveCaptureClient(client);
}

// A batch that completes after the streams stopped still consumes render frames; the next stream start must
// not inherit that read position, or its first periods land behind the reader and are never played.
TEST_F(AudioBufferRingTest, StreamStartForgetsABatchCapturedWhileStopped) {
  INT32 none[2 * 48] = {};
  const void* planes[1] = {none};
  ring.RingClear();  // the streams stopped
  Capture(planes, 48, 300);
  ring.RingResetStream(FALSE);
  EXPECT_EQ(Write(9, 0, 64), 64 * static_cast<LONG>(kFrameBytes)) << "the reader is back at the start";
  const BYTE* first = Fetch(5, 64, 4, 0);  // the new stream's first output transfer
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(RingSample(first, 0, 0), 9);
  EXPECT_EQ(RingSample(first, 63, 1), 9);
}

// Render writes: a period goes in only with a largest period (512 frames) to spare behind it.
TEST_F(AudioBufferRingTest, RenderWriteAnswers) {
  INT32 period[2 * 64];
  for (int i = 0; i < 2 * 64; ++i) {
    period[i] = 1000 + i;
  }
  const void* buffers[1] = {period};
  struct Row {
    const char* what;
    ULONG sequence;
    LONG position;  // frames
    ULONG frames;
    HRESULT result;
    LONG after;  // frames
  } rows[] = {
      // The read position is 0: from 1724, 99 frames are free (one byte stays free).
      {"below a largest period free: skipped, the position still advances", 0, 1724, 64, -2, 1788},
      {"free minus the period below a largest period: not yet", 0, 1824 - 570, 64, -1, 1824 - 570},
      {"room: written", 0, 0, 64, S_OK, 64},
      {"another configuration", 7, 0, 64, E_PENDING, 0},
  };
  for (const Row& row : rows) {
    LONG position = row.position * kFrameBytes;
    EXPECT_EQ(ring.RingWriteRender(row.sequence, &position, buffers, row.frames, 4, 2, 0), row.result) << row.what;
    EXPECT_EQ(position, row.after * static_cast<LONG>(kFrameBytes)) << row.what;
  }
  // The written period, mixed into silence, is what the first output transfer reads; a second write at the
  // same place mixes into it.
  LONG position = 0;
  ASSERT_EQ(ring.RingWriteRender(0, &position, buffers, 64, 4, 2, 0), S_OK);
  BYTE* packet = nullptr;
  ring.RingFetchRender(5, 64, 0, &packet, 4, 0);
  ASSERT_NE(packet, nullptr);
  EXPECT_EQ(RingSample(packet, 0, 0), 2000);
  EXPECT_EQ(RingSample(packet, 63, 1), 2 * (1000 + 127));
}

// Clients of different layouts writing one after another, more of them than the ring keeps prepared, each
// land as their own layout; after a new configuration with another output form the writes take that form.
TEST_F(AudioBufferRingTest, RenderWritesOfManyLayoutsEachLandAsTheirOwn) {
  struct Layout {
    ULONG bytesPerSample;
    ULONG interleavedChannels;  // 0: one buffer per output channel
    ULONG firstChannel;
    INT32 left, right;  // what the ring holds after the write (0: the channel is not written)
  } layouts[] = {
      {4, 2, 0, 0x01020304, 0x05060708},
      {2, 1, 1, 0, 0x12340000},
      {4, 0, 0, 0x11111111, 0x22222222},
      {2, 2, 0, 0x43210000, 0x56780000},
      {3, 1, 0, 0x65432100, 0},
      {2, 1, 0, 0x7abc0000, 0},
  };
  // Layouts that differ in one field only follow each other, and layouts come back both while the ring
  // still has them prepared and after others took their place; the last is still prepared at the change.
  const ULONG order[] = {0, 1, 5, 1, 5, 2, 3, 4, 0, 2, 3, 4, 0};
  constexpr ULONG kFrames = 64;
  // The layout's source: its channels in its own width, the upper bytes of the value the ring is to hold.
  auto write = [&](ULONG sequence, const Layout& layout, ULONG frame) {
    std::vector<BYTE> first(kFrames * 2 * 4), second(kFrames * 4);
    const ULONG bytes = layout.bytesPerSample;
    const ULONG channels = layout.interleavedChannels != 0 ? layout.interleavedChannels : 1;
    for (ULONG f = 0; f < kFrames; ++f) {
      for (ULONG c = 0; c < channels; ++c) {
        UINT32 value = static_cast<UINT32>(layout.firstChannel + c == 0 ? layout.left : layout.right);
        value >>= 8 * (4 - bytes);
        memcpy(first.data() + (f * channels + c) * bytes, &value, bytes);
      }
      memcpy(second.data() + f * 4, &layout.right, 4);
    }
    const void* buffers[2] = {first.data(), second.data()};
    LONG position = static_cast<LONG>(frame * kFrameBytes);
    EXPECT_EQ(ring.RingWriteRender(sequence, &position, buffers, kFrames, bytes, layout.interleavedChannels,
                                   layout.firstChannel),
              S_OK);
  };
  for (ULONG i = 0; i < std::size(order); ++i) {
    write(0, layouts[order[i]], i * kFrames);
  }
  BYTE* base = Fetch(1, 1, 0, 0);
  ASSERT_NE(base, nullptr);
  for (ULONG i = 0; i < std::size(order); ++i) {
    const Layout& layout = layouts[order[i]];
    for (ULONG f : {0u, kFrames - 1}) {
      EXPECT_EQ(RingSample(base, i * kFrames + f, 0), layout.left) << "write " << i << ", frame " << f;
      EXPECT_EQ(RingSample(base, i * kFrames + f, 1), layout.right) << "write " << i << ", frame " << f;
    }
  }

  AudioConfiguration configuration = ProductConfiguration(1);
  configuration.outputSampleBytes = SAMPLE_FORM_AM824;
  ASSERT_EQ(Configure(configuration), 0);
  write(1, layouts[order[std::size(order) - 1]], 0);
  base = Fetch(1, 1, 0, 0);
  ASSERT_NE(base, nullptr);
  const BYTE labelled[8] = {0x40, 0x01, 0x02, 0x03, 0x40, 0x05, 0x06, 0x07};
  EXPECT_EQ(0, memcmp(base, labelled, sizeof labelled)) << "the new configuration's form";
}

// AM824 output: silence carries the audio label in every quadlet; consumed frames go back to it.
TEST_F(AudioBufferRingTest, Am824RingRefillsWithLabels) {
  AudioConfiguration configuration = ProductConfiguration(1);
  configuration.outputSampleBytes = SAMPLE_FORM_AM824;
  ASSERT_EQ(Configure(configuration), 0);
  INT32 period[2 * 64];
  for (INT32& sample : period) {
    sample = 0x12345600;
  }
  const void* buffers[1] = {period};
  LONG position = 0;
  ASSERT_EQ(ring.RingWriteRender(1, &position, buffers, 64, 4, 2, 0), S_OK);
  BYTE* packet = nullptr;
  ring.RingFetchRender(1, 2, 0, &packet, 0, 0);
  ASSERT_NE(packet, nullptr);
  const BYTE written[4] = {0x40, 0x12, 0x34, 0x56};
  EXPECT_EQ(0, memcmp(packet, written, 4));
  INT32 none[2 * 48] = {};
  const void* planes[1] = {none};
  Capture(planes, 48, 48);  // plays 48 frames
  const BYTE silence[4] = {0x40, 0, 0, 0};
  EXPECT_EQ(0, memcmp(packet, silence, 4)) << "consumed frames hold labelled silence";
  EXPECT_EQ(0, memcmp(packet + 48 * kFrameBytes, written, 4)) << "the rest is still there";
}

// Output transfers: repeated start frames are served from one place, newer ones further on; a packet that
// crosses a page is copied into the caller's buffer, and writes keep that copy current until the transfer
// completes.
TEST_F(AudioBufferRingTest, FetchServesTransfersAndBouncesPageCrossings) {
  BYTE* base = Fetch(100, 6, 99, 6);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(Fetch(100, 6, 99, 6), base) << "the same start frame again";
  EXPECT_EQ(Fetch(101, 6, 100, 6), base + 6 * kFrameBytes) << "the next transfer";
  EXPECT_EQ(Fetch(100, 6, 99, 6), nullptr) << "an older transfer that was not remembered";
  EXPECT_EQ(Fetch(102, 496, 101, 6), base + 12 * kFrameBytes) << "ends at the page: no copy";

  BYTE copy[8 * kFrameBytes] = {};
  EXPECT_EQ(Fetch(103, 8, 102, 496, copy), copy) << "frames 508..515 cross the page at frame 512";
  Write(7, 508, 8);
  EXPECT_EQ(RingSample(copy, 0, 0), 7) << "the write refreshed the copy";
  EXPECT_EQ(RingSample(copy, 7, 1), 7);
  ring.RingRemoveBounce(0, copy);
  Write(2, 508, 1);
  EXPECT_EQ(RingSample(copy, 0, 0), 7) << "a completed transfer's copy is left alone";
}

// The bounce queue keeps 63 copies, beyond that transfers point into the ring. Completions remove entries
// from anywhere in the queue, also once it wraps, and the copies left stay current.
TEST_F(AudioBufferRingTest, BounceQueueKeepsItsCopiesCurrentAcrossRemovals) {
  static BYTE copies[80][8 * kFrameBytes];
  BYTE* base = Fetch(1, 508, 0, 0);
  auto bounce = [&](int i) { return Fetch(2, 8, 1, 508, copies[i]); };  // frames 508..515 again and again
  for (int i = 0; i < 63; ++i) {
    ASSERT_EQ(bounce(i), copies[i]) << i;
  }
  EXPECT_EQ(bounce(63), base + 508 * kFrameBytes) << "queue full: the ring itself";
  for (int i = 0; i < 10; ++i) {
    ring.RingRemoveBounce(0, copies[i]);  // from the head
  }
  ring.RingRemoveBounce(0, copies[30]);  // from the middle
  for (int i = 63; i < 74; ++i) {
    ASSERT_EQ(bounce(i), copies[i]) << i << ": the queue wraps";
  }
  ring.RingRemoveBounce(0, copies[70]);  // from the wrapped part
  ring.RingRemoveBounce(0, copies[73]);  // the last one
  Write(5, 508, 8);
  for (int i = 0; i < 74; ++i) {
    bool kept = i >= 10 && i != 30 && i != 70 && i != 73;
    EXPECT_EQ(RingSample(copies[i], 0, 0), kept ? 5 : 0) << i;
  }
}

TEST_F(AudioBufferRingTest, SelectRateOnlyForTheCurrentConfiguration) {
  ULONG sequence = 5;
  EXPECT_EQ(ring.RingSelectRate(&sequence, 3), 48000u);
  EXPECT_EQ(sequence, 0u) << "replaced by the current sequence";
  EXPECT_EQ(ring.RingSelectRate(&sequence, 3), 96000u);
  EXPECT_EQ(device.rates.back(), 96000u) << "the hub passed the change on";
  // The engine takes the rate to passive level in a work item; without one it refuses.
  kernel::FailNextAllocations(POOL_TAG_ENGINE_WORK, 1);
  EXPECT_EQ(ring.RingSelectRate(&sequence, 0), 96000u) << "the engine refused";
  ULONG index;
  ring.GetCurrentClockInfo(&sequence, &index);
  EXPECT_EQ(index, 3u);
}

}  // namespace
}  // namespace audiopath
