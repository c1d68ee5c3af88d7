// Sorting a range of references in place and sorting source positions into an index array.
#include "Utilities/Storage/ArrayUtils.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Utilities/Storage/Array.h"
#include "Utilities/Storage/ArrayBuffer.h"
#include "Utilities/Storage/RCPtrArray.h"

namespace {

// The int key is what ByKey sorts by. The virtual LRefCountedObject base gives RCPtr a count to
// manage.
struct Keyed : virtual VL::LRefCountedObject {
  explicit Keyed(int key) : key(key) {}
  int key;
};

}  // namespace

// Applied at global scope, outside the unnamed namespace that holds Keyed.
VL_CLASS_NAME(Keyed);

namespace {

using Array = VL::RCPtrArray<Keyed>;

// Each key gets its own new Keyed in its own RCPtr, so each element holds one reference, which the
// sort test checks stays 1.
Array Make(const std::vector<int>& keys) {
  Array array;
  for (int key : keys) array.Add(VL::RCPtr<Keyed>(new Keyed(key)));
  return array;
}

std::vector<int> Keys(const Array& array) {
  std::vector<int> keys;
  for (int i = 0; i < array.GetCount(); ++i) keys.push_back(array[static_cast<uint32_t>(i)]->key);
  return keys;
}

// Strict less-than on key, ascending.
auto ByKey = [](const VL::RCPtr<Keyed>& a, const VL::RCPtr<Keyed>& b) { return a->key < b->key; };

// Answers the what() text of an out_of_range, or "no exception" when the call returns. Other
// exceptions pass through.
std::string Message(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::out_of_range& e) {
    return e.what();
  }
  return "no exception";
}

TEST(ArrayUtils, SortsARangeInPlaceWithoutTouchingCounts) {
  Array array = Make({9, 4, 7, 1, 3, 0});
  // Start 1, count 4: elements 4,7,1,3 become 1,3,4,7, while 9 at the front and 0 at the back stay
  // put.
  VL::ArrayUtils::Sort(array, 1, 4, ByKey);
  EXPECT_EQ(Keys(array), (std::vector<int>{9, 1, 3, 4, 7, 0}));
  for (int i = 0; i < array.GetCount(); ++i) EXPECT_EQ(array[static_cast<uint32_t>(i)]->GetRefCount(), 1);

  // A run longer than the insertion-sort threshold.
  std::vector<int> keys;
  // 37 and 100 share no factor, so (i*37)%100 visits every value 0..99 once, and the sorted keys
  // must equal their indices.
  for (int i = 0; i < 100; ++i) keys.push_back((i * 37) % 100);
  Array large = Make(keys);
  VL::ArrayUtils::Sort(large, 0, 100, ByKey);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(large[static_cast<uint32_t>(i)]->key, i);
}

TEST(ArrayUtils, SortRangeChecks) {
  Array array = Make({3, 2, 1, 0});
  // With fewer than two elements Sort returns before checking the start, so a start of 10 past
  // four elements passes.
  EXPECT_NO_THROW(VL::ArrayUtils::Sort(array, 10, 1, ByKey));  // fewer than 2: nothing checked
  EXPECT_NO_THROW(VL::ArrayUtils::Sort(array, 10, 0, ByKey));
  // Start 2 plus count 3 reaches past four elements: the call throws before moving anything.
  EXPECT_EQ(Message([&] { VL::ArrayUtils::Sort(array, 2, 3, ByKey); }),
            "Out of Range : VL::ArrayUtils::Sort : vlframework\\utilities\\Storage/ArrayUtils : Line 254");
  EXPECT_EQ(Keys(array), (std::vector<int>{3, 2, 1, 0}));
}

TEST(ArrayUtils, SortIndeciesOrdersPositionsStably) {
  std::vector<int> keys = {5, 1, 0, 1, 0, 1};
  // Six elements of source; the comparator receives source positions, which index `keys`.
  VL::ArrayBuffer<unsigned> source(6);
  auto byKey = [&keys](const unsigned& i, const unsigned& j) { return keys[i] < keys[j]; };
  VL::Array<unsigned> indices;
  // Stable: key 0 at positions 2 and 4, key 1 at 1, 3 and 5, then key 5 at 0.
  VL::ArrayUtils::SortIndecies(indices, source, 0, 6, byKey);
  // Equal keys keep their source order.
  EXPECT_EQ((std::vector<unsigned>(indices.GetData(), indices.GetData() + 6)),
            (std::vector<unsigned>{2, 4, 1, 3, 5, 0}));

  VL::ArrayBuffer<unsigned> part;
  // The output holds absolute positions: 3 and 4 with keys 1 and 0 sort as 4, 3.
  VL::ArrayUtils::SortIndecies(part, source, 3, 2, byKey);  // keys 1 and 0
  ASSERT_EQ(part.GetCount(), 2);
  EXPECT_EQ(part[0], 4u);
  EXPECT_EQ(part[1], 3u);
}

TEST(ArrayUtils, SortIndeciesRangeChecks) {
  VL::ArrayBuffer<unsigned> empty;
  VL::ArrayBuffer<unsigned> indices;
  indices.Add(7);
  auto never = [](const unsigned&, const unsigned&) { return false; };
  // An empty range still replaces the output's contents, leaving it empty.
  VL::ArrayUtils::SortIndecies(indices, empty, 0, 0, never);
  EXPECT_EQ(indices.GetCount(), 0);

  indices.Add(7);
  // Count 1 on an empty source throws before the output is touched, so the 7 stays.
  EXPECT_EQ(Message([&] { VL::ArrayUtils::SortIndecies(indices, empty, 0, 1, never); }),
            "Out of Range : VL::ArrayUtils::SortIndecies : vlframework\\utilities\\Storage/ArrayUtils : Line 266");
  ASSERT_EQ(indices.GetCount(), 1);
  EXPECT_EQ(indices[0], 7u);
}

}  // namespace
