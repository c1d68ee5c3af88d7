// The variant: conversions by type (rounding half away from zero, the most negative value outside the
// range), typed setting, element records and packed lists (malformed ones included), equality, raw
// access and assignment.
#include "Utilities/Variant.h"

#include <winerror.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Utilities/VariantPair.h"

namespace {

using VL::Variant;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();

// Types 6 and 7 are only ever written in place by the outside library.
struct External : Variant {
  External(int32_t tag, const void* data, uint32_t bytes) {
    value.data = const_cast<void*>(data);
    size = bytes;
    type = tag;
  }
};

template <class T>
Variant Typed(int32_t tag, T value) {
  Variant v;
  EXPECT_EQ(v.SetTyped(tag, &value, sizeof value), tag);
  return v;
}

Variant Block(int32_t tag, const Bytes& bytes) {
  Variant v;
  v.SetTyped(tag, bytes.data(), static_cast<uint32_t>(bytes.size()));
  return v;
}

void Append(Bytes& out, uint32_t word) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(word >> (8 * i)));
}

// An element record {length, 0, tag, value bytes}.
template <class T>
Bytes Record(uint32_t tag, T value) {
  Bytes out;
  Append(out, 12 + sizeof value);
  Append(out, 0);
  Append(out, tag);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), p, p + sizeof value);
  return out;
}

Bytes Header(uint32_t length, uint32_t zero, uint32_t tag) {
  Bytes out;
  Append(out, length);
  Append(out, zero);
  Append(out, tag);
  return out;
}

