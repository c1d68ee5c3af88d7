// The parameter-record pool: blocks are reused last-freed first without touching the heap, other sizes
// go to the heap and back, and every pointer is aligned as the heap's.
#include "Utilities/Storage/ReuseAllocator.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "HeapCounter.h"

namespace {

struct Record {
  void* table;
  double x, y;
  int modifiers;
};

using Pool = VL::ReuseAllocator<Record, 4>;

bool Aligned(const void* p) { return reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t) == 0; }

TEST(ReuseAllocator, ReusesTheLastFreedBlock) {
  Pool pool;
  void* a = pool.Allocate(sizeof(Record));
  void* b = pool.Allocate(sizeof(Record));
  EXPECT_TRUE(Aligned(a) && Aligned(b));
  std::memset(a, 0xAB, sizeof(Record));  // the whole room is the caller's
  EXPECT_EQ(pool.GetBlockCount(), 2u);
  pool.Free(a);
  pool.Free(b);
  EXPECT_EQ(pool.GetFreeCount(), 2u);
  test::HeapCounter counter;
  EXPECT_EQ(pool.Allocate(sizeof(Record)), b);
  EXPECT_EQ(pool.Allocate(sizeof(Record)), a);
  EXPECT_EQ(counter.Allocations(), 0);
  EXPECT_EQ(pool.GetBlockCount(), 2u);
  EXPECT_EQ(pool.GetFreeCount(), 0u);
  pool.Free(a);
  pool.Free(b);
}

// Other sizes are heap blocks with the same header, so Free reads nothing outside them (the address
// sanitizer build checks that) and gives them back to the heap.
TEST(ReuseAllocator, OtherSizesUseTheHeap) {
  Pool pool;
  void* small = pool.Allocate(1);
  void* large = pool.Allocate(sizeof(Record) + 8);
  EXPECT_TRUE(Aligned(small) && Aligned(large));
  std::memset(large, 0, sizeof(Record) + 8);
  EXPECT_EQ(pool.GetBlockCount(), 0u);
  pool.Free(small);
  pool.Free(large);
  pool.Free(nullptr);
  EXPECT_EQ(pool.GetFreeCount(), 0u);
}

TEST(ReuseAllocator, ManyBlocksRoundTrip) {
  Pool pool;
  std::vector<void*> blocks;
  for (int i = 0; i < 50; ++i) blocks.push_back(pool.Allocate(sizeof(Record)));
  for (void* block : blocks) pool.Free(block);
  EXPECT_EQ(pool.GetFreeCount(), 50u);
  for (int i = 49; i >= 0; --i) EXPECT_EQ(pool.Allocate(sizeof(Record)), blocks[static_cast<size_t>(i)]);
  for (void* block : blocks) pool.Free(block);
}

}  // namespace
