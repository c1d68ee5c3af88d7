// Growable byte buffers: capacity rounding and shrink thresholds per instance, fills, copies, and what an
// allocation failure leaves behind.
#include "Utilities/Storage/BufferT.h"

#include <winerror.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Utilities/Exception.h"
#include "Utilities/Storage/LBufferT.h"

namespace {

// The heap, with every call counted and a switch that makes the next allocations fail.
struct CountingAllocator final : VL::IAllocator {
  void* Malloc(uint32_t size) override { return fail ? nullptr : (++mallocs, std::malloc(size)); }
  void* Calloc(uint32_t count, uint32_t size) override { return fail ? nullptr : std::calloc(count, size); }
  void* Realloc(void* block, uint32_t size) override {
    return fail ? nullptr : (++reallocs, std::realloc(block, size));
  }
  void Free(void* block) override { std::free(block); }
  int mallocs = 0, reallocs = 0;
  bool fail = false;
};
CountingAllocator gAllocator;
VL::IAllocator* Counting() { return &gAllocator; }

template <uint32_t Grow, uint32_t Slack>
using Buffer = VL::BufferT<Grow, Slack, char*, &Counting>;

struct Step {
  enum Op { kResize, kAllocate } op;
  uint32_t size;
  uint32_t capacity;  // expected afterwards
  int allocations;    // Malloc + Realloc calls the step made
};

template <uint32_t Grow, uint32_t Slack>
void RunSteps(const char* name, std::vector<Step> steps) {
  Buffer<Grow, Slack> buffer;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE(std::string(name) + " step " + std::to_string(i) + " size " + std::to_string(step.size));
    int before = gAllocator.mallocs + gAllocator.reallocs;
    EXPECT_EQ(step.op == Step::kResize ? buffer.Resize(step.size) : buffer.Allocate(step.size), step.size);
    EXPECT_EQ(buffer.GetSize(), step.size);
    EXPECT_EQ(buffer.GetCapacity(), step.capacity);
    EXPECT_EQ(buffer.GetData() == nullptr, step.capacity == 0);
    EXPECT_EQ(gAllocator.mallocs + gAllocator.reallocs - before, step.allocations);
  }
}

TEST(BufferT, ThresholdsPerInstance) {
  using S = Step;
  // Grow 4, slack 0: the limit is 3 unused bytes.
  RunSteps<4, 0>("4,0", {{S::kResize, 5, 8, 1}, {S::kResize, 6, 8, 0}, {S::kResize, 8, 8, 0}, {S::kResize, 5, 8, 0},
                         {S::kResize, 4, 4, 1},  // 4 unused bytes exceed the limit
                         {S::kResize, 9, 12, 1}});
  // Grow 1, slack 0: every change of size reallocates to exactly that size; 0 leaves no block.
  RunSteps<1, 0>("1,0", {{S::kResize, 3, 3, 1}, {S::kResize, 2, 2, 1}, {S::kResize, 0, 0, 0}});
  // String buffers: shrinking by up to 128 bytes keeps the block.
  RunSteps<1, 128>("1,128", {{S::kResize, 300, 300, 1}, {S::kResize, 172, 300, 0}, {S::kResize, 171, 171, 1}});
  RunSteps<8, 0>("8,0", {{S::kResize, 1, 8, 1}, {S::kResize, 9, 16, 1}, {S::kResize, 8, 8, 1}});
  RunSteps<16, 0>("16,0", {{S::kResize, 17, 32, 1}, {S::kResize, 17, 32, 0}, {S::kResize, 16, 16, 1}});
  // Pool lists: 16-byte steps, shrink only past 6400 unused bytes.
  RunSteps<16, 6400>("16,6400", {{S::kResize, 8000, 8000, 1}, {S::kResize, 1600, 8000, 0},
                                 {S::kResize, 1599, 1600, 1}, {S::kResize, 1601, 1616, 1}});
  // Notification pointers: 256 pointers at a time, up to 1024 unused bytes kept.
  RunSteps<1024, 1024>("1024,1024", {{S::kResize, 8, 1024, 1}, {S::kResize, 1025, 2048, 1},
                                     {S::kResize, 1024, 2048, 0}, {S::kResize, 0, 0, 0}});
  // Allocate keeps the block when the rounded size is the capacity, else takes a new one.
  RunSteps<4, 0>("allocate", {{S::kAllocate, 5, 8, 1}, {S::kAllocate, 7, 8, 0}, {S::kAllocate, 9, 12, 1},
                              {S::kAllocate, 0, 0, 0}});
}

