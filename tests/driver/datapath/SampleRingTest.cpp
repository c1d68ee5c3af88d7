/*
 * Tests SampleRing, a ring of one or more byte planes in which each plane may have a guard region
 * after its end that mirrors the plane's first bytes, so a run that wraps can be read as one run.
 * Each test builds its own ring and moves it with CommitWrite and Consume, which both take the
 * current position and a count. Together the tests pin down the one free byte that is always kept,
 * refilling with fill patterns on Consume and Clear, and strided planes. They also cover
 * allocation, reallocation and failed allocation, where the verifier's pool counters show whether
 * planes were freed.
 */
#include <PoolTags.h>
#include <SampleRing.h>
#include <gtest/gtest.h>
#include <km/Verifier.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace {

// Bytes first, first + 1, and so on, wrapping as BYTE, so every offset of a run is distinct and a
// misplaced byte fails memcmp.
std::vector<BYTE> Counting(size_t n, BYTE first = 1) {
  std::vector<BYTE> bytes(n);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

// Moves both positions to `position` of an empty byte ring (write, then consume what was written).
void MoveTo(SampleRing& ring, ULONG position) {
  // From positions 0 the commit advances the write position by `position` and the consume catches
  // the read position up to it. This needs `position` below the free space, which is size - 1.
  ASSERT_EQ(ring.CommitWrite(0, position), S_OK);
  ASSERT_EQ(ring.Consume(0, position), S_OK);
}

TEST(SampleRing, WriteAcrossTheEndIsMirroredAndReadsAsOneRun) {
  SampleRing ring;
  ASSERT_EQ(ring.Allocate(1024, 2, 400, FALSE), S_OK);
  // At 1000 in a ring of 1024, a write of 100 bytes puts 24 before the end and 76 at the start.
  // The guard of 400 covers all 76.
  MoveTo(ring, 1000);
  std::vector<BYTE> data = Counting(100);
  const void* sources[2] = {data.data(), data.data()};
  ASSERT_EQ(ring.WritePlanes(sources, 0, 100), S_OK);
  for (ULONG k = 0; k < 2; ++k) {
    BYTE* plane = ring.Plane(k);
    EXPECT_EQ(0, memcmp(plane + 1000, data.data(), 24)) << "24 bytes before the end";
    EXPECT_EQ(0, memcmp(plane, data.data() + 24, 76)) << "76 bytes at the start";
    EXPECT_EQ(0, memcmp(plane + 1024, data.data() + 24, 76)) << "the 76 bytes mirrored after the end";
    EXPECT_EQ(0, memcmp(plane + 1000, data.data(), 100)) << "a reader sees one run through the mirror";
  }
  // 1000 + 100 - 1024 = 76.
  EXPECT_EQ(ring.WritePosition(), 76u);

  ULONG position, first, second;
  // With TRUE the regions split at the plane end (24 + 76). With FALSE the mirror makes all 100
  // bytes one region.
  ring.GetReadRegions(&position, &first, &second, TRUE);
  EXPECT_EQ(position, 1000u);
  EXPECT_EQ(first, 24u);
  EXPECT_EQ(second, 76u);
  ring.GetReadRegions(&position, &first, &second, FALSE);
  EXPECT_EQ(first, 100u);
  EXPECT_EQ(second, 0u);
}

TEST(SampleRing, GuardCoversOnlyItsBytes) {
  SampleRing ring;
  ASSERT_EQ(ring.Allocate(64, 1, 8, FALSE), S_OK);
  MoveTo(ring, 48);
  std::vector<BYTE> data = Counting(40);
  const void* sources[1] = {data.data()};
  // The guard of 8 mirrors only the first 8 of the 24 wrapped bytes.
  ASSERT_EQ(ring.WritePlanes(sources, 0, 40), S_OK);  // 16 before the end, 24 from the start
  EXPECT_EQ(0, memcmp(ring.Plane(0) + 64, data.data() + 16, 8)) << "the mirror holds the first 8 bytes";
  ULONG position, first, second;
  ring.GetReadRegions(&position, &first, &second, FALSE);
  // The first region reaches through the guard as far as it is filled. The remaining 16 wrapped
  // bytes form the second region.
  EXPECT_EQ(first, 24u) << "16 up to the end plus the 8 guard bytes";
  EXPECT_EQ(second, 16u);
}

TEST(SampleRing, FreeSpaceKeepsOneByteAndCommitChecksIt) {
  SampleRing ring;
  ASSERT_EQ(ring.Allocate(16, 1, 0, FALSE), S_OK);
  // 16 bytes minus the byte kept free is 15. From position 4 up to the read position 0, it is 16 -
  // 4 - 1 = 11.
  EXPECT_EQ(ring.FreeSpace(SampleRing::kWritePosition), 15u);
  EXPECT_EQ(ring.FreeSpace(4), 11u);
  EXPECT_EQ(ring.FreeSpace(16), 0u) << "a position beyond the ring";
  // 12 exceeds the 11 free bytes from position 4.
  EXPECT_EQ(ring.CommitWrite(4, 12), E_INVALIDARG);
  EXPECT_EQ(ring.WritePosition(), 0u) << "a refused commit changes nothing";
  EXPECT_EQ(ring.CommitWrite(16, 0), E_INVALIDARG);
  EXPECT_EQ(ring.CommitWrite(4, 11), S_OK);
  EXPECT_EQ(ring.WritePosition(), 15u);
  EXPECT_EQ(ring.FreeSpace(SampleRing::kWritePosition), 0u);
  // The write position is now 7, which leaves 16 - 7 - 1 = 8 bytes free.
  EXPECT_EQ(ring.CommitWrite(7, 0), S_OK);
  EXPECT_EQ(ring.WritePosition(), 7u) << "a count of 0 only moves the write position";
  std::vector<BYTE> data = Counting(20);
  const void* sources[1] = {data.data()};
  EXPECT_EQ(ring.WritePlanes(sources, 0, 9), E_INVALIDARG) << "8 bytes are free from 7";
  EXPECT_EQ(ring.WritePlanes(sources, 0, 8), S_OK);
}

TEST(SampleRing, ReadPlanesAcrossTheEnd) {
  SampleRing ring;
  ASSERT_EQ(ring.Allocate(32, 2, 0, FALSE), S_OK);
  // 30 bytes from 20 in a 32-byte ring without a guard: 12 bytes before the end and 18 at the
  // start.
  MoveTo(ring, 20);
  std::vector<BYTE> a = Counting(30, 1), b = Counting(30, 101);
  const void* sources[2] = {a.data(), b.data()};
  ASSERT_EQ(ring.WritePlanes(sources, 0, 30), S_OK);
  std::vector<BYTE> outA(30), outB(30);
  // A null destination skips its plane, but the read position still advances. The read at 276
  // therefore continues from byte 25 in plane 1.
  void* destinations[2] = {outA.data(), nullptr};
  EXPECT_EQ(ring.ReadPlanes(destinations, 31), E_INVALIDARG) << "more than is readable";
  // A count equal to the size is refused as well.
  EXPECT_EQ(ring.ReadPlanes(destinations, 32), E_INVALIDARG) << "not below the size";
  ASSERT_EQ(ring.ReadPlanes(destinations, 25), S_OK);
  EXPECT_EQ(0, memcmp(outA.data(), a.data(), 25));
  destinations[0] = nullptr;
  destinations[1] = outB.data();
  ASSERT_EQ(ring.ReadPlanes(destinations, 5), S_OK);
  EXPECT_EQ(0, memcmp(outB.data(), b.data() + 25, 5));
  EXPECT_EQ(ring.ReadPosition(), ring.WritePosition());
}

TEST(SampleRing, ConsumeRefillsWithThePatterns) {
  // Three refills of 8 bytes at 28 (wrapping into the 4-byte guard) on a 2-plane ring of 32.
  const BYTE frame[6] = {0x40, 0x41, 0x42, 0x43, 0x44, 0x80};
  // A pattern with length 0 refills its own plane with the byte it points to. A pattern of
  // non-zero length on plane 0 is used for every plane whose own pattern is null.
  const BYTE ones[1] = {0x11};
  const BYTE twos[1] = {0x22};
  struct Row {
    const char* what;
    const BYTE* pattern0;
    ULONG length;
    const BYTE* pattern1;
    BYTE expected[2][8];  // bytes at ring positions 28..31, 0..3 of each plane
  } rows[] = {
      {"no pattern: zeros", nullptr, 0, twos, {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}}},
      // The frame pattern is laid by ring position: 28 % 6 = 4, so the run starts at frame[4].
      {"plane 0's pattern on every plane",
       frame,
       6,
       nullptr,
       {{0x44, 0x80, 0x40, 0x41, 0x40, 0x41, 0x42, 0x43}, {0x44, 0x80, 0x40, 0x41, 0x40, 0x41, 0x42, 0x43}}},
      {"each plane its own unit pattern",
       ones,
       0,
       twos,
       {{0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}, {0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22}}},
      {"a plane without its own pattern refills with zeros",
       ones,
       0,
       nullptr,
       {{0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}, {0, 0, 0, 0, 0, 0, 0, 0}}},
  };
  for (const Row& row : rows) {
    SampleRing ring;
    ASSERT_EQ(ring.Allocate(32, 2, 4, FALSE), S_OK);
    ring.SetFillPattern(0, row.pattern0, row.length);
    ring.SetFillPattern(1, row.pattern1, 0);
    for (ULONG k = 0; k < 2; ++k) {
      // Each plane is 32 bytes plus a 4-byte guard. The 0xEE fill exposes any byte that the refill
      // misses.
      memset(ring.Plane(k), 0xEE, 36);
    }
    MoveTo(ring, 28);  // the first consume refills 0..27 too; only 28..3 is checked
    ASSERT_EQ(ring.CommitWrite(28, 8), S_OK);
    // Consume has to start at the current read position, 28.
    EXPECT_EQ(ring.Consume(27, 8), E_FAIL) << "not the read position";
    ASSERT_EQ(ring.Consume(28, 8), S_OK);
    // 28 + 8 - 32 = 4.
    EXPECT_EQ(ring.ReadPosition(), 4u);
    for (ULONG k = 0; k < 2; ++k) {
      const BYTE* plane = ring.Plane(k);
      for (ULONG i = 0; i < 8; ++i) {
        ULONG position = (28 + i) % 32;
        EXPECT_EQ(plane[position], row.expected[k][i]) << row.what << ", plane " << k << ", position " << position;
      }
      EXPECT_EQ(0, memcmp(plane + 32, plane, 4)) << row.what << ": the mirror follows the refill";
    }
  }
}

