// Cursor resources as the loader reads them: a whole two-colour or 32-bit image decodes to its pixels and
// hot spot; a header field out of range or a short resource is refused. The rows mutate one field of a
// good 3 x 2 image each. (The panel's tests load real cursors from a program's group-cursor resources.)
#include <sim/Cursors.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Offsets into a cursor resource: the hot spot's two WORDs, then the bitmap header.
constexpr size_t kHeader = 4;
constexpr size_t kWidth = kHeader + 4, kHeight = kHeader + 8, kPlanes = kHeader + 12, kBits = kHeader + 14,
                 kCompression = kHeader + 16, kColoursUsed = kHeader + 32;

void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  Put16(bytes, at, static_cast<uint16_t>(value));
  Put16(bytes, at + 2, static_cast<uint16_t>(value >> 16));
}

// 3 x 2, hot spot (2, 1). Top row: black, white, screen; bottom row: inverted screen, white, black.
// Rows are stored bottom-up, each padded to four bytes; the mask's bit is set where the screen shows.
std::vector<uint8_t> TwoColourCursor() {
  std::vector<uint8_t> bytes(kHeader + 40 + 8 + 2 * 4 + 2 * 4, 0);
  Put16(bytes, 0, 2);
  Put16(bytes, 2, 1);
  Put32(bytes, kHeader, 40);
  Put32(bytes, kWidth, 3);
  Put32(bytes, kHeight, 4);
  Put16(bytes, kPlanes, 1);
  Put16(bytes, kBits, 1);
  const size_t table = kHeader + 40;
  std::memset(&bytes[table + 4], 0xFF, 3);  // entry 1 white
  const size_t colour = table + 8, mask = colour + 8;
  bytes[colour + 0] = 0b11000000;  // bottom row: invert (colour 1 over the screen), white, black
  bytes[colour + 4] = 0b01000000;  // top row: black, white, (screen)
  bytes[mask + 0] = 0b10000000;
  bytes[mask + 4] = 0b00100000;
  return bytes;
}

// 2 x 1, 32 bits: BGRA rows after the header, then the mask.
std::vector<uint8_t> ThirtyTwoBitCursor(uint8_t alpha) {
  std::vector<uint8_t> bytes(kHeader + 40 + 8 + 4, 0);
  Put32(bytes, kHeader, 40);
  Put32(bytes, kWidth, 2);
  Put32(bytes, kHeight, 2);
  Put16(bytes, kPlanes, 1);
  Put16(bytes, kBits, 32);
  const uint8_t pixels[8] = {0x30, 0x20, 0x10, alpha, 0x60, 0x50, 0x40, 0};
  std::memcpy(&bytes[kHeader + 40], pixels, 8);
  bytes[kHeader + 48] = 0b01000000;  // the second pixel shows the screen
  return bytes;
}

TEST(CursorsTest, TwoColourAndThirtyTwoBitImagesDecodeToTheirPixelsAndHotSpot) {
  sim::CursorImage image;
  std::vector<uint8_t> bytes = TwoColourCursor();
  ASSERT_TRUE(sim::DecodeCursorResource(bytes.data(), bytes.size(), &image));
  EXPECT_EQ(image.width, 3);
  EXPECT_EQ(image.height, 2);
  EXPECT_EQ(image.hotspot.x, 2);
  EXPECT_EQ(image.hotspot.y, 1);
  EXPECT_EQ(image.pixels, (std::vector<uint32_t>{0xFF000000, 0xFFFFFFFF, 0, 0xFF000000, 0xFFFFFFFF, 0xFF000000}));

  // Without any alpha the mask decides what shows; with alpha the alpha does.
  bytes = ThirtyTwoBitCursor(0);
  ASSERT_TRUE(sim::DecodeCursorResource(bytes.data(), bytes.size(), &image));
  EXPECT_EQ(image.pixels, (std::vector<uint32_t>{0xFF102030, 0x00405060}));
  bytes = ThirtyTwoBitCursor(0x80);
  ASSERT_TRUE(sim::DecodeCursorResource(bytes.data(), bytes.size(), &image));
  EXPECT_EQ(image.pixels, (std::vector<uint32_t>{0x80102030, 0x00405060}));
}

TEST(CursorsTest, AnImageWithAFieldOutOfRangeOrCutShortIsRefused) {
  struct Row {
    const char* what;
    size_t at;
    int bytes;  // 2 or 4: the field's size; 0: cut the resource to `at` bytes
    uint32_t value;
  } const rows[] = {
      {"header smaller than a bitmap header", kHeader, 4, 39},
      {"header longer than the resource", kHeader, 4, 1000},
      {"width 0", kWidth, 4, 0},
      {"width above 256", kWidth, 4, 257},
      {"negative width", kWidth, 4, 0xFFFFFFFD},
      {"odd row count: no mask half", kHeight, 4, 3},
      {"top-down rows (negative height)", kHeight, 4, 0xFFFFFFFC},
      {"height above 256", kHeight, 4, 514},
      {"two planes", kPlanes, 2, 2},
      {"8 bits per pixel", kBits, 2, 8},
      {"compressed", kCompression, 4, 1},
      {"three colours for two", kColoursUsed, 4, 3},
      {"the mask's last byte missing", TwoColourCursor().size() - 1, 0, 0},
      {"no bitmap header", kHeader + 39, 0, 0},
  };
  for (const Row& row : rows) {
    std::vector<uint8_t> bytes = TwoColourCursor();
    if (row.bytes == 0) bytes.resize(row.at);
    if (row.bytes == 2) Put16(bytes, row.at, static_cast<uint16_t>(row.value));
    if (row.bytes == 4) Put32(bytes, row.at, row.value);
    sim::CursorImage image;
    image.width = 99;
    EXPECT_FALSE(sim::DecodeCursorResource(bytes.data(), bytes.size(), &image)) << row.what;
    EXPECT_EQ(image.width, 99) << row.what << ": the image is left as it was";
  }
  // A 32-bit image may carry a colour table; its entries count against the resource's length.
  std::vector<uint8_t> bytes = ThirtyTwoBitCursor(0);
  Put32(bytes, kColoursUsed, 1);
  sim::CursorImage image;
  EXPECT_FALSE(sim::DecodeCursorResource(bytes.data(), bytes.size(), &image));
  EXPECT_FALSE(sim::DecodeCursorResource(nullptr, 0, &image));
}

TEST(CursorsTest, AModuleWithoutTheCursorLoadsNoneAndTheSystemsCursorsHaveNoImage) {
  SetLastError(0);
  EXPECT_EQ(LoadCursorW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(102)), nullptr);
  EXPECT_NE(GetLastError(), 0u);
  const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(sim::CursorImageOf(arrow), nullptr);
  EXPECT_EQ(sim::CursorImageOf(nullptr), nullptr);
}

}  // namespace