TEST(BufferT, AllocateWithTheSameCapacityKeepsTheBytes) {
  Buffer<4, 0> buffer;
  buffer.Allocate(6);
  std::memcpy(buffer.GetData(), "abcdef", 6);
  buffer.Allocate(7);
  EXPECT_EQ(std::string(buffer.Data(), 6), "abcdef");
}

TEST(BufferT, ReservationIsKeptOnlyWithinTheShrinkLimit) {
  Buffer<1, 128> tooLarge(10, 1000, true);
  EXPECT_EQ(tooLarge.GetCapacity(), 10u);
  Buffer<1, 128> kept(10, 100, true);
  EXPECT_EQ(kept.GetCapacity(), 100u);
  EXPECT_EQ(std::string(kept.Data(), 10), std::string(10, '\0'));
}

TEST(BufferT, Fills) {
  struct Row {
    const char* name;
    bool sixteen;
    uint32_t offset;
    int32_t count;
    HRESULT result;
    const char* after;  // the 7 bytes "abcdefg" afterwards
  } rows[] = {
      {"8 all", false, 0, -1, S_OK, "xxxxxxx"},
      {"8 middle", false, 2, 3, S_OK, "abxxxfg"},
      {"8 at end, none", false, 7, 0, S_OK, "abcdefg"},
      {"8 at end, rest", false, 7, -1, S_OK, "abcdefg"},
      {"8 past end, rest", false, 8, -1, E_INVALIDARG, "abcdefg"},
      {"8 one too many", false, 0, 8, E_INVALIDARG, "abcdefg"},
      // Three whole units fit in 7 bytes; the last byte stays.
      {"16 rest", true, 0, -1, S_OK, "xxxxxxg"},
      {"16 odd offset", true, 1, 2, S_OK, "axxxxfg"},
      {"16 one byte short", true, 4, 2, E_INVALIDARG, "abcdefg"},
      {"16 past end", true, 8, -1, E_INVALIDARG, "abcdefg"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Buffer<1, 0> buffer(7, 0, false);
    std::memcpy(buffer.GetData(), "abcdefg", 7);
    HRESULT result = row.sixteen ? buffer.Fill16(uint16_t('x' | 'x' << 8), row.offset, row.count)
                                 : buffer.Fill8('x', row.offset, row.count);
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(std::string(buffer.Data(), 7), row.after);
  }
}

TEST(LBufferT, CopyRange) {
  VL::RCPtr<VL::LIBuffer> source = VL::LByteBuffer::Create(8, 0, false);
  std::memcpy(source->GetData(), "01234567", 8);
  struct Row {
    uint32_t offset;
    std::string bytes;
  } rows[] = {
      {0, std::string("0123456789", 8) + std::string(2, '\0')},
      {4, std::string("4567") + std::string(6, '\0')},  // four bytes left, then zeros
      {8, std::string(10, '\0')},
      {100, std::string(10, '\0')},
  };
  for (const Row& row : rows) {
    VL::ConstRCPtr<VL::LIBuffer> copy = source->CopyRange(10, row.offset);
    ASSERT_EQ(copy->GetSize(), 10u);
    EXPECT_EQ(std::string(static_cast<const char*>(copy->GetData()), 10), row.bytes) << row.offset;
  }
  EXPECT_EQ(std::string(static_cast<const char*>(source->GetData()), 8), "01234567");
}

TEST(BufferT, FailedAllocationKeepsTheBuffer) {
  Buffer<1, 0> buffer(4, 0, false);
  std::memcpy(buffer.GetData(), "keep", 4);
  void* block = buffer.GetData();
  gAllocator.fail = true;
  EXPECT_THROW(buffer.Resize(64), VL::ExceptionNoMsg<std::bad_alloc>);
  EXPECT_THROW(buffer.Allocate(64), VL::ExceptionNoMsg<std::bad_alloc>);
  gAllocator.fail = false;
  EXPECT_EQ(buffer.GetData(), block);
  EXPECT_EQ(buffer.GetSize(), 4u);
  EXPECT_EQ(buffer.GetCapacity(), 4u);
  EXPECT_EQ(std::string(buffer.Data(), 4), "keep");
}

}  // namespace
