#include <ConvertFrames.h>
#include <RingCopyWrapped.h>
#include <SampleRing.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Source sample of frame f, channel c, as a 16-bit value: recognisable after any widening.
SHORT SourceValue(ULONG f, ULONG c) { return static_cast<SHORT>(0x100 * (f + 1) + c); }

INT32 Sample32(const SampleRing& ring, ULONG plane, ULONG position) {
  INT32 v;
  memcpy(&v, ring.Plane(plane) + position, 4);
  return v;
}

// Puts both positions of an empty ring at `position`.
void MoveTo(SampleRing& ring, ULONG position) {
  ASSERT_EQ(ring.CommitWrite(0, position), S_OK);
  ASSERT_EQ(ring.Consume(0, position), S_OK);
}

// Interleaved 16-bit source of `channels` channels, `frames` frames.
std::vector<SHORT> Interleaved(ULONG channels, ULONG frames) {
  std::vector<SHORT> data(channels * frames);
  for (ULONG f = 0; f < frames; ++f) {
    for (ULONG c = 0; c < channels; ++c) {
      data[f * channels + c] = SourceValue(f, c);
    }
  }
  return data;
}

// A 16-frame stereo ring of 4-byte samples in one plane, written from frame 13: 3 frames before the end,
// the rest from the start, converted from 16-bit and mirrored into the guard.
TEST(RingCopyWrapped, ConvertsAcrossTheEndIntoTheMirror) {
  SampleRing ring;
  ASSERT_EQ(ring.Allocate(16 * 8, 1, 4 * 8, FALSE), S_OK);
  MoveTo(ring, 13 * 8);
  std::vector<SHORT> source = Interleaved(2, 8);
  const void* planes[1] = {source.data() + 2};  // from frame 1 by pointer, then 1 more by offset
  ASSERT_EQ(RingCopyWrapped(&ring, 6, FALSE, 0, 4, 2, planes, 1, 2, 2, 1, 0, 0), S_OK);
  for (ULONG i = 0; i < 6; ++i) {
    ULONG position = ((13 + i) % 16) * 8;
    for (ULONG c = 0; c < 2; ++c) {
      EXPECT_EQ(Sample32(ring, 0, position + 4 * c), SourceValue(2 + i, c) * 65536) << "frame " << i;
    }
  }
  EXPECT_EQ(ring.WritePosition(), 3u * 8);
  EXPECT_EQ(0, memcmp(ring.Plane(0) + 16 * 8, ring.Plane(0), 3 * 8)) << "frames at the start are mirrored";
}

// Mono source planes mixed into channels 2 and 3 of a 4-channel interleaved ring.
TEST(RingCopyWrapped, MonoPlanesMixAtTheRingsChannelOffset) {
  SampleRing ring;
  ASSERT_EQ(ring.Allocate(8 * 16, 1, 0, FALSE), S_OK);
  for (ULONG i = 0; i < 8 * 4; ++i) {
    INT32 one = 1;
    memcpy(ring.Plane(0) + 4 * i, &one, 4);
  }
  std::vector<INT32> left(5), right(5);
  for (ULONG f = 0; f < 5; ++f) {
    left[f] = 1000 + f;
    right[f] = 2000 + f;
  }
  const void* planes[2] = {left.data(), right.data()};
  ASSERT_EQ(RingCopyWrapped(&ring, 5, TRUE, 2, 4, 4, planes, 0, 4, 2, 2, 0, 0), S_OK);
  for (ULONG f = 0; f < 5; ++f) {
    EXPECT_EQ(Sample32(ring, 0, f * 16 + 0), 1);
    EXPECT_EQ(Sample32(ring, 0, f * 16 + 4), 1);
    EXPECT_EQ(Sample32(ring, 0, f * 16 + 8), 1001 + static_cast<INT32>(f));
    EXPECT_EQ(Sample32(ring, 0, f * 16 + 12), 2001 + static_cast<INT32>(f));
  }
}

// Several stereo source planes: each lands at its own channel pair; a null plane leaves its channels alone.
TEST(RingCopyWrapped, StereoPlanesEachTakeTheirChannels) {
  SampleRing ring;
  ASSERT_EQ(ring.Allocate(4 * 24, 1, 0, FALSE), S_OK);  // 6 channels of 4 bytes, 4 frames
  std::vector<SHORT> pairA = Interleaved(2, 3), pairC = Interleaved(2, 3);
  for (SHORT& v : pairC) {
    v = static_cast<SHORT>(-v);
  }
  const void* planes[3] = {pairA.data(), nullptr, pairC.data()};
  ASSERT_EQ(RingCopyWrapped(&ring, 3, FALSE, 0, 4, 6, planes, 0, 2, 6, 3, 0, 0), S_OK);
  for (ULONG f = 0; f < 3; ++f) {
    EXPECT_EQ(Sample32(ring, 0, f * 24 + 4), SourceValue(f, 1) * 65536);
    EXPECT_EQ(Sample32(ring, 0, f * 24 + 8), 0) << "null plane skipped";
    EXPECT_EQ(Sample32(ring, 0, f * 24 + 16), -SourceValue(f, 0) * 65536);
  }
  EXPECT_EQ(ring.WritePosition(), 3u * 24);
}

