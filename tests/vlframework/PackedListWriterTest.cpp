// Packed lists written record by record read back through the variant's own list walk.
#include <gtest/gtest.h>

#include <cstring>

#include "Utilities/PackedListWriter.h"

namespace {

// Each Add call returns the writer itself, so the calls chain, and StoreTo writes every added
// record into the variant as one list.
TEST(PackedListWriterTest, WritesTheRecordsTheListWalkReads) {
  // {16, 0, 2, 7}, {20, 0, 5, 1.5}, {16, 0, 2, 9}: lengths count the 12-byte header.
  VL::Variant list;
  VL::PackedListWriter().AddInt32(7).AddDouble(1.5).AddInt32(9).StoreTo(list);
  ASSERT_EQ(list.GetType(), VL::Variant::kList);
  EXPECT_EQ(list.GetSize(), 16u + 20u + 16u);
  int bytes = 0;
  const auto* data = static_cast<const uint8_t*>(list.GetData(bytes));
  uint32_t header[3];
  // Records lie end to end, so the second record starts at byte 16, the first record's stated
  // length; its three header words must match the second group in the comment above.
  std::memcpy(header, data + 16, sizeof header);
  EXPECT_EQ(header[0], 20u);
  EXPECT_EQ(header[1], 0u);
  EXPECT_EQ(header[2], 5u);
  ASSERT_EQ(list.GetListCount(), 3);
  VL::Variant element;
  // GetListElement returns 0 on success; reaching index 1 means skipping the first record by its
  // stored length.
  ASSERT_EQ(list.GetListElement(1, element), 0);
  EXPECT_EQ(element.ToDouble(), 1.5);
}

TEST(PackedListWriterTest, NestsListsAndKeepsEmptyOnes) {
  VL::Variant empty;
  // A writer with nothing added still stores a list with no elements, not an empty variant.
  VL::PackedListWriter().StoreTo(empty);
  EXPECT_EQ(empty.GetType(), VL::Variant::kList);
  EXPECT_EQ(empty.GetListCount(), 0);

  VL::Variant text;
  text.SetString("Internal");
  VL::Variant outer;
  // A nested writer becomes one element, an empty writer an empty nested list, and an empty
  // Variant is kept as its own element, so the outer list holds five.
  VL::PackedListWriter()
      .AddList(VL::PackedListWriter().AddInt32(0x73706466).AddInt32(2))
      .AddList(VL::PackedListWriter())
      .Add(text)
      .Add(VL::Variant())
      .AddBool(true)
      .StoreTo(outer);
  ASSERT_EQ(outer.GetListCount(), 5);
  VL::Variant inner, value;
  ASSERT_EQ(outer.GetListElement(0, inner), 0);
  ASSERT_EQ(inner.GetListCount(), 2);
  ASSERT_EQ(inner.GetListElement(0, value), 0);
  EXPECT_EQ(value.ToInt32(), 0x73706466);
  ASSERT_EQ(outer.GetListElement(1, inner), 0);
  EXPECT_EQ(inner.GetType(), VL::Variant::kList);
  EXPECT_EQ(inner.GetListCount(), 0);
  ASSERT_EQ(outer.GetListElement(2, value), 0);
  EXPECT_STREQ(value.GetString(), "Internal");
  ASSERT_EQ(outer.GetListElement(3, value), 0);
  EXPECT_EQ(value.GetType(), VL::Variant::kEmpty);
  ASSERT_EQ(outer.GetListElement(4, value), 0);
  EXPECT_TRUE(value.ToBool());
}

}  // namespace
