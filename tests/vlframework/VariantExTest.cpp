// The variant the panel makes: text parsed for conversions, any value as text, data in a shared buffer.
#include "Utilities/VariantEx.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using VL::Variant;
using VL::VariantEx;

struct ParseRow {
  const char* text;
  bool toBool;
  int32_t toInt32;
  int64_t toInt64;
  double toDouble;
};

const std::vector<ParseRow> kParse = {
    {"TRUE", true, 0, 0, 0},
    {"true", true, 0, 0, 0},
    {"tRuE", true, 0, 0, 0},
    {"yes", false, 0, 0, 0},
    {"1", false, 1, 1, 1},
    {"42abc", false, 42, 42, 42},
    {"abc", false, 0, 0, 0},
    {"", false, 0, 0, 0},
    // Out of the 32-bit range: _wtoi saturates, the 64-bit parse does not need to.
    {"9000000000", false, 2147483647, 9000000000, 9e9},
    {"-9000000000", false, -2147483647 - 1, -9000000000, -9e9},
    {"  -3.75", false, -3, -3, -3.75},
};

TEST(VariantEx, ParseTable) {
  for (const ParseRow& row : kParse) {
    SCOPED_TRACE(row.text);
    VariantEx v;
    v.SetString(row.text);
    EXPECT_EQ(v.ToBool(), row.toBool);
    EXPECT_EQ(v.ToInt32(), row.toInt32);
    EXPECT_EQ(v.ToInt64(), row.toInt64);
    EXPECT_EQ(v.ToDouble(), row.toDouble);
    EXPECT_EQ(v.ToFloat(), static_cast<float>(row.toDouble));
  }
  VariantEx number;
  int32_t seven = 7;
  number.SetTyped(2, &seven, 4);
  EXPECT_EQ(number.ToInt64(), 7);  // other types convert as Variant does
  EXPECT_TRUE(number.ToBool());
}

template <class T>
VariantEx Typed(int32_t tag, T value) {
  VariantEx v;
  v.SetTyped(tag, &value, sizeof value);
  return v;
}

TEST(VariantEx, ToStringTable) {
  const uint8_t bytes[] = {0xAB, 0x01, 0x00};
  VariantEx block;
  block.SetBytes(bytes, 3);
  VariantEx list;
  list.SetTyped(10, bytes, 3);
  struct {
    const char* what;
    VariantEx value;
    const char16_t* text;
  } rows[] = {
      {"empty", VariantEx(), u""},
      {"bool true", Typed<uint8_t>(1, 1), u"true"},
      {"bool false", Typed<uint8_t>(1, 0), u"false"},
      {"int32", Typed<int32_t>(2, -7), u"-7"},
      {"int64", Typed<int64_t>(3, 9000000000), u"9000000000"},
      {"float 1.5", Typed<float>(4, 1.5f), u"1.500000"},
      {"double", Typed<double>(5, -0.25), u"-0.250000"},
      {"bytes", block, u"AB0100"},
      {"list", list, u""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_TRUE(row.value.ToString() == row.text) << row.value.ToString().ToNarrow().GetText();
  }
  VariantEx wide;
  wide.SetString(VL::WideString(u"Grüße"));
  EXPECT_TRUE(wide.ToString() == u"Grüße");
}

// The string's buffer is shared, not copied, and stays the variant's when the string changes.
TEST(VariantEx, SetStringSharesTheBuffer) {
  VL::NarrowString text("shared");
  VariantEx v;
  EXPECT_EQ(v.SetString(text), 9);
  EXPECT_EQ(v.GetString(), text.GetText());
  EXPECT_EQ(v.GetSize(), 7u);
  EXPECT_EQ(text.GetBuffer()->GetRefCount(), 2);
  text += "!";
  EXPECT_STREQ(v.GetString(), "shared");
  EXPECT_TRUE(v.ToString() == u"shared");

  // A locked string's buffer is its alone: the variant takes a private copy.
  VL::NarrowString locked("abc");
  locked.Lock(8);
  v.SetString(locked);
  EXPECT_NE(v.GetString(), locked.GetText());
  EXPECT_STREQ(v.GetString(), "abc");
  locked.Unlock();
}

TEST(VariantEx, OwnedDataLivesInItsBuffer) {
  Variant plain;
  plain.SetString("text");
  VariantEx v;
  v = plain;
  EXPECT_NE(v.GetString(), plain.GetString());
  EXPECT_TRUE(v.ToString() == u"text");

  VariantEx copy(v);
  EXPECT_NE(copy.GetString(), v.GetString());
  EXPECT_TRUE(copy == v);

  Variant back = v;  // and out again into operator new storage
  EXPECT_TRUE(back == plain);

  // Deserialize and list elements reach the buffer through Alloc too.
  const uint8_t record[] = {16, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 1, 2, 3, 4};
  VariantEx list;
  list.SetTyped(10, record, sizeof record);
  VariantEx element;
  EXPECT_EQ(list.GetListElement(0, element), 0);
  EXPECT_EQ(element.GetType(), Variant::kBytes);
  EXPECT_EQ(element.ToInt32(), 0x04030201);
}

}  // namespace