// An interleaved source split into one ring plane per channel (a per-channel backlog), from channel 1.
TEST(RingCopyWrapped, InterleavedSourceIntoMonoPlanes) {
  SampleRing ring;
  ASSERT_EQ(ring.Allocate(4 * 4, 2, 0, FALSE), S_OK);
  MoveTo(ring, 2 * 4);
  std::vector<SHORT> source = Interleaved(3, 3);
  const void* planes[1] = {source.data()};
  ASSERT_EQ(RingCopyWrapped(&ring, 3, FALSE, 0, 4, 2, planes, 0, 2, 3, 1, 1, 2), S_OK);
  for (ULONG f = 0; f < 3; ++f) {
    ULONG position = ((2 + f) % 4) * 4;
    EXPECT_EQ(Sample32(ring, 0, position), SourceValue(f, 1) * 65536) << f;
    EXPECT_EQ(Sample32(ring, 1, position), SourceValue(f, 2) * 65536) << f;
  }
}

// Equal layouts and forms take the block copy, which (like the conversions) keeps what fits.
TEST(RingCopyWrapped, WritesOnlyTheFramesThatFit) {
  for (LONG form : {4, 2}) {  // block copy, then conversion
    SampleRing ring;
    ASSERT_EQ(ring.Allocate(8 * 8, 1, 0, FALSE), S_OK);
    MoveTo(ring, 6 * 8);
    std::vector<INT32> source(2 * 10);
    for (ULONG i = 0; i < source.size(); ++i) {
      source[i] = static_cast<INT32>(i + 1) * 65536;
    }
    const void* planes[1] = {source.data()};
    // 63 bytes are free: 7 whole frames.
    std::vector<SHORT> narrow(20);
    for (ULONG i = 0; i < 20; ++i) {
      narrow[i] = static_cast<SHORT>(i + 1);
    }
    const void* narrowPlanes[1] = {narrow.data()};
    ASSERT_EQ(RingCopyWrapped(&ring, 10, FALSE, 0, 4, 2, form == 4 ? planes : narrowPlanes, 0, form, 2, 1, 0, 0),
              S_OK);
    EXPECT_EQ(ring.WritePosition(), 5u * 8) << "form " << form;
    EXPECT_EQ(Sample32(ring, 0, 4 * 8 + 4), 14 * 65536) << "form " << form << ": the seventh frame";
  }
}

TEST(RingCopyWrapped, RefusedLayoutsWriteNothing) {
  std::vector<INT32> data(64, 7);
  const void* planes[4] = {data.data(), data.data(), data.data(), data.data()};
  struct Row {
    const char* what;
    ULONG ringPlanes, ringChannels, ringFirst;
    LONG ringForm, sourceForm;
    ULONG sourceChannels, sourcePlanes, sourceFirst, count;
    BOOLEAN mix;
    HRESULT result;
  } rows[] = {
      {"no source planes", 1, 2, 0, 4, 4, 2, 0, 0, 0, FALSE, S_FALSE},
      {"channels do not divide over the source planes", 1, 2, 0, 4, 4, 3, 2, 0, 0, FALSE, E_INVALIDARG},
      {"first channel not on a source plane boundary", 1, 4, 0, 4, 4, 4, 2, 1, 2, FALSE, E_INVALIDARG},
      {"count not whole source planes", 1, 4, 0, 4, 4, 4, 2, 2, 1, FALSE, E_INVALIDARG},
      {"first + count beyond the source", 1, 4, 0, 4, 4, 2, 1, 1, 2, FALSE, E_INVALIDARG},
      {"beyond the ring's channels", 1, 2, 1, 4, 4, 2, 1, 0, 2, FALSE, E_INVALIDARG},
      {"ring channels do not divide over its planes", 2, 3, 0, 4, 4, 3, 1, 0, 0, FALSE, E_INVALIDARG},
      {"planar on both sides with other channel counts", 2, 4, 0, 4, 4, 2, 2, 0, 0, FALSE, E_INVALIDARG},
      {"ring planes of three channels", 2, 6, 0, 4, 4, 6, 1, 0, 0, FALSE, E_INVALIDARG},
      {"invalid ring form", 1, 2, 0, 5, 4, 2, 1, 0, 0, FALSE, E_INVALIDARG},
      {"invalid source form", 1, 2, 0, 4, 0, 2, 1, 0, 0, FALSE, E_INVALIDARG},
      {"no conversion for the pair", 1, 2, 0, -2, 4, 2, 1, 0, 0, FALSE, E_NOTIMPL},
  };
  for (const Row& row : rows) {
    SampleRing ring;
    ULONG frameBytes = row.ringChannels / row.ringPlanes * SampleFormBytes(row.ringForm == 5 ? 4 : row.ringForm);
    ASSERT_EQ(ring.Allocate(frameBytes * 8, row.ringPlanes, 0, FALSE), S_OK) << row.what;
    EXPECT_EQ(RingCopyWrapped(&ring, 4, row.mix, row.ringFirst, row.ringForm, row.ringChannels, planes, 0,
                              row.sourceForm, row.sourceChannels, row.sourcePlanes, row.sourceFirst, row.count),
              row.result)
        << row.what;
    EXPECT_EQ(ring.WritePosition(), 0u) << row.what;
    EXPECT_EQ(Sample32(ring, 0, 0), 0) << row.what;
  }
  SampleRing empty;
  EXPECT_EQ(RingCopyWrapped(&empty, 4, FALSE, 0, 4, 2, planes, 0, 4, 2, 1, 0, 0), E_INVALIDARG) << "no ring planes";
}

}  // namespace
