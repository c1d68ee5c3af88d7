// The names of a TrueType file or collection read from its bytes: the golden files of the builder, and
// single-field mutations and truncations that must neither crash nor read outside the file.
#include "Renderer/FontRenderer/FontNameReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "FontFileBuilder.h"

namespace {

using vltest::Bytes;
using Names = std::vector<std::pair<std::u16string, std::u16string>>;

// Reads the names of the bytes; any read outside them fails the test.
Names ReadNames(const Bytes& bytes) {
  VL::FontNameReader reader(bytes.size(), [&](void* buffer, uint32_t size, uint64_t offset) -> uint32_t {
    EXPECT_LE(offset + size, bytes.size()) << "read beyond the file";
    if (offset >= bytes.size()) return 0;
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(size, bytes.size() - offset));
    std::memcpy(buffer, bytes.data() + offset, n);
    return n;
  });
  Names names;
  reader.Read([&](const std::u16string& family, const std::u16string& subfamily) {
    names.emplace_back(family, subfamily);
  });
  return names;
}

TEST(FontNameReader, ReadsTheFamilyAndSubfamilyOfEachPlatform) {
  EXPECT_EQ(ReadNames(vltest::BuildFont(vltest::WindowsNames(u"Arial", u"Bold Italic"))),
            (Names{{u"Arial", u"Bold Italic"}}));
  // A font named on both platforms registers once per platform; Macintosh text is UTF-8.
  std::vector<vltest::NameRecord> both = vltest::MacNames(u"Caf\u00e9", u"Regular");
  for (const vltest::NameRecord& r : vltest::WindowsNames(u"Caf\u00e9", u"Regular")) both.push_back(r);
  EXPECT_EQ(ReadNames(vltest::BuildFont(both)), (Names{{u"Caf\u00e9", u"Regular"}, {u"Caf\u00e9", u"Regular"}}));
}

TEST(FontNameReader, SkipsRecordsOfOtherLanguagesNamesAndEmptyTexts) {
  std::vector<vltest::NameRecord> names = {
      {3, 0x0407, 1, u"Deutsch"},  // another language
      {3, 0x0409, 4, u"Full"},     // another name
      {3, 0x0409, 1, u""},         // empty: ignored
      {1, 0x0409, 1, u"MacUS"},    // Macintosh only with language 0
      {3, 0x0409, 1, u"Sans"},     // the first family wins ...
      {3, 0x0409, 1, u"Other"},    // ... until registered
      {3, 0x0409, 2, u"Book"},
  };
  EXPECT_EQ(ReadNames(vltest::BuildFont(names)), (Names{{u"Sans", u"Book"}}));
  EXPECT_TRUE(ReadNames(vltest::BuildFontWithoutNames()).empty());
}

TEST(FontNameReader, ReadsEveryFontOfACollection) {
  Names expected = {{u"Ming", u"Regular"}, {u"Ming", u"Bold"}, {u"Ming", u"Italic"}};
  std::vector<std::vector<vltest::NameRecord>> fonts = {
      vltest::WindowsNames(u"Ming", u"Regular"), vltest::WindowsNames(u"Ming", u"Bold"),
      vltest::WindowsNames(u"Ming", u"Italic")};
  EXPECT_EQ(ReadNames(vltest::BuildCollection(fonts)), expected);
  EXPECT_EQ(ReadNames(vltest::BuildCollection(fonts, true)), expected);
}

// Each row changes one field of a golden file (or cuts it) and says what is still read.
TEST(FontNameReader, HostileAndTruncatedFilesReadNothingOutsideTheFile) {
  const Bytes font = vltest::BuildFont(vltest::WindowsNames(u"Arial", u"Bold"));
  const Bytes collection = vltest::BuildCollection(
      {vltest::WindowsNames(u"A", u"Regular"), vltest::WindowsNames(u"B", u"Regular")});
  const Names arial = {{u"Arial", u"Bold"}};
  struct Row {
    const char* what;
    Bytes bytes;
    Names names;
  };
  auto with = [](Bytes bytes, void (*change)(Bytes&)) {
    change(bytes);
    return bytes;
  };
  std::vector<Row> rows = {
      {"empty file", {}, {}},
      {"shorter than a header", Bytes(font.begin(), font.begin() + 11), {}},
      {"cut inside the table records", Bytes(font.begin(), font.begin() + 40), {}},
      {"cut inside the name strings", Bytes(font.begin(), font.end() - 1), {}},
      {"numTables 0xFFFF", with(font, [](Bytes& b) { vltest::PutU16(b, vltest::kNumTablesAt, 0xFFFF); }), arial},
      {"numTables 0", with(font, [](Bytes& b) { vltest::PutU16(b, vltest::kNumTablesAt, 0); }), {}},
      {"name table beyond the end",
       with(font, [](Bytes& b) { vltest::PutU32(b, vltest::kNameRecordAt + 8, 0xFFFFFFF0); }), {}},
      {"a zero tag ends the walk", with(font, [](Bytes& b) { b[vltest::kNameRecordAt] = 0; }), {}},
      {"tag in upper case still names it",
       with(font, [](Bytes& b) { std::memcpy(&b[vltest::kNameRecordAt], "NAME", 4); }), arial},
      {"name count 0xFFFF", with(font, [](Bytes& b) { vltest::PutU16(b, vltest::kNameTableAt + 2, 0xFFFF); }), arial},
      {"string offset 0xFFFF", with(font, [](Bytes& b) { vltest::PutU16(b, vltest::kNameTableAt + 4, 0xFFFF); }), {}},
      // The first record's length 0xFFFF runs past the end: the family is not taken, the style alone is not enough.
      {"string length 0xFFFF", with(font, [](Bytes& b) { vltest::PutU16(b, vltest::kNameTableAt + 6 + 8, 0xFFFF); }), {}},
      // An odd length drops the last byte: "Arial" of 9 bytes reads as "Aria".
      {"odd string length", with(font, [](Bytes& b) { vltest::PutU16(b, vltest::kNameTableAt + 6 + 8, 9); }),
       {{u"Aria", u"Bold"}}},
      {"numFonts 0xFFFFFFFF", with(collection, [](Bytes& b) { vltest::PutU32(b, vltest::kNumFontsAt, 0xFFFFFFFF); }),
       {{u"A", u"Regular"}, {u"B", u"Regular"}}},
      {"font offset beyond the end", with(collection, [](Bytes& b) { vltest::PutU32(b, 12, 0x7FFFFFFF); }),
       {{u"B", u"Regular"}}},
      {"collection cut after its header", Bytes(collection.begin(), collection.begin() + 14), {}},
  };
  for (const Row& row : rows) EXPECT_EQ(ReadNames(row.bytes), row.names) << row.what;
}

}  // namespace