TEST(SampleRing, ClearFillsWithThePatternOfNonZeroLength) {
  SampleRing ring;
  // Each plane is 12 bytes plus a 4-byte guard, and all 16 bytes are checked. Because 12 is a
  // multiple of the pattern length 4, the mirror repeats the same bytes.
  ASSERT_EQ(ring.Allocate(12, 2, 4, FALSE), S_OK);
  const BYTE frame[4] = {0x40, 0, 0, 0x80};
  ring.SetFillPattern(0, frame, 4);
  ASSERT_EQ(ring.CommitWrite(0, 5), S_OK);
  ring.Clear();
  EXPECT_EQ(ring.WritePosition(), 0u);
  EXPECT_EQ(ring.ReadPosition(), 0u);
  for (ULONG k = 0; k < 2; ++k) {
    for (ULONG i = 0; i < 16; ++i) {
      EXPECT_EQ(ring.Plane(k)[i], frame[i % 4]) << "plane " << k << " byte " << i;
    }
  }
  ring.SetFillPattern(0, frame, 0);
  ring.Clear();
  // Byte 3 held 0x80 after the first Clear.
  EXPECT_EQ(ring.Plane(1)[3], 0) << "a pattern of length 0 does not apply to Clear";
}

// Strided planes: a position is `stride` bytes of each plane.
TEST(SampleRing, StridesScaleEveryPlane) {
  SampleRing ring;
  const ULONG strides[2] = {1, 4};
  // 8 units per plane, with a guard of 2 units. Plane 1 has a stride of 4, so it is 32 bytes plus
  // an 8-byte guard.
  ASSERT_EQ(ring.AllocatePlanes(8, 2, strides, 2, FALSE), S_OK);
  EXPECT_FALSE(ring.AllStridesOne());
  std::vector<BYTE> narrow = Counting(4), wide = Counting(16, 100);
  const void* sources[2] = {narrow.data(), wide.data()};
  // 8 - 6 - 1 = 1 unit.
  EXPECT_EQ(ring.FreeSpace(6), 1u) << "counted in units, one short of the read position 0";
  ASSERT_EQ(ring.WritePlanes(sources, 0, 4), S_OK);
  EXPECT_EQ(0, memcmp(ring.Plane(1), wide.data(), 16));
  EXPECT_EQ(0, memcmp(ring.Plane(1) + 32, wide.data(), 8)) << "2 guard units of 4 bytes";
  void* destinations[2] = {};
  // With a stride other than 1, ReadPlanes and Consume are refused.
  EXPECT_EQ(ring.ReadPlanes(destinations, 1), E_NOTIMPL);
  EXPECT_EQ(ring.Consume(0, 1), E_NOTIMPL);
}

