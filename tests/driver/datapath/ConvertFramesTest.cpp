#include <ConvertFrames.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<BYTE> Hex(const char* text) {
  std::vector<BYTE> bytes;
  std::istringstream in(text);
  std::string item;
  while (in >> item) {
    bytes.push_back(static_cast<BYTE>(std::stoul(item, nullptr, 16)));
  }
  return bytes;
}

std::string ToHex(const std::vector<BYTE>& bytes) {
  std::string text;
  char item[4];
  for (BYTE b : bytes) {
    snprintf(item, sizeof item, "%02x ", b);
    text += item;
  }
  return text;
}

// One sample in, one sample out. `before` is the destination before the call (what a mix adds to).
struct PairRow {
  LONG source;
  LONG destination;
  bool mix;
  const char* in;
  const char* before;
  const char* after;
  HRESULT result;
};

// The reference audio value is 0x12345678 as a left-justified 32-bit sample; each form holds what it can of
// it: 2 -> 34 12, 3 -> 56 34 12, 4 -> 78 56 34 12, -2 -> 12 34, -3 -> 12 34 56, -4 -> 40 12 34 56.
const PairRow kPairs[] = {
    // Copy, every pair. Narrowing keeps the upper bits; widening appends zero bytes.
    {2, 2, false, "34 12", "ee ee", "34 12", S_OK},
    {2, 3, false, "34 12", "ee ee ee", "00 34 12", S_OK},
    {2, 4, false, "34 12", "ee ee ee ee", "00 00 34 12", S_OK},
    {2, -3, false, "34 12", "ee ee ee", "12 34 00", S_OK},
    {2, -4, false, "34 12", "ee ee ee ee", "40 12 34 00", S_OK},
    {3, 2, false, "56 34 12", "ee ee", "34 12", S_OK},
    {3, 3, false, "56 34 12", "ee ee ee", "56 34 12", S_OK},
    {3, 4, false, "56 34 12", "ee ee ee ee", "00 56 34 12", S_OK},
    {3, -3, false, "56 34 12", "ee ee ee", "12 34 56", S_OK},
    {3, -4, false, "56 34 12", "ee ee ee ee", "40 12 34 56", S_OK},
    {4, 2, false, "78 56 34 12", "ee ee", "34 12", S_OK},
    {4, 3, false, "78 56 34 12", "ee ee ee", "56 34 12", S_OK},
    {4, 4, false, "78 56 34 12", "ee ee ee ee", "78 56 34 12", S_OK},
    {4, -3, false, "78 56 34 12", "ee ee ee", "12 34 56", S_OK},
    {4, -4, false, "78 56 34 12", "ee ee ee ee", "40 12 34 56", S_OK},
    {-3, 2, false, "12 34 56", "ee ee", "34 12", S_OK},
    {-3, 3, false, "12 34 56", "ee ee ee", "56 34 12", S_OK},
    {-3, 4, false, "12 34 56", "ee ee ee ee", "00 56 34 12", S_OK},
    {-3, -3, false, "12 34 56", "ee ee ee", "12 34 56", S_OK},
    {-4, 2, false, "40 12 34 56", "ee ee", "34 12", S_OK},
    {-4, 3, false, "40 12 34 56", "ee ee ee", "56 34 12", S_OK},
    {-4, 4, false, "40 12 34 56", "ee ee ee ee", "00 56 34 12", S_OK},
    {-2, -2, false, "12 34", "ee ee", "12 34", S_OK},
    // Equal big-endian forms move bytes unchanged, the AM824 label included.
    {-4, -4, false, "80 12 34 56", "ee ee ee ee", "80 12 34 56", S_OK},
    // Negative samples keep their sign through widening and narrowing.
    {2, 4, false, "00 80", "ee ee ee ee", "00 00 00 80", S_OK},
    {3, 4, false, "01 00 80", "ee ee ee ee", "00 01 00 80", S_OK},
    {-4, 4, false, "40 ff ff fe", "ee ee ee ee", "00 fe ff ff", S_OK},
    {4, -4, false, "00 00 00 80", "ee ee ee ee", "40 80 00 00", S_OK},
    {-3, 2, false, "80 00 01", "ee ee", "00 80", S_OK},
    // Pairs without a conversion write nothing.
    {-2, 2, false, "12 34", "ee ee", "ee ee", E_NOTIMPL},
    {-2, 4, false, "12 34", "ee ee ee ee", "ee ee ee ee", E_NOTIMPL},
    {4, -2, false, "78 56 34 12", "ee ee", "ee ee", E_NOTIMPL},
    {2, -2, false, "34 12", "ee ee", "ee ee", E_NOTIMPL},
    {-3, -4, false, "12 34 56", "ee ee ee ee", "ee ee ee ee", E_NOTIMPL},
    {-4, -3, false, "40 12 34 56", "ee ee ee", "ee ee ee", E_NOTIMPL},
    // Invalid forms.
    {5, 4, false, "00 00 00 00 00", "ee ee ee ee", "ee ee ee ee", E_INVALIDARG},
    {4, 1, false, "78 56 34 12", "ee", "ee", E_INVALIDARG},

    // Mix: the converted value is added in the destination's width.
    {2, 2, true, "00 01", "34 12", "34 13", S_OK},
    {4, 2, true, "ff ff 01 00", "00 01", "01 01", S_OK},   // 0x0001ffff narrows to 0x0001 (no rounding)
    {2, 3, true, "01 00", "ff ff ff", "ff 00 00", S_OK},   // -1 + 0x000100 = 0x0000ff
    {3, 4, true, "01 00 00", "05 00 00 00", "05 01 00 00", S_OK},
    {4, 4, true, "01 00 00 00", "ff ff ff ff", "00 00 00 00", S_OK},
    {-3, 4, true, "00 00 01", "00 ff 00 00", "00 00 01 00", S_OK},
    {-4, 3, true, "40 00 00 02", "fe ff ff", "00 00 00", S_OK},
    {2, -3, true, "01 00", "00 00 05", "00 01 05", S_OK},
    {-3, -3, true, "00 00 01", "00 00 ff", "00 01 00", S_OK},
    {-2, -2, true, "00 01", "00 ff", "01 00", S_OK},
    {4, -4, true, "00 01 00 00", "40 00 00 01", "40 00 00 02", S_OK},
    {-4, -4, true, "40 00 00 01", "40 00 00 01", "40 00 00 02", S_OK},
    {-4, -4, true, "40 00 00 01", "80 00 00 01", "40 00 00 02", S_OK},  // mixing writes the audio label
    {-4, 4, true, "40 00 00 01", "00 01 00 00", "00 02 00 00", S_OK},

    // Mix saturates at full scale in every destination form instead of wrapping into the other sign.
    {4, 4, true, "ff ff ff 7f", "01 00 00 00", "ff ff ff 7f", S_OK},
    {4, 4, true, "00 00 00 80", "ff ff ff ff", "00 00 00 80", S_OK},
    {2, 2, true, "ff 7f", "01 00", "ff 7f", S_OK},
    {2, 2, true, "00 80", "00 c0", "00 80", S_OK},
    {3, 3, true, "ff ff 7f", "00 00 40", "ff ff 7f", S_OK},
    {3, 3, true, "00 00 80", "ff ff ff", "00 00 80", S_OK},
    {4, 3, true, "ff ff ff 7f", "01 00 00", "ff ff 7f", S_OK},
    {-3, -3, true, "7f ff ff", "00 00 01", "7f ff ff", S_OK},
    {-2, -2, true, "80 00", "ff ff", "80 00", S_OK},
    // AM824 clips to -8388608..8388607 and keeps the label.
    {4, -4, true, "ff ff ff 7f", "40 7f ff ff", "40 7f ff ff", S_OK},
    {4, -4, true, "00 00 00 80", "40 ff ff ff", "40 80 00 00", S_OK},
    {-4, -4, true, "40 7f ff ff", "40 00 00 01", "40 7f ff ff", S_OK},
};

