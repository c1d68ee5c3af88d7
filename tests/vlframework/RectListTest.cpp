// The rectangle list: the region operations against a pixel-set oracle (random lists, fixed seeds), the
// shapes they leave, and the node pool behind them (the 513th node from the heap, nothing allocated while
// painting).
#include <bitset>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "HeapCounter.h"
#include "Utilities/RectList.h"
#include "Utilities/Storage/Array.h"

namespace {

using VL::RectList;
using VL::RectListNodePool;
using Rect = RectList::Rect;

std::vector<Rect> Rects(const RectList& list) {
  std::vector<Rect> rects;
  for (const VL::RectListNode* node = list.GetFirst(); node != nullptr; node = node->next)
    rects.push_back(Rect{node->left, node->top, node->right, node->bottom});
  return rects;
}

void Fill(RectList& list, std::initializer_list<Rect> rects) {
  for (const Rect& rect : rects) list.AddRect(rect);
}

// The oracle: the pixels of a small grid, with a margin so rectangles may reach outside it.
constexpr int kGrid = 24;
constexpr int kMargin = 4;
constexpr int kSide = kGrid + 2 * kMargin;
using Pixels = std::bitset<kSide * kSide>;

Pixels PixelsOf(const Rect& rect) {
  Pixels pixels;
  for (int y = rect.top; y < rect.bottom; ++y)
    for (int x = rect.left; x < rect.right; ++x) pixels.set((y + kMargin) * kSide + x + kMargin);
  return pixels;
}

Pixels PixelsOf(const RectList& list) {
  Pixels pixels;
  for (const Rect& rect : Rects(list)) pixels |= PixelsOf(rect);
  return pixels;
}

// No rectangle empty, no two overlapping.
::testing::AssertionResult IsPartition(const RectList& list) {
  std::vector<Rect> rects = Rects(list);
  for (size_t i = 0; i < rects.size(); ++i) {
    if (rects[i].IsEmpty()) return ::testing::AssertionFailure() << "empty rectangle " << i;
    for (size_t j = i + 1; j < rects.size(); ++j) {
      if ((PixelsOf(rects[i]) & PixelsOf(rects[j])).any())
        return ::testing::AssertionFailure() << "rectangles " << i << " and " << j << " overlap";
    }
  }
  return ::testing::AssertionSuccess();
}

class RectListTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(RectListNodePool::GetStatistics().inUse, 0u) << "every node returned"; }
};

TEST_F(RectListTest, AddingKeepsRectanglesApartAndCoversTheirUnion) {
  RectList list;
  Fill(list, {{0, 0, 10, 10}, {5, 5, 15, 15}});
  // The new square, the band of the first above the overlap, and the piece of the first left of it.
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(Rects(list), (std::vector<Rect>{{5, 5, 15, 15}, {0, 5, 5, 10}, {0, 0, 10, 5}}));
  EXPECT_EQ(PixelsOf(list), PixelsOf(Rect{0, 0, 10, 10}) | PixelsOf(Rect{5, 5, 15, 15}));

  RectList twice;
  Fill(twice, {{1, 2, 3, 4}, {1, 2, 3, 4}});
  EXPECT_TRUE(twice.EqualsRect(1, 2, 2, 2));

  RectList empty;
  Fill(empty, {{3, 0, 3, 10}, {0, 5, 10, 5}, {5, 5, 0, 9}});
  EXPECT_EQ(empty.Count(), 0);
}

TEST_F(RectListTest, AddRectRoundedTruncatesAfterAddingAHalf) {
  struct {
    double x, y, width, height;
    Rect added;
  } rows[] = {
      {1.4, 1.6, 2.5, 2.4, {1, 2, 4, 4}},
      // -1.7 + 0.5 = -1.2, truncated toward zero: -1.
      {-1.7, 0, 3, 3, {-1, 0, 2, 3}},
      // Edges beyond the 32-bit range saturate instead of wrapping.
      {2147483000.0, 0, 1e12, 1, {2147483000, 0, 2147483647, 1}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.x);
    RectList list;
    list.AddRectRounded(row.x, row.y, row.width, row.height);
    EXPECT_EQ(Rects(list), std::vector<Rect>{row.added});
  }
}