TEST(SampleRing, AllocationRules) {
  SampleRing ring;
  // A size of 0 or 1 leaves an empty ring that takes no data.
  for (ULONG size : {0u, 1u}) {
    // Each case starts from a non-empty ring, so the empty result replaces planes that already
    // existed.
    ASSERT_EQ(ring.Allocate(64, 2, 8, FALSE), S_OK);
    EXPECT_EQ(ring.Allocate(size, 2, 8, FALSE), S_OK);
    EXPECT_EQ(ring.PlaneCount(), 0u);
    EXPECT_EQ(ring.Size(), 0u);
    EXPECT_EQ(ring.Guard(), 0u);
    EXPECT_EQ(ring.FreeSpace(SampleRing::kWritePosition), 0u);
    EXPECT_EQ(ring.CommitWrite(0, 1), E_INVALIDARG);
  }
  // Guard: min(size, guard) when at least 2, else none.
  ASSERT_EQ(ring.Allocate(64, 1, 1, FALSE), S_OK);
  // A guard of 1 is below 2, so there is none. At 387 the guard of 100 is clamped to the size, 64.
  EXPECT_EQ(ring.Guard(), 0u);
  ASSERT_EQ(ring.Allocate(64, 1, 100, FALSE), S_OK);
  EXPECT_EQ(ring.Guard(), 64u);
  // A plane count of 0 counts as 1; more than 32 or no stride table is refused but still allocates.
  ASSERT_EQ(ring.Allocate(64, 0, 0, FALSE), S_OK);
  EXPECT_EQ(ring.PlaneCount(), 1u);
  // The call returns E_FAIL, yet 32 planes are allocated.
  EXPECT_EQ(ring.Allocate(64, 33, 0, FALSE), E_FAIL);
  EXPECT_EQ(ring.PlaneCount(), 32u);
  // Without a stride table the call returns E_FAIL but still allocates 2 planes of stride 1.
  EXPECT_EQ(ring.AllocatePlanes(64, 2, nullptr, 0, FALSE), E_FAIL);
  EXPECT_EQ(ring.PlaneCount(), 2u);
  EXPECT_TRUE(ring.AllStridesOne());
  // Strides of 0 become 1.
  const ULONG zero[1] = {0};
  ASSERT_EQ(ring.AllocatePlanes(64, 1, zero, 0, FALSE), S_OK);
  EXPECT_EQ(ring.Stride(0), 1u);
}