// Runs `check` for every pass the processor offers and every pair of forms with a conversion, copy and mix,
// until a check fails fatally.
void ForEveryPassAndPair(const std::function<void(CONVERSION_PASS, LONG, LONG, BOOLEAN)>& check) {
  const LONG forms[] = {2, 3, 4, -2, -3, -4};
  for (CONVERSION_PASS pass : {ConversionPassPortable, ConversionPassAvx2, ConversionPassAvx512}) {
    if (!IsConversionPassOffered(pass)) continue;
    for (LONG from : forms) {
      for (LONG to : forms) {
        for (BOOLEAN mix : {FALSE, TRUE}) {
          if (!CanConvertFrames(from, to, mix)) continue;
          check(pass, from, to, mix);
          if (::testing::Test::HasFatalFailure()) return;
        }
      }
    }
  }
}

TEST(ConvertFrames, EveryPairCopyAndMix) {
  for (const PairRow& row : kPairs) {
    std::vector<BYTE> in = Hex(row.in);
    std::vector<BYTE> out = Hex(row.before);
    HRESULT hr = ConvertFrames(out.data(), in.data(), 1, 0, row.source, 1, 0, row.destination, 1, 1, row.mix);
    EXPECT_EQ(hr, row.result) << row.source << " -> " << row.destination << (row.mix ? " mix " : " copy ") << row.in;
    EXPECT_EQ(ToHex(out), ToHex(Hex(row.after)))
        << row.source << " -> " << row.destination << (row.mix ? " mix " : " copy ") << row.in;
  }
}

// Runs convert four samples at a time with word accesses and finish one by one; every pair must give the same
// bytes as converting each sample alone. Seven samples: one group of four and a tail of three.
TEST(ConvertFrames, DenseRunsMatchSingleSamples) {
  const LONG forms[] = {2, 3, 4, -2, -3, -4};
  const ULONG n = 7;
  BYTE source[n * 4];
  BYTE base[n * 4];
  for (ULONG i = 0; i < sizeof source; ++i) {
    source[i] = static_cast<BYTE>(0x9d * i + 0x31);  // mixed signs and every bit position
    base[i] = static_cast<BYTE>(0x57 * i + 0xc4);
  }
  for (LONG from : forms) {
    for (LONG to : forms) {
      for (BOOLEAN mix : {FALSE, TRUE}) {
        BYTE dense[n * 4];
        BYTE single[n * 4];
        memcpy(dense, base, sizeof dense);
        memcpy(single, base, sizeof single);
        HRESULT hr = ConvertFrames(dense, source, 1, 0, from, 1, 0, to, 1, n, mix);
        for (ULONG i = 0; i < n; ++i) {
          ConvertFrames(single + i * SampleFormBytes(to), source + i * SampleFormBytes(from), 1, 0, from, 1, 0, to, 1,
                        1, mix);
        }
        EXPECT_EQ(0, memcmp(dense, single, sizeof dense))
            << from << " -> " << to << (mix ? " mix " : " copy ") << "(result " << std::hex << hr << ")";
      }
    }
  }
}

