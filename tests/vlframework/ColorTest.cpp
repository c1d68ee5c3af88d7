// Colours: text and packed words in, packed words out, and the round trip over every channel value.
#include "Utilities/Color.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr float kScale = 0.003921568859368563f;  // the float nearest to 1/255

// Each row starts from the same colour, so a row that expects it back shows the text was refused.
// Only 2, 6 or 8 hexadecimal digits are read, with or without a 0x or 0X prefix: alpha alone,
// red-green-blue with alpha kept, or all four.
TEST(Color, FromHexStringTable) {
  const Color start{0.25f, 0.5f, 0.75f, 0.125f};
  struct {
    const char* text;
    Color out;
  } rows[] = {
      {"0xFFD3D3D3", {211 * kScale, 211 * kScale, 211 * kScale, 1}},
      {"FFD3D3D3", {211 * kScale, 211 * kScale, 211 * kScale, 1}},
      {"80", {0.25f, 0.5f, 0.75f, 128 * kScale}},          // alpha only
      {"0X00FF00", {0, 1, 0, 0.125f}},                     // alpha kept
      {"0xff8000", {1, 128 * kScale, 0, 0.125f}},          // lower case
      {"0xGG00FF00", {0, 0, 0, 0}},                        // not hexadecimal: 0
      {"00FFzz", {0, 0, 1, 0.125f}},                       // reading stops at z: 0xFF
      {"0x123", start}, {"1234567", start}, {"0x", start}, {"", start}, {nullptr, start},
      {"0x123456789", start},                              // 9 digits
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text ? row.text : "null");
    Color c = start;
    c.FromHexString(row.text);
    // Equality compares all four channels together, so the channels are printed to show which one
    // differs.
    EXPECT_EQ(c, row.out) << c.r << " " << c.g << " " << c.b << " " << c.a;
  }
  EXPECT_EQ(Color{}.FromHexString("FF0000").a, 1.0f);  // a default colour is opaque
  EXPECT_EQ(Color{}.FromHexString("0xFFD3D3D3").ToARGB(), 0xFFD3D3D3u);
}

// Channels are clamped to 0..1 before scaling by 255. In the NaN row, red NaN gives 00, green 1e30
// gives FF, blue -1e30 gives 00 and infinite alpha gives FF.
TEST(Color, ToARGBTable) {
  struct {
    Color in;
    uint32_t out;
  } rows[] = {
      {{1.2f, -0.1f, 0.5f, 1}, 0xFFFF0080},  // 0.5 * 255 = 127.5 rounds away from zero
      {{0, 0, 0, 0}, 0x00000000},
      {{1, 1, 1, 1}, 0xFFFFFFFF},
      {{NAN, 1e30f, -1e30f, INFINITY}, 0xFF00FF00},
      {{1.0f / 255 * 0.49f, 0, 0, 0}, 0x00000000},
  };
  for (const auto& row : rows) EXPECT_EQ(row.in.ToARGB(), row.out) << std::hex << row.out;
}

TEST(Color, EveryChannelValueRoundTrips) {
  for (uint32_t v = 0; v < 256; ++v) {
    for (int shift : {0, 8, 16, 24}) {
      // v sits at shift and 255 - v one byte higher, wrapping from alpha to blue. For v = 1 and
      // shift 8 the word is 0x00FE0100, so every byte position sees all 256 values.
      uint32_t word = v << shift | (0xFFu - v) << ((shift + 8) % 32);
      EXPECT_EQ(Color{}.FromARGB(word).ToARGB(), word);
    }
  }
  Color half;
  half.FromARGB(0x80000000);
  // 128 * kScale rounds to the float 0.50196081.
  EXPECT_EQ(half.a, 0.50196081f);
  EXPECT_EQ(Color{}.FromARGB(0xFF000000).a, 1.0f);
}

TEST(Color, EqualityIsExact) {
  EXPECT_EQ((Color{0.1f, 0.2f, 0.3f, 0.4f}), (Color{0.1f, 0.2f, 0.3f, 0.4f}));
  // Moving alpha one float up is enough to make the colours unequal.
  EXPECT_FALSE((Color{0.1f, 0.2f, 0.3f, 0.4f}) == (Color{0.1f, 0.2f, 0.3f, std::nextafter(0.4f, 1.0f)}));
}

}  // namespace