// A smaller ring of the same kind keeps its planes; growing, more planes or another kind take new ones.
// Reallocation zero-fills and resets the positions and patterns.
TEST(SampleRing, ReallocationReusesPlanesThatAreLargeEnough) {
  SampleRing ring;
  ASSERT_EQ(ring.Allocate(256, 2, 16, FALSE), S_OK);
  BYTE* plane0 = ring.Plane(0);
  const BYTE frame[2] = {1, 2};
  ring.SetFillPattern(0, frame, 2);
  // 272 is the 256-byte plane plus its 16-byte guard.
  memset(plane0, 0x55, 272);
  ASSERT_EQ(ring.CommitWrite(0, 10), S_OK);

  // The new ring is smaller, has fewer planes and is of the same kind, so plane 0 is reused.
  ASSERT_EQ(ring.Allocate(128, 1, 16, FALSE), S_OK);
  EXPECT_EQ(ring.Plane(0), plane0) << "kept";
  EXPECT_EQ(ring.Plane(1), nullptr) << "planes beyond the count are freed";
  EXPECT_EQ(plane0[5], 0) << "zero-filled";
  EXPECT_EQ(ring.WritePosition(), 0u);
  ring.Clear();
  // Had the {1, 2} pattern survived, byte 1 would be 2.
  EXPECT_EQ(plane0[1], 0) << "the pattern was cleared";

  ASSERT_EQ(ring.Allocate(128, 2, 16, FALSE), S_OK);
  EXPECT_NE(ring.Plane(1), nullptr) << "more planes";
  // Contiguous memory is the other kind, so new planes are allocated.
  ASSERT_EQ(ring.Allocate(128, 2, 16, TRUE), S_OK);
  EXPECT_TRUE(ring.IsContiguous());
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(ring.Plane(0)) % 4096, 0u) << "contiguous planes are whole pages";
  ASSERT_EQ(ring.Allocate(128, 2, 16, FALSE), S_OK);
  EXPECT_FALSE(ring.IsContiguous());
}