// Channel offsets and strides, on both the dense and the strided paths.
TEST(ConvertFrames, ChannelRangesMapFrameByFrame) {
  // Four interleaved 16-bit channels, three frames: sample (f, c) = f x 16 + c.
  SHORT source[12];
  for (int f = 0; f < 3; ++f) {
    for (int c = 0; c < 4; ++c) {
      source[f * 4 + c] = static_cast<SHORT>(f * 16 + c);
    }
  }
  // Channels 1 and 2 into channels 2 and 3 of a 5-channel 32-bit destination.
  INT32 destination[15];
  std::fill(std::begin(destination), std::end(destination), -1);
  ASSERT_EQ(ConvertFrames(destination, source, 4, 1, 2, 5, 2, 4, 2, 3, FALSE), S_OK);
  for (int f = 0; f < 3; ++f) {
    for (int c = 0; c < 5; ++c) {
      INT32 expected = (c == 2 || c == 3) ? (f * 16 + c - 1) * 65536 : -1;
      EXPECT_EQ(destination[f * 5 + c], expected) << "frame " << f << " channel " << c;
    }
  }
  // One channel of the interleaved source into a mono buffer (the per-channel client's case).
  INT32 mono[3] = {};
  ASSERT_EQ(ConvertFrames(mono, source, 4, 3, 2, 1, 0, 4, 1, 3, FALSE), S_OK);
  EXPECT_EQ(mono[0], 3 * 65536);
  EXPECT_EQ(mono[2], (32 + 3) * 65536);
  // All channels of equal layouts but different forms: the dense path.
  INT32 dense[12] = {};
  ASSERT_EQ(ConvertFrames(dense, source, 4, 0, 2, 4, 0, 4, 4, 3, FALSE), S_OK);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(dense[i], source[i] * 65536) << i;
  }
}

TEST(ConvertFrames, ArgumentsAreCheckedBeforeAnythingIsWritten) {
  INT32 a[4] = {1, 2, 3, 4};
  INT32 b[4] = {9, 9, 9, 9};
  struct {
    void* destination;
    const void* source;
    ULONG sourceChannels, sourceFirst, destinationChannels, destinationFirst, count;
    HRESULT result;
  } rows[] = {
      {nullptr, a, 2, 0, 2, 0, 2, E_POINTER},
      {b, nullptr, 2, 0, 2, 0, 2, E_POINTER},
      {b, a, 2, 0, 2, 0, 0, E_INVALIDARG},  // no channels
      {b, a, 2, 1, 2, 0, 2, E_INVALIDARG},  // source first + count beyond its channels
      {b, a, 2, 0, 2, 1, 2, E_INVALIDARG},  // destination first + count beyond its channels
      {b, a, 2, 2, 2, 0, 1, E_INVALIDARG},  // first channel itself out of range
      {b, a, 0, 0, 2, 0, 1, E_INVALIDARG},
      {b, a, 2, 0xFFFFFFFF, 2, 0, 2, E_INVALIDARG},  // first + count wraps in 32 bits
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ConvertFrames(row.destination, row.source, row.sourceChannels, row.sourceFirst, 4,
                            row.destinationChannels, row.destinationFirst, 4, row.count, 2, FALSE),
              row.result);
    EXPECT_EQ(b[0], 9);
  }
  EXPECT_EQ(ConvertFrames(nullptr, nullptr, 0, 0, 7, 0, 0, 7, 0, 0, FALSE), S_OK) << "zero frames return at once";
}