TEST_F(RectListTest, QueriesOnBoundsCountAndEquality) {
  RectList list;
  Rect bounds{1, 1, 1, 1};
  EXPECT_FALSE(list.GetBounds(bounds));
  EXPECT_EQ(bounds, (Rect{0, 0, 0, 0}));

  Fill(list, {{0, 0, 5, 10}, {5, 0, 10, 10}, {20, -3, 21, 2}});
  EXPECT_TRUE(list.GetBounds(bounds));
  EXPECT_EQ(bounds, (Rect{0, -3, 21, 10}));

  VL::Array<VL::RectT<LONG>> out;
  out.Add(VL::RectT<LONG>{9, 9, 9, 9});
  list.Enumerate(out);
  ASSERT_EQ(out.GetCount(), 3);
  EXPECT_EQ(out[0], (VL::RectT<LONG>{20, -3, 1, 5}));
  EXPECT_EQ(out[2], (VL::RectT<LONG>{0, 0, 5, 10}));

  // Two rectangles are not one even when their union is it.
  RectList halves;
  Fill(halves, {{0, 0, 5, 10}, {5, 0, 10, 10}});
  EXPECT_FALSE(halves.EqualsRect(0, 0, 10, 10));
  halves.Normalize();
  EXPECT_TRUE(halves.EqualsRect(0, 0, 10, 10));
}

TEST_F(RectListTest, IntersectsTestsPositiveAreaAfterClipping) {
  RectList list;
  Fill(list, {{0, 0, 10, 10}});
  EXPECT_TRUE(list.Intersects(Rect{9, 9, 20, 20}));
  EXPECT_FALSE(list.Intersects(Rect{10, 0, 20, 10}));  // touching is not overlapping
  EXPECT_FALSE(list.Intersects(Rect{5, 5, 5, 8}));

  struct {
    VL::RectT<double> rect;
    double dx, dy;
    bool hit;
  } rows[] = {
      {{-30, 2, 30.4, 2}, 0, 0, false},  // clipped at 0, right rounds to 0
      {{-30, 2, 31, 2}, 0, 0, true},     // clipped at 0, reaches x 1
      {{-3, 2, 1, 2}, 5, 0, true},       // the offset moves it inside
      {{5, 5, 1e-17, 3}, 0, 0, false},   // width 1e-17 is empty
      {{5, 5, 1, NAN}, 0, 0, false},
      {{1e300, 0, 1e300, 5}, 0, 0, false},
      {{5, 5, 1e300, 1e300}, 0, 0, true},  // right and bottom held at 2147483647
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.rect.x);
    EXPECT_EQ(list.IntersectsRect(row.rect, row.dx, row.dy), row.hit);
  }
}

TEST_F(RectListTest, IntersectAndDifferenceEdgeCases) {
  RectList list;
  Fill(list, {{0, 0, 10, 10}, {20, 0, 30, 10}});
  RectList same;
  same.AppendCopy(list);
  list.Intersect(same);
  EXPECT_EQ(PixelsOf(list), PixelsOf(same));

  RectList none;
  list.Intersect(none);
  EXPECT_EQ(list.Count(), 0);

  // Against itself: the intersection is the list, the difference is empty and all of it removed.
  RectList self;
  Fill(self, {{0, 0, 4, 4}, {2, 2, 6, 6}});
  Pixels before = PixelsOf(self);
  self.Intersect(self);
  EXPECT_EQ(PixelsOf(self), before);
  RectList removed;
  self.ComputeDifference(self, &removed);
  EXPECT_EQ(self.Count(), 0);
  EXPECT_EQ(PixelsOf(removed), before);
}

TEST_F(RectListTest, OffsetMovesAndSaturates) {
  RectList list;
  Fill(list, {{0, 0, 10, 10}});
  list.Offset(-5, 3);
  EXPECT_TRUE(list.EqualsRect(-5, 3, 10, 10));
  list.Offset(2147483647, 0);
  EXPECT_EQ(Rects(list), (std::vector<Rect>{{2147483642, 3, 2147483647, 13}}));
}

TEST_F(RectListTest, NormalizeMergesNeighboursAndBands) {
  struct {
    std::vector<Rect> in;
    std::vector<Rect> out;
  } rows[] = {
      {{{0, 0, 10, 10}, {10, 0, 20, 10}}, {{0, 0, 20, 10}}},
      {{{0, 0, 10, 5}, {0, 5, 10, 10}}, {{0, 0, 10, 10}}},
      // An L shape: the band of both, then the lower rest of the taller one.
      {{{0, 0, 5, 10}, {5, 0, 10, 5}}, {{0, 0, 10, 5}, {0, 5, 5, 10}}},
      // Three rows of one column join into one.
      {{{0, 0, 3, 1}, {0, 2, 3, 3}, {0, 1, 3, 2}}, {{0, 0, 3, 3}}},
      {{}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.in.size());
    RectList list;
    for (const Rect& rect : row.in) list.AddRect(rect);
    list.Normalize();
    EXPECT_EQ(Rects(list), row.out);
  }
}