// A failed allocation leaves an empty ring that takes no data, and nothing stays allocated.
TEST(SampleRing, FailedAllocationLeavesAnEmptyRing) {
  struct {
    BOOLEAN contiguous;
    ULONG tag;  // contiguous memory is accounted under tag 0
  } kinds[] = {{FALSE, POOL_TAG_SAMPLE_PLANE}, {TRUE, 0}};
  for (const auto& kind : kinds) {
    {
      SampleRing ring;
      ASSERT_EQ(ring.Allocate(64, 2, 0, kind.contiguous), S_OK);
      // The next allocation under this tag fails, and reallocating to 3 planes of 128 bytes needs
      // one.
      kernel::FailNextAllocations(kind.tag, 1);
      EXPECT_EQ(ring.Allocate(128, 3, 0, kind.contiguous), E_OUTOFMEMORY);
      // No block stays under the tag, so the two 64-byte planes were released as well.
      EXPECT_EQ(kernel::PoolUsageOfTag(kind.tag).blocks, 0u) << "the old planes went back";
      EXPECT_EQ(ring.PlaneCount(), 0u);
      EXPECT_EQ(ring.Size(), 0u);
      EXPECT_EQ(ring.FreeSpace(SampleRing::kWritePosition), 0u);
      EXPECT_EQ(ring.CommitWrite(0, 1), E_INVALIDARG) << "no room for data";
      ASSERT_EQ(ring.Allocate(64, 2, 0, kind.contiguous), S_OK) << "the next allocation succeeds";
    }
    // The ring has gone out of scope, so this shows what the destructor released.
    EXPECT_EQ(kernel::PoolUsageOfTag(kind.tag).blocks, 0u) << "the destructor frees every plane";
  }
}

}  // namespace