Bytes Join(std::vector<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

const uint8_t kEight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
const uint8_t kTwo[2] = {0xFF, 0x01};

struct ConversionRow {
  const char* what;
  std::function<Variant()> make;
  bool toBool;
  int32_t toInt32;
  int64_t toInt64;
  float toFloat;
  double toDouble;
};

const std::vector<ConversionRow> kConversions = {
    {"empty", [] { return Variant(); }, false, 0, 0, 0, 0},
    // A bool byte other than 1 reads as its value.
    {"bool byte 2", [] { return Typed<uint8_t>(1, 2); }, true, 2, 2, 2, 2},
    {"int32 -5", [] { return Typed<int32_t>(2, -5); }, true, -5, -5, -5, -5},
    {"int64 2^32 + 5", [] { return Typed<int64_t>(3, 0x100000005); }, true, 5, 0x100000005, 4294967301.0f,
     4294967301.0},
    {"float 2.5", [] { return Typed<float>(4, 2.5f); }, true, 3, 3, 2.5f, 2.5},
    {"float -2.5", [] { return Typed<float>(4, -2.5f); }, true, -3, -3, -2.5f, -2.5},
    {"float 2.4999", [] { return Typed<float>(4, 2.4999f); }, true, 2, 2, 2.4999f, double(2.4999f)},
    // 0.49999997f + 0.5 is 0.99999997 in double but rounds to 1 in float.
    {"float 0.49999997", [] { return Typed<float>(4, 0.49999997f); }, true, 0, 1, 0.49999997f, double(0.49999997f)},
    {"float NaN", [] { return Typed<float>(4, NAN); }, true, kMin32, kMin64, NAN, NAN},
    {"double 3e10", [] { return Typed<double>(5, 3e10); }, true, kMin32, 30000000000, 3e10f, 3e10},
    {"double -3e10", [] { return Typed<double>(5, -3e10); }, true, kMin32, -30000000000, -3e10f, -3e10},
    // 2147483647.4 + 0.5 still truncates into range; 2147483647.5 + 0.5 is 2^31, one past it.
    {"double 2147483647.4", [] { return Typed<double>(5, 2147483647.4); }, true, 2147483647, 2147483647,
     2147483648.0f, 2147483647.4},
    {"double 2147483647.5", [] { return Typed<double>(5, 2147483647.5); }, true, kMin32, 2147483648, 2147483648.0f,
     2147483647.5},
    {"double -2147483648.4", [] { return Typed<double>(5, -2147483648.4); }, true, kMin32, -2147483648,
     -2147483648.0f, -2147483648.4},
    {"double 1e19", [] { return Typed<double>(5, 1e19); }, true, kMin32, kMin64, 1e19f, 1e19},
    // Whole numbers from 2^23 (float) and 2^52 (double) on stay whole: adding 0.5 would round them up.
    {"float 2^23 + 1", [] { return Typed<float>(4, 8388609.0f); }, true, 8388609, 8388609, 8388609.0f, 8388609.0},
    {"double 2^52 + 1", [] { return Typed<double>(5, 4503599627370497.0); }, true, kMin32, 4503599627370497,
     4503599627370497.0f, 4503599627370497.0},
    {"double -0.5", [] { return Typed<double>(5, -0.5); }, true, -1, -1, -0.5f, -0.5},
    {"double 0", [] { return Typed<double>(5, 0.0); }, false, 0, 0, 0, 0},
    // Blocks read little-endian.
    {"bytes 8", [] { return Block(8, Bytes(kEight, kEight + 8)); }, true, 0x04030201, 0x0807060504030201,
     float(0x04030201), double(0x0807060504030201)},
    // A block shorter than the integer: the missing bytes are zero.
    {"bytes 2", [] { return Block(8, Bytes(kTwo, kTwo + 2)); }, true, 0x01FF, 0x01FF, 0x01FF, 0x01FF},
    {"bytes 0", [] { return Block(8, {}); }, false, 0, 0, 0, 0},
    {"external 2", [] { return Variant(External(6, kTwo, 2)); }, true, 0x01FF, 0x01FF, 0x01FF, 0x01FF},
    {"external raw 8", [] { return Variant(External(7, kEight, 8)); }, true, 0x04030201, 0x0807060504030201,
     float(0x04030201), double(0x0807060504030201)},
    {"external null", [] { return Variant(External(6, nullptr, 0)); }, false, 0, 0, 0, 0},
    // Text converts to its length.
    {"string abc", [] { Variant v; v.SetString("abc"); return v; }, true, 3, 3, 3, 3},
    {"string empty", [] { Variant v; v.SetString(""); return v; }, false, 0, 0, 0, 0},
    {"list", [] { return Block(10, Record<int32_t>(2, 7)); }, true, 0, 0, 0, 0},
};

TEST(Variant, ConversionTable) {
  for (const ConversionRow& row : kConversions) {
    SCOPED_TRACE(row.what);
    Variant v = row.make();
    EXPECT_EQ(v.ToBool(), row.toBool);
    EXPECT_EQ(v.ToInt32(), row.toInt32);
    EXPECT_EQ(v.ToInt64(), row.toInt64);
    if (std::isnan(row.toFloat)) {
      EXPECT_TRUE(std::isnan(v.ToFloat()) && std::isnan(v.ToDouble()));
    } else {
      EXPECT_EQ(v.ToFloat(), row.toFloat);
      EXPECT_EQ(v.ToDouble(), row.toDouble);
    }
  }
}

TEST(Variant, SetTypedWidthsAndCopies) {
  Variant v;
  int64_t eight = 42;
  EXPECT_EQ(v.SetTyped(2, &eight, 8), 0);
  EXPECT_EQ(v.GetType(), Variant::kEmpty);
  EXPECT_EQ(v.SetTyped(11, &eight, 8), 0);
  EXPECT_EQ(v.SetTyped(0, &eight, 8), 0);
  EXPECT_EQ(v.SetTyped(8, nullptr, 4), 0);

  EXPECT_EQ(v.SetTyped(6, kEight, 4), 8);  // an external block becomes an owned copy
  int size = 0;
  const void* data = v.GetData(size);
  EXPECT_NE(data, kEight);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(std::memcmp(data, kEight, 4), 0);

  // Text stops at its first NUL within the bytes, and always gets one.
  EXPECT_EQ(v.SetTyped(9, "abc\0def", 7), 9);
  EXPECT_STREQ(v.GetString(), "abc");
  EXPECT_EQ(v.GetSize(), 4u);
  EXPECT_EQ(v.SetTyped(9, "abcdef", 3), 9);
  EXPECT_STREQ(v.GetString(), "abc");
  EXPECT_EQ(v.SetTyped(9, nullptr, 0), 9);
  EXPECT_STREQ(v.GetString(), "");

  EXPECT_EQ(v.SetTyped(10, Record<int32_t>(2, 7).data(), 16), 10);
  EXPECT_EQ(v.GetListCount(), 1);
}

// The panel, the device library and their tests all build values with these: each must give its own tag.
TEST(Variant, InlineBuildersGiveTheirTypeAndValue) {
  EXPECT_TRUE(VL::BoolVariant(true) == Typed<bool>(Variant::kBool, true));
  EXPECT_TRUE(VL::Int32Variant(-7) == Typed<int32_t>(Variant::kInt32, -7));
  EXPECT_TRUE(VL::DoubleVariant(44100.5) == Typed<double>(Variant::kDouble, 44100.5));
}

TEST(Variant, DataAndRawAccess) {
  External raw(7, kEight, 8);
  int n = -1;
  EXPECT_EQ(raw.GetRaw(n), nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(raw.GetData(n), kEight);
  EXPECT_EQ(n, 8);

  Variant i32 = Typed<int32_t>(2, 9);
  EXPECT_NE(i32.GetRaw(n), nullptr);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(*static_cast<const int32_t*>(i32.GetData(n)), 9);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(i32.GetString(), nullptr);

  Variant list = Block(10, Record<int32_t>(2, 7));
  EXPECT_EQ(list.GetRaw(n), nullptr);
  EXPECT_EQ(list.GetData(n), list.GetData(n));
  EXPECT_EQ(n, 16);
  EXPECT_EQ(Variant().GetData(n), nullptr);
  EXPECT_EQ(n, 0);
}

TEST(Variant, Equality) {
  uint8_t copy[8];
  std::memcpy(copy, kEight, 8);
  EXPECT_FALSE(External(6, kEight, 8) == External(6, copy, 8));  // identity, not content
  EXPECT_TRUE(External(6, kEight, 8) == External(6, kEight, 8));
  EXPECT_FALSE(External(6, kEight, 8) == External(7, kEight, 8));
  EXPECT_TRUE(Block(8, Bytes(kEight, kEight + 8)) == Block(8, Bytes(copy, copy + 8)));
  EXPECT_FALSE(Block(8, Bytes(kEight, kEight + 8)) == Block(8, Bytes(kEight, kEight + 7)));
  EXPECT_FALSE(Typed<double>(5, NAN) == Typed<double>(5, NAN));
  EXPECT_TRUE(Typed<float>(4, 0.0f) == Typed<float>(4, -0.0f));
  EXPECT_FALSE(Typed<int32_t>(2, 1) == Typed<int64_t>(3, 1));
  EXPECT_TRUE(Variant() == Variant());
}

TEST(Variant, AssignmentCopiesOwnedData) {
  Variant bytes = Block(8, Bytes(kEight, kEight + 8));
  Variant& same = bytes;
  bytes = same;  // self-assignment keeps the bytes
  EXPECT_TRUE(bytes == Block(8, Bytes(kEight, kEight + 8)));

  Variant copy(bytes);
  int a, b;
  EXPECT_NE(copy.GetData(a), bytes.GetData(b));
  EXPECT_TRUE(copy == bytes);
  copy = Typed<int32_t>(2, 3);
  EXPECT_EQ(copy.ToInt32(), 3);
  copy.Clear();
  EXPECT_EQ(copy.GetType(), Variant::kEmpty);
  EXPECT_EQ(copy.GetSize(), 0u);

  External outside(6, kEight, 8);
  copy = outside;  // shares the outside block, still unowned
  EXPECT_EQ(copy.GetData(a), kEight);
}

// Setting a variant from its own bytes: they are copied before the old block goes.
TEST(Variant, SettersMayReadTheVariantsOwnData) {
  Variant v = Block(8, Bytes(kEight, kEight + 8));
  int n;
  const uint8_t* own = static_cast<const uint8_t*>(v.GetData(n));
  v.SetBytes(own + 2, 3);
  EXPECT_TRUE(v == Block(8, {3, 4, 5}));
  v.SetString("hello");
  v.SetString(v.GetString() + 1);
  EXPECT_STREQ(v.GetString(), "ello");
  Bytes record = Record<int32_t>(2, 7);
  v.SetTyped(8, record.data(), 16);
  EXPECT_EQ(v.Deserialize(v.GetData(n), 16), S_OK);
  EXPECT_EQ(v.ToInt32(), 7);
}

struct RecordRow {
  const char* what;
  Bytes record;
  uint32_t available;  // 0: the record's size
  HRESULT result;
  int32_t type;  // of the variant afterwards (it starts as the int32 99)
};

const std::vector<RecordRow> kRecords = {
    {"empty list", Header(12, 0, 10), 0, S_OK, Variant::kList},
    {"empty", Header(12, 0, 0), 0, S_OK, Variant::kEmpty},
    {"int32 without data", Header(12, 0, 2), 0, E_FAIL, Variant::kInt32},
    {"int32 7", Record<int32_t>(2, 7), 0, S_OK, Variant::kInt32},
    {"double", Record<double>(5, 1.5), 0, S_OK, Variant::kDouble},
    {"text", Join({Header(16, 0, 9), {'a', 'b', 'c', 0}}), 0, S_OK, Variant::kString},
    {"bytes", Join({Header(15, 0, 8), {1, 2, 3}}), 0, S_OK, Variant::kBytes},
    // The width is refused: success, but the variant is left empty.
    {"int32 of 5 bytes", Join({Header(17, 0, 2), {1, 2, 3, 4, 5}}), 0, S_OK, Variant::kEmpty},
    {"tag 0 with data", Join({Header(13, 0, 0), {1}}), 0, E_FAIL, Variant::kInt32},
    {"tag 11", Join({Header(13, 0, 11), {1}}), 0, E_FAIL, Variant::kInt32},
    {"second word not 0", Join({Header(16, 1, 2), {1, 0, 0, 0}}), 0, E_FAIL, Variant::kInt32},
    {"length below 12", Header(11, 0, 0), 0, E_FAIL, Variant::kInt32},
    {"length past available", Record<int32_t>(2, 7), 15, E_FAIL, Variant::kInt32},
    {"fewer than 12 available", Record<int32_t>(2, 7), 11, E_FAIL, Variant::kInt32},
};

TEST(Variant, DeserializeTable) {
  for (const RecordRow& row : kRecords) {
    SCOPED_TRACE(row.what);
    Variant v = Typed<int32_t>(2, 99);
    uint32_t available = row.available ? row.available : static_cast<uint32_t>(row.record.size());
    EXPECT_EQ(v.Deserialize(row.record.data(), available), row.result);
    EXPECT_EQ(v.GetType(), row.type);
    if (row.result == E_FAIL) {
      EXPECT_EQ(v.ToInt32(), 99);
    }
  }
  Variant v;
  EXPECT_EQ(v.Deserialize(nullptr, 100), E_FAIL);
}

TEST(Variant, ThreeRecordList) {
  Variant list = Block(10, Join({Record<int32_t>(2, 7), Record<double>(5, 1.5), Record<int32_t>(2, 9)}));
  EXPECT_EQ(list.GetListCount(), 3);
  Variant element = Typed<int32_t>(2, 1);
  EXPECT_EQ(list.GetListElement(1, element), 0);
  EXPECT_EQ(element.GetType(), Variant::kDouble);
  EXPECT_EQ(element.ToDouble(), 1.5);
  EXPECT_EQ(list.GetListElement(2, element), 0);
  EXPECT_EQ(element.ToInt32(), 9);
  EXPECT_EQ(list.GetListElement(3, element), -1);
  EXPECT_EQ(element.GetType(), Variant::kEmpty);
  EXPECT_EQ(list.GetListElement(0, list), 0);  // into the list itself
  EXPECT_EQ(list.ToInt32(), 7);
  EXPECT_EQ(Typed<int32_t>(2, 1).GetListCount(), 0);
  EXPECT_EQ(Typed<int32_t>(2, 1).GetListElement(0, element), -1);
}

struct ListRow {
  const char* what;
  Bytes bytes;
  int count;
};

// Lists whose lengths do not chain to the end: the walk ends at the first record that does not fit,
// and only the records before it count (the address sanitizer build checks that nothing is read
// outside the block, and every row must finish).
const std::vector<ListRow> kMalformed = {
    {"4 bytes", {12, 0, 0, 0}, 0},
    {"length 0", Header(0, 0, 2), 0},
    {"second length 0", Join({Record<int32_t>(2, 7), Header(0, 0, 2)}), 1},
    {"length below 12", Join({Header(8, 0, 2), {1, 2, 3, 4}}), 0},
    {"length past the end", Join({Record<int32_t>(2, 7), Header(40, 0, 2)}), 1},
    {"length near 2^32", Join({Header(0xFFFFFFF0, 0, 2), {1, 2, 3, 4}}), 0},
    {"header cut short", Join({Record<int32_t>(2, 7), {20, 0, 0, 0, 0, 0}}), 1},
    {"trailing 3 bytes", Join({Record<int32_t>(2, 7), {1, 2, 3}}), 1},
    // A record that fits but does not deserialize still counts; its element comes out empty.
    {"bad tag inside", Join({Record<int32_t>(2, 7), Header(12, 0, 3)}), 2},
};

TEST(Variant, MalformedListsTerminate) {
  for (const ListRow& row : kMalformed) {
    SCOPED_TRACE(row.what);
    Variant list = Block(10, row.bytes);
    EXPECT_EQ(list.GetListCount(), row.count);
    Variant element;
    for (int i = 0; i < row.count; ++i) EXPECT_EQ(list.GetListElement(static_cast<uint32_t>(i), element), 0);
    EXPECT_EQ(list.GetListElement(static_cast<uint32_t>(row.count), element), -1);
    EXPECT_EQ(element.GetType(), Variant::kEmpty);
  }
}

TEST(Variant, PairPayload) {
  Variant value = Typed<double>(5, 48000.0);
  VL::RCPtr<VL::LVariantPair> pair = VL::LVariantPair::Create(3, value);
  EXPECT_EQ(pair->key, 3u);
  EXPECT_TRUE(pair->value == value);
  EXPECT_TRUE(pair->ToString() == u"3");
}

}  // namespace