Rect RandomRect(std::mt19937& random) {
  std::uniform_int_distribution<int> position(-kMargin, kGrid - 1);
  std::uniform_int_distribution<int> extent(0, 9);  // 0 makes empty rectangles now and then
  int left = position(random), top = position(random);
  return Rect{left, top, std::min(left + extent(random), kGrid + kMargin), std::min(top + extent(random), kGrid + kMargin)};
}

Pixels RandomList(std::mt19937& random, RectList& list) {
  Pixels pixels;
  int count = std::uniform_int_distribution<int>(0, 8)(random);
  for (int i = 0; i < count; ++i) {
    Rect rect = RandomRect(random);
    list.AddRect(rect);
    pixels |= PixelsOf(rect);
  }
  return pixels;
}

TEST_F(RectListTest, RandomListsAgreeWithThePixelSetOracle) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    RectList a, b;
    Pixels pa = RandomList(random, a);
    Pixels pb = RandomList(random, b);
    ASSERT_EQ(PixelsOf(a), pa);
    ASSERT_TRUE(IsPartition(a));

    RectList intersection;
    intersection.AppendCopy(a);
    intersection.Intersect(b);
    EXPECT_EQ(PixelsOf(intersection), pa & pb);
    EXPECT_TRUE(IsPartition(intersection));

    RectList difference, removed;
    difference.AppendCopy(a);
    difference.ComputeDifference(b, &removed);
    EXPECT_EQ(PixelsOf(difference), pa & ~pb);
    EXPECT_EQ(PixelsOf(removed), pa & pb);
    EXPECT_TRUE(IsPartition(difference));
    EXPECT_TRUE(IsPartition(removed));

    RectList dropped;
    dropped.AppendCopy(a);
    dropped.ComputeDifference(b, nullptr);
    EXPECT_EQ(PixelsOf(dropped), pa & ~pb);

    a.Normalize();
    EXPECT_EQ(PixelsOf(a), pa);
    EXPECT_TRUE(IsPartition(a));
    std::vector<Rect> rects = Rects(a);
    for (size_t i = 0; i + 1 < rects.size(); ++i) {
      const Rect& r = rects[i];
      const Rect& next = rects[i + 1];
      EXPECT_TRUE(r.top < next.top || (r.top == next.top && r.left < next.left)) << "ordered at " << i;
      // Neighbours of one band that touch would have been merged.
      EXPECT_FALSE(r.top == next.top && r.bottom == next.bottom && r.right == next.left) << "unmerged at " << i;
    }
  }
}

TEST_F(RectListTest, The513thNodeComesFromTheHeapAndGoesBackToIt) {
  ASSERT_EQ(RectListNodePool::GetStatistics().inUse, 0u);
  RectList list;
  {
    test::HeapCounter heap;
    for (LONG i = 0; i < 512; ++i) list.AddRect(Rect{i, 0, i + 1, 1 + i % 2});
    EXPECT_EQ(heap.Allocations(), 0);
  }
  EXPECT_EQ(RectListNodePool::GetStatistics().free, 0u);
  {
    test::HeapCounter heap;
    list.AddRect(Rect{1000, 0, 1001, 1});
    EXPECT_EQ(heap.Allocations(), 1);
    EXPECT_FALSE(RectListNodePool::IsPoolNode(list.GetFirst()));
  }
  RectListNodePool::Statistics stats = RectListNodePool::GetStatistics();
  EXPECT_EQ(stats.inUse, 513u);
  EXPECT_GE(stats.highest, 513u);
  list.FreeAll();
  stats = RectListNodePool::GetStatistics();
  EXPECT_EQ(stats.inUse, 0u);
  EXPECT_EQ(stats.free, 512u);
}

TEST_F(RectListTest, SteadyPaintingAllocatesNothing) {
  // What a window does per frame: collect the invalid rectangles, normalise them, hand them to the
  // renderer's context, clip each control's area against them, and empty everything again.
  RectList invalid, context, control;
  auto frame = [&](int n) {
    for (int i = 0; i < 12; ++i) invalid.AddRect(Rect{(i * 37 + n) % 300, (i * 53) % 200, (i * 37 + n) % 300 + 40, (i * 53) % 200 + 30});
    invalid.Normalize();
    context.FreeAll();
    context.AppendCopy(invalid);
    context.AddRect(Rect{0, 0, 20, 20});
    control.AddRect(Rect{50, 50, 150, 120});
    control.Intersect(context);
    control.Offset(-50, -50);
    RectList removed;
    invalid.ComputeDifference(control, &removed);
    invalid.FreeAll();
    control.FreeAll();
  };
  test::HeapCounter heap;
  for (int n = 0; n < 50; ++n) frame(n);
  EXPECT_EQ(heap.Allocations(), 0);
  context.FreeAll();
}

}  // namespace