// The plain copy moves every byte, also when a 3-byte form gives an odd byte count.
TEST(ConvertFrames, PlainCopyOfOddByteCountIsComplete) {
  BYTE source[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  BYTE destination[10] = {};
  ASSERT_EQ(ConvertFrames(destination, source, 1, 0, 3, 1, 0, 3, 1, 3, FALSE), S_OK);
  EXPECT_EQ(0, std::memcmp(destination, source, 9));
  EXPECT_EQ(destination[9], 0);
}

// A 3-byte source that ends at an unmapped page: reading its last sample must not touch the next byte.
TEST(ConvertFrames, PackedSourceIsNotReadPastItsEnd) {
  long page = sysconf(_SC_PAGESIZE);
  auto* map = static_cast<BYTE*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(map, MAP_FAILED);
  ASSERT_EQ(mprotect(map + page, page, PROT_NONE), 0);
  const ULONG frames = 5;
  BYTE* source = map + page - frames * 2 * 3;  // stereo, 3 bytes per sample, ends at the guard page
  for (ULONG i = 0; i < frames * 2 * 3; ++i) {
    source[i] = static_cast<BYTE>(i + 1);
  }
  // The last frame's bytes are 0x19 0x1a 0x1b and 0x1c 0x1d 0x1e.
  INT32 destination[frames * 2] = {};
  ASSERT_EQ(ConvertFrames(destination, source, 2, 0, SAMPLE_FORM_INT24, 2, 0, 4, 2, frames, FALSE), S_OK);
  EXPECT_EQ(static_cast<UINT32>(destination[9]), 0x1e1d1c00u);
  ASSERT_EQ(ConvertFrames(destination, source, 2, 1, SAMPLE_FORM_INT24, 2, 1, 4, 1, frames, TRUE), S_OK);
  EXPECT_EQ(static_cast<UINT32>(destination[9]), 0x3c3a3800u);
  ASSERT_EQ(ConvertFrames(destination, source, 2, 0, SAMPLE_FORM_INT24_BE, 2, 0, 4, 2, frames, FALSE), S_OK);
  EXPECT_EQ(static_cast<UINT32>(destination[8]), 0x191a1b00u);
  EXPECT_EQ(static_cast<UINT32>(destination[9]), 0x1c1d1e00u);
  munmap(map, 2 * page);
}

// Every pass the processor offers, against the reference of one sample per call, over every pair of forms,
// the three layouts the passes treat apart (dense, one channel out of a stereo frame, one channel into one),
// run lengths around the vector widths and around the length from which a dense run aligns its destination
// first (256 samples), every byte alignment, and a destination 16, 32 and 48 bytes into a cache line (where a
// mix goes to the line in pieces). Bytes outside the run must stay as they were.
TEST(ConvertFrames, EveryPassMatchesSampleBySampleOverLengthsAndAlignments) {
  const ULONG lengths[] = {1, 3, 7, 8, 9, 15, 16, 17, 24, 31, 33, 67, 96, 127, 128, 129, 137};
  struct Shape {
    const char* name;
    ULONG sourceChannels, sourceFirst, destinationChannels, destinationFirst, count;
  };
  const Shape shapes[] = {
      {"dense stereo", 2, 0, 2, 0, 2},
      {"left of stereo", 2, 0, 1, 0, 1},
      {"right of stereo", 2, 1, 1, 0, 1},
      {"into left", 1, 0, 2, 0, 1},
      {"into right", 1, 0, 2, 1, 1},
  };
  constexpr size_t kRoom = 137 * 2 * 4 + 64;
  alignas(64) BYTE source[kRoom];
  alignas(64) BYTE base[kRoom];
  for (size_t i = 0; i < kRoom; ++i) {
    source[i] = static_cast<BYTE>(0x9d * i + 0x31);
    base[i] = static_cast<BYTE>(0x57 * i + 0xc4);
  }
  ForEveryPassAndPair([&](CONVERSION_PASS pass, LONG from, LONG to, BOOLEAN mix) {
    for (const Shape& shape : shapes) {
      for (ULONG frames : lengths) {
        for (ULONG align : {0u, 1u, 2u, 3u, 16u, 32u, 48u}) {
          alignas(64) BYTE passed[kRoom];
          alignas(64) BYTE single[kRoom];
          memcpy(passed, base, kRoom);
          memcpy(single, base, kRoom);
          const BYTE* in = source + (3 - align % 4);
          ASSERT_EQ(ConvertFramesInPass(pass, passed + align, in, shape.sourceChannels, shape.sourceFirst, from,
                                        shape.destinationChannels, shape.destinationFirst, to, shape.count,
                                        frames, mix),
                    S_OK);
          const size_t sourceFrame = shape.sourceChannels * SampleFormBytes(from);
          const size_t destinationFrame = shape.destinationChannels * SampleFormBytes(to);
          for (ULONG f = 0; f < frames; ++f) {
            ConvertFramesInPass(ConversionPassPortable, single + align + f * destinationFrame,
                                in + f * sourceFrame, shape.sourceChannels, shape.sourceFirst, from,
                                shape.destinationChannels, shape.destinationFirst, to, shape.count, 1, mix);
          }
          ASSERT_EQ(0, memcmp(passed, single, kRoom))
              << "pass " << pass << ", " << from << " -> " << to << (mix ? " mix, " : " copy, ") << shape.name
              << ", " << frames << " frames, alignment " << align;
        }
      }
    }
  });
}

// A form's boundary samples as bytes: zero, the smallest step either way, full scale either way and one step
// inside it, half scale either way. An AM824 quadlet carries the audio label before its sample.
std::vector<std::vector<BYTE>> EdgeSamples(LONG form) {
  const ULONG audioBytes = form == SAMPLE_FORM_AM824 ? 3 : SampleFormBytes(form);
  struct Edge {
    BYTE top, middle, bottom;  // most significant byte, the bytes between, least significant byte
  };
  const Edge edges[] = {{0x00, 0x00, 0x00}, {0x00, 0x00, 0x01}, {0xFF, 0xFF, 0xFF},
                        {0x7F, 0xFF, 0xFF}, {0x7F, 0xFF, 0xFE}, {0x80, 0x00, 0x00},
                        {0x80, 0x00, 0x01}, {0x40, 0x00, 0x00}, {0xC0, 0x00, 0x00}};
  std::vector<std::vector<BYTE>> samples;
  for (const Edge& edge : edges) {
    std::vector<BYTE> significance(audioBytes, edge.middle);  // most significant first
    significance.front() = edge.top;
    significance.back() = edge.bottom;
    std::vector<BYTE> bytes;
    if (form == SAMPLE_FORM_AM824) bytes.push_back(0x40);
    if (form > 0) {
      bytes.insert(bytes.end(), significance.rbegin(), significance.rend());
    } else {
      bytes.insert(bytes.end(), significance.begin(), significance.end());
    }
    samples.push_back(bytes);
  }
  return samples;
}

// Every pass against one sample per call of the portable pass, with every boundary sample of the source form
// meeting every boundary sample of the destination form (where a mix saturates, or wraps into the label, if
// anywhere), dense and through the split and join of a stereo plane.
TEST(ConvertFrames, EveryPassMatchesSampleBySampleOverBoundarySamples) {
  ForEveryPassAndPair([&](CONVERSION_PASS pass, LONG from, LONG to, BOOLEAN mix) {
    const std::vector<std::vector<BYTE>> sourceEdges = EdgeSamples(from), destinationEdges = EdgeSamples(to);
    const size_t sb = SampleFormBytes(from), db = SampleFormBytes(to);
    // Sample i pairs source edge i mod E with destination edge i / E: 81 samples, past five groups of 16.
    const size_t n = sourceEdges.size() * destinationEdges.size();
    std::vector<BYTE> source, before;
    for (size_t i = 0; i < n; ++i) {
      const auto& in = sourceEdges[i % sourceEdges.size()];
      const auto& out = destinationEdges[i / sourceEdges.size()];
      source.insert(source.end(), in.begin(), in.end());
      before.insert(before.end(), out.begin(), out.end());
    }
    std::vector<BYTE> reference = before;
    for (size_t i = 0; i < n; ++i) {
      ASSERT_EQ(ConvertFramesInPass(ConversionPassPortable, &reference[i * db], &source[i * sb], 1, 0, from, 1, 0, to,
                                    1, 1, mix),
                S_OK);
    }
    const std::string what = "pass " + std::to_string(pass) + ", " + std::to_string(from) + " -> " +
                             std::to_string(to) + (mix ? " mix" : " copy");

    std::vector<BYTE> dense = before;
    ASSERT_EQ(ConvertFramesInPass(pass, dense.data(), source.data(), 1, 0, from, 1, 0, to, 1, ULONG(n), mix), S_OK);
    EXPECT_EQ(ToHex(dense), ToHex(reference)) << what << ", dense";

    // The same samples as a stereo plane of n / 2 frames split into its two channels and joined back.
    const size_t frames = n / 2;
    std::vector<BYTE> left(frames * db), right(frames * db), expectedLeft(frames * db), expectedRight(frames * db);
    for (size_t f = 0; f < frames; ++f) {
      memcpy(&left[f * db], &before[2 * f * db], db);
      memcpy(&right[f * db], &before[(2 * f + 1) * db], db);
      memcpy(&expectedLeft[f * db], &reference[2 * f * db], db);
      memcpy(&expectedRight[f * db], &reference[(2 * f + 1) * db], db);
    }
    void* split[2] = {left.data(), right.data()};
    const void* stereo[1] = {source.data()};
    ASSERT_EQ(ConvertPlanesInPass(pass, split, 1, 0, 0, to, stereo, 2, 0, 0, from, 2, ULONG(frames), mix), S_OK);
    EXPECT_EQ(ToHex(left), ToHex(expectedLeft)) << what << ", split left";
    EXPECT_EQ(ToHex(right), ToHex(expectedRight)) << what << ", split right";

    std::vector<BYTE> sourceLeft(frames * sb), sourceRight(frames * sb);
    for (size_t f = 0; f < frames; ++f) {
      memcpy(&sourceLeft[f * sb], &source[2 * f * sb], sb);
      memcpy(&sourceRight[f * sb], &source[(2 * f + 1) * sb], sb);
    }
    std::vector<BYTE> joined(before.begin(), before.begin() + 2 * frames * db);
    void* joinedPlane[1] = {joined.data()};
    const void* mono[2] = {sourceLeft.data(), sourceRight.data()};
    ASSERT_EQ(ConvertPlanesInPass(pass, joinedPlane, 2, 0, 0, to, mono, 1, 0, 0, from, 2, ULONG(frames), mix), S_OK);
    EXPECT_EQ(ToHex(joined), ToHex(std::vector<BYTE>(reference.begin(), reference.begin() + 2 * frames * db)))
        << what << ", joined";
  });
}

// A mix of quiet samples is their plain sum; one sample driven past full scale (either way) saturates and
// leaves the others in its vector summed, in every pass, stereo into stereo and two channels joined into one:
// in the first vector, in the middle of one, and in the short vector at the end, with the destination on a
// cache line and a quarter of one past it.
TEST(ConvertFrames, MixSaturatesOnlyTheSamplesThatOverflow) {
  constexpr ULONG kFrames = 27;  // 54 samples: whole vectors of every pass, then a tail
  constexpr ULONG kSamples = 2 * kFrames;
  for (CONVERSION_PASS pass : {ConversionPassPortable, ConversionPassAvx2, ConversionPassAvx512}) {
    if (!IsConversionPassOffered(pass)) continue;
    for (ULONG offset : {0u, 4u}) {
      for (ULONG loud : {0u, 5u, 13u, 37u, 49u, kSamples}) {  // kSamples: none loud
        INT32 source[kSamples], left[kFrames], right[kFrames], expected[kSamples];
        alignas(64) INT32 mixedBuffer[kSamples + 4], joinedBuffer[kSamples + 4];
        INT32* mixed = mixedBuffer + offset;
        INT32* joined = joinedBuffer + offset;
        for (ULONG i = 0; i < kSamples; ++i) {
          source[i] = static_cast<INT32>(i * 7) - 40;
          mixed[i] = static_cast<INT32>(i * 1000) - 9000;
          expected[i] = source[i] + mixed[i];
        }
        if (loud < kSamples) {
          source[loud] = 100;
          mixed[loud] = INT32_MAX - 5;
          expected[loud] = INT32_MAX;
          source[loud + 2] = -100;
          mixed[loud + 2] = INT32_MIN + 5;
          expected[loud + 2] = INT32_MIN;
        }
        memcpy(joined, mixed, kSamples * sizeof(INT32));
        for (ULONG f = 0; f < kFrames; ++f) {
          left[f] = source[2 * f];
          right[f] = source[2 * f + 1];
        }
        ASSERT_EQ(ConvertFramesInPass(pass, mixed, source, 2, 0, 4, 2, 0, 4, 2, kFrames, TRUE), S_OK);
        void* stereo[1] = {joined};
        const void* channels[2] = {left, right};
        ASSERT_EQ(ConvertPlanesInPass(pass, stereo, 2, 0, 0, 4, channels, 1, 0, 0, 4, 2, kFrames, TRUE), S_OK);
        for (ULONG i = 0; i < kSamples; ++i) {
          EXPECT_EQ(mixed[i], expected[i]) << "pass " << pass << ", offset " << offset << ", loud " << loud
                                           << ", sample " << i;
          EXPECT_EQ(joined[i], expected[i]) << "pass " << pass << ", offset " << offset << ", loud " << loud
                                            << ", sample " << i << " joined";
        }
      }
    }
  }
}

// A buffer mixed into itself: each sample doubled, saturating, in every pass (a pass that read any source
// sample after writing its destination would double some twice).
TEST(ConvertFrames, MixingABufferIntoItselfDoublesEachSampleAndSaturates) {
  constexpr ULONG kFrames = 40;
  for (CONVERSION_PASS pass : {ConversionPassPortable, ConversionPassAvx2, ConversionPassAvx512}) {
    if (!IsConversionPassOffered(pass)) continue;
    alignas(64) INT32 samples[2 * kFrames];
    INT64 expected[2 * kFrames];
    for (ULONG i = 0; i < 2 * kFrames; ++i) {
      samples[i] = i % 7 == 3 ? INT32_MAX - 9 : i % 7 == 5 ? INT32_MIN + 9 : static_cast<INT32>(i * 1000) - 30000;
      expected[i] = std::clamp<INT64>(2 * INT64{samples[i]}, INT32_MIN, INT32_MAX);
    }
    ASSERT_EQ(ConvertFramesInPass(pass, samples, samples, 2, 0, 4, 2, 0, 4, 2, kFrames, TRUE), S_OK);
    for (ULONG i = 0; i < 2 * kFrames; ++i) EXPECT_EQ(samples[i], expected[i]) << "pass " << pass << ", sample " << i;
  }
}

// A device's stereo plane against a client's two one-channel buffers, both channels at once (a split into
// the buffers, a join into the plane), in every pass, against one sample per call: every pair of forms, copy
// and mix, lengths around the vector widths and byte alignments. Bytes outside the runs stay as they were.
TEST(ConvertFrames, ChannelPairsAcrossPlanesMatchSampleBySample) {
  const ULONG lengths[] = {1, 7, 8, 9, 15, 16, 17, 31, 33, 67};
  constexpr size_t kRoom = 137 * 2 * 4 + 8;
  struct Side {
    BYTE bytes[3][kRoom];
  };
  Side source;
  Side base;
  for (size_t plane = 0; plane < 3; ++plane) {
    for (size_t i = 0; i < kRoom; ++i) {
      source.bytes[plane][i] = static_cast<BYTE>(0x9d * i + 0x31 + 0x45 * plane);
      base.bytes[plane][i] = static_cast<BYTE>(0x57 * i + 0xc4 + 0x23 * plane);
    }
  }
  ForEveryPassAndPair([&](CONVERSION_PASS pass, LONG from, LONG to, BOOLEAN mix) {
    for (BOOLEAN split : {TRUE, FALSE}) {
      for (ULONG frames : lengths) {
        for (ULONG align = 0; align < 4; ++align) {
          Side passed = base;
          Side single = base;
          // Split: plane 0 (stereo) into planes 1 and 2. Join: planes 1 and 2 into plane 0 (stereo).
          const ULONG stereoPlane = 0;
          const void* in[3];
          void* out[3];
          void* reference[3];
          for (size_t plane = 0; plane < 3; ++plane) {
            in[plane] = source.bytes[plane] + (3 - align);
            out[plane] = passed.bytes[plane] + align;
            reference[plane] = single.bytes[plane] + align;
          }
          const void* const* sources = split ? in : in + 1;
          void* const* destinations = split ? out + 1 : out;
          ASSERT_EQ(ConvertPlanesInPass(pass, destinations, split ? 1 : 2, 0, 0, to, sources, split ? 2 : 1, 0,
                                        0, from, 2, frames, mix),
                    S_OK);
          for (ULONG c = 0; c < 2; ++c) {
            for (ULONG f = 0; f < frames; ++f) {
              const BYTE* one = static_cast<const BYTE*>(split ? in[stereoPlane] : in[1 + c]);
              BYTE* into = static_cast<BYTE*>(split ? reference[1 + c] : reference[stereoPlane]);
              ULONG sourceChannels = split ? 2 : 1, destinationChannels = split ? 1 : 2;
              ConvertFramesInPass(ConversionPassPortable,
                                  into + f * destinationChannels * SampleFormBytes(to),
                                  one + f * sourceChannels * SampleFormBytes(from), sourceChannels,
                                  split ? c : 0, from, destinationChannels, split ? 0 : c, to, 1, 1, mix);
            }
          }
          ASSERT_EQ(0, memcmp(&passed, &single, sizeof passed))
              << "pass " << pass << ", " << from << " -> " << to << (mix ? " mix, " : " copy, ")
              << (split ? "split, " : "join, ") << frames << " frames, alignment " << align;
        }
      }
    }
  });
}

// A prepared layout writes what its arguments ask, sample by sample, wherever the range lies: inside one plane
// on each side (an interleaved stream, one channel out of or into a pair, the middle of a wider plane, a later
// plane), whole planes of one form, a stereo plane against one-channel planes, and a range cut into runs;
// from frames other than the first; a null plane on either side is skipped, and no frames write nothing.
TEST(ConvertFrames, PreparedLayoutsMatchSampleBySample) {
  struct LayoutRow {
    ULONG sourcePerPlane, sourceFirst, destinationPerPlane, destinationFirst, count;
  };
  const LayoutRow layouts[] = {
      {2, 0, 2, 0, 2},  // interleaved stereo, whole
      {2, 1, 1, 0, 1},  // the right channel into a one-channel plane
      {1, 0, 2, 1, 1},  // a one-channel plane into the right channel
      {4, 1, 2, 0, 2},  // the middle of a four-channel plane
      {2, 2, 2, 0, 2},  // the second stereo plane of a source
      {2, 0, 1, 0, 2},  // a stereo plane split into one-channel planes
      {1, 0, 2, 0, 2},  // one-channel planes joined into a stereo plane
      {2, 1, 1, 0, 3},  // a range cut into runs
  };
  constexpr ULONG kPlanes = 4;
  constexpr size_t kRoom = (5 + 96) * 4 * 4 + 8;
  struct Side {
    BYTE bytes[kPlanes][kRoom];
  };
  Side source;
  Side base;
  for (size_t plane = 0; plane < kPlanes; ++plane) {
    for (size_t i = 0; i < kRoom; ++i) {
      source.bytes[plane][i] = static_cast<BYTE>(0x9d * i + 0x31 + 0x45 * plane);
      base.bytes[plane][i] = static_cast<BYTE>(0x57 * i + 0xc4 + 0x23 * plane);
    }
  }
  const LONG forms[] = {2, 3, 4, -2, -3, -4};
  for (LONG from : forms) {
    for (LONG to : forms) {
      for (BOOLEAN mix : {FALSE, TRUE}) {
        if (!CanConvertFrames(from, to, mix)) continue;
        const ULONG sb = SampleFormBytes(from), db = SampleFormBytes(to);
        for (const LayoutRow& row : layouts) {
          PlaneConversion conversion;
          PreparePlaneConversion(&conversion, row.destinationPerPlane, row.destinationFirst, to, row.sourcePerPlane,
                                 row.sourceFirst, from, row.count, mix);
          for (ULONG frames : {0u, 1u, 17u, 96u}) {
            for (int skipped = -1; skipped < 2; ++skipped) {  // -1: no plane null; 0: a source, 1: a destination
              Side prepared = base;
              Side single = base;
              const void* in[kPlanes];
              void* out[kPlanes];
              for (size_t plane = 0; plane < kPlanes; ++plane) {
                in[plane] = source.bytes[plane] + 1;
                out[plane] = prepared.bytes[plane] + 2;
              }
              const ULONG nullPlane = skipped == 0 ? (row.sourceFirst + row.count - 1) / row.sourcePerPlane
                                                   : (row.destinationFirst + row.count - 1) / row.destinationPerPlane;
              if (skipped == 0) in[nullPlane] = nullptr;
              if (skipped == 1) out[nullPlane] = nullptr;
              const ULONG sourceFrame = 3, destinationFrame = 5;
              ConvertPlanesPrepared(conversion, out, destinationFrame, in, sourceFrame, frames);
              for (ULONG k = 0; k < row.count; ++k) {
                const ULONG s = row.sourceFirst + k, d = row.destinationFirst + k;
                const ULONG sp = s / row.sourcePerPlane, dp = d / row.destinationPerPlane;
                if ((skipped == 0 && sp == nullPlane) || (skipped == 1 && dp == nullPlane)) continue;
                for (ULONG f = 0; f < frames; ++f) {
                  const BYTE* one =
                      source.bytes[sp] + 1 + ((sourceFrame + f) * row.sourcePerPlane + s % row.sourcePerPlane) * sb;
                  BYTE* into = single.bytes[dp] + 2 +
                               ((destinationFrame + f) * row.destinationPerPlane + d % row.destinationPerPlane) * db;
                  ConvertFramesInPass(ConversionPassPortable, into, one, 1, 0, from, 1, 0, to, 1, 1, mix);
                }
              }
              ASSERT_EQ(0, memcmp(&prepared, &single, sizeof prepared))
                  << from << " -> " << to << (mix ? " mix, " : " copy, ") << "layout " << (&row - layouts) << ", "
                  << frames << " frames, null plane " << skipped;
            }
          }
        }
      }
    }
  }
}

// Every pass ends its reads at the source's last sample and its writes at the destination's last sample: both
// buffers end where an unmapped page begins.
TEST(ConvertFrames, NoPassTouchesBytesPastEitherBuffer) {
  long page = sysconf(_SC_PAGESIZE);
  auto* map = static_cast<BYTE*>(mmap(nullptr, 4 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(map, MAP_FAILED);
  ASSERT_EQ(mprotect(map + page, page, PROT_NONE), 0);
  ASSERT_EQ(mprotect(map + 3 * page, page, PROT_NONE), 0);
  BYTE* sourceEnd = map + page;
  BYTE* destinationEnd = map + 3 * page;
  memset(map, 0x5a, page);
  ForEveryPassAndPair([&](CONVERSION_PASS pass, LONG from, LONG to, BOOLEAN mix) {
    for (ULONG frames : {9u, 17u, 40u}) {
      // Stereo to stereo, then the right channel out of stereo and into it: the last sample of each side
      // is the buffer's last.
      const ULONG sb = SampleFormBytes(from), db = SampleFormBytes(to);
      EXPECT_EQ(ConvertFramesInPass(pass, destinationEnd - frames * 2 * db, sourceEnd - frames * 2 * sb, 2, 0,
                                    from, 2, 0, to, 2, frames, mix),
                S_OK);
      EXPECT_EQ(ConvertFramesInPass(pass, destinationEnd - frames * db, sourceEnd - frames * 2 * sb, 2, 1,
                                    from, 1, 0, to, 1, frames, mix),
                S_OK);
      EXPECT_EQ(ConvertFramesInPass(pass, destinationEnd - frames * 2 * db, sourceEnd - frames * sb, 1, 0,
                                    from, 2, 1, to, 1, frames, mix),
                S_OK);
      // Both channels of a stereo plane into two one-channel planes and back, the second ending at the
      // unmapped page.
      void* split[2] = {map + 2 * page, destinationEnd - frames * db};
      const void* stereo[1] = {sourceEnd - frames * 2 * sb};
      EXPECT_EQ(ConvertPlanesInPass(pass, split, 1, 0, 0, to, stereo, 2, 0, 0, from, 2, frames, mix), S_OK);
      void* joined[1] = {destinationEnd - frames * 2 * db};
      const void* mono[2] = {map, sourceEnd - frames * sb};
      EXPECT_EQ(ConvertPlanesInPass(pass, joined, 2, 0, 0, to, mono, 1, 0, 0, from, 2, frames, mix), S_OK);
    }
  });
  munmap(map, 4 * page);
}

// A stereo plane split into two one-channel planes, or joined from them, with a form that is not one:
// refused in every pass, nothing written (the split and join runs are looked up by form).
TEST(ConvertFrames, SplitsAndJoinsRefuseAFormThatIsNotOne) {
  INT32 stereo[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  INT32 left[4] = {1, 3, 5, 7}, right[4] = {2, 4, 6, 8};
  for (CONVERSION_PASS pass : {ConversionPassPortable, ConversionPassAvx2, ConversionPassAvx512}) {
    if (!IsConversionPassOffered(pass)) continue;
    for (auto [from, to] : {std::pair<LONG, LONG>{5, 4}, {4, 5}, {-1, 4}, {4, 0}}) {
      for (BOOLEAN mix : {FALSE, TRUE}) {
        INT32 a[4] = {9, 9, 9, 9}, b[4] = {9, 9, 9, 9}, joined[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        void* split[2] = {a, b};
        const void* stereoPlane[1] = {stereo};
        EXPECT_EQ(ConvertPlanesInPass(pass, split, 1, 0, 0, to, stereoPlane, 2, 0, 0, from, 2, 4, mix), E_INVALIDARG);
        ConvertPlanes(split, 1, 0, 0, to, stereoPlane, 2, 0, 0, from, 2, 4, mix);
        void* joinedPlane[1] = {joined};
        const void* mono[2] = {left, right};
        EXPECT_EQ(ConvertPlanesInPass(pass, joinedPlane, 2, 0, 0, to, mono, 1, 0, 0, from, 2, 4, mix), E_INVALIDARG);
        ConvertPlanes(joinedPlane, 2, 0, 0, to, mono, 1, 0, 0, from, 2, 4, mix);
        for (INT32 v : a) EXPECT_EQ(v, 9) << from << " -> " << to;
        for (INT32 v : b) EXPECT_EQ(v, 9) << from << " -> " << to;
        for (INT32 v : joined) EXPECT_EQ(v, 9) << from << " -> " << to;
      }
    }
  }
}

}  // namespace
