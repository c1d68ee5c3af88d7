// The names of a TrueType file or collection read from its bytes: the golden files of the builder,
// single-field mutations and truncations that must neither crash nor read outside the file, and hostile
// collections whose cost stays bounded.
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

// What reading a file took.
struct Reading {
  Names names;
  std::vector<uint32_t> faces;  // the face index of each name
  int reads = 0;
  uint64_t bytes = 0;
};

// Reads the names of the bytes; any read outside them fails the test.
Reading Read(const Bytes& bytes) {
  Reading reading;
  VL::FontNameReader reader(bytes.size(), [&](void* buffer, uint32_t size, uint64_t offset) -> uint32_t {
    EXPECT_LE(offset + size, bytes.size()) << "read beyond the file";
    ++reading.reads;
    reading.bytes += size;
    if (offset >= bytes.size()) return 0;
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(size, bytes.size() - offset));
    std::memcpy(buffer, bytes.data() + offset, n);
    return n;
  });
  reader.Read([&](uint32_t face, const std::u16string& family, const std::u16string& subfamily) {
    reading.names.emplace_back(family, subfamily);
    reading.faces.push_back(face);
  });
  return reading;
}

Names ReadNames(const Bytes& bytes) { return Read(bytes).names; }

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
  for (bool version2 : {false, true}) {
    Reading reading = Read(vltest::BuildCollection(fonts, version2));
    EXPECT_EQ(reading.names, expected);
    EXPECT_EQ(reading.faces, (std::vector<uint32_t>{0, 1, 2})) << "each font is the face of its position";
  }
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
      // FreeType opens a font without a glyph count as a face that draws nothing: it is not listed.
      {"no 'maxp' table", vltest::WithoutTable(font, "maxp"), {}},
      {"'maxp' tag in upper case is not the table",
       with(font, [](Bytes& b) { std::memcpy(&b[vltest::kProfileRecordAt], "MAXP", 4); }), {}},
      {"'maxp' table beyond the end",
       with(font, [](Bytes& b) { vltest::PutU32(b, vltest::kProfileRecordAt + 8, 0xFFFFFFF0); }), {}},
      {"'maxp' table of no length", with(font, [](Bytes& b) { vltest::PutU32(b, vltest::kProfileRecordAt + 12, 0); }),
       {}},
      {"'maxp' table counting no glyph",
       with(font, [](Bytes& b) { vltest::PutU16(b, vltest::kProfileTableAt + 4, 0); }), {}},
      // FreeType reads the count past a table's stated end, so a short table still counts.
      {"'maxp' table shorter than its count",
       with(font, [](Bytes& b) { vltest::PutU32(b, vltest::kProfileRecordAt + 12, 4); }), arial},
      {"string offset 0xFFFF", with(font, [](Bytes& b) { vltest::PutU16(b, vltest::kNameTableAt + 4, 0xFFFF); }), {}},
      // The first record's length 0xFFFF runs past the end: the family is not taken, the style alone is not enough.
      {"string length 0xFFFF", with(font, [](Bytes& b) { vltest::PutU16(b, vltest::kNameTableAt + 6 + 8, 0xFFFF); }), {}},
      // An odd length drops the last byte: "Arial" of 9 bytes reads as "Aria".
      {"odd string length", with(font, [](Bytes& b) { vltest::PutU16(b, vltest::kNameTableAt + 6 + 8, 9); }),
       {{u"Aria", u"Bold"}}},
      // More fonts than the file holds: FreeType refuses such a collection whole, so none of it is listed.
      {"numFonts 0xFFFFFFFF", with(collection, [](Bytes& b) { vltest::PutU32(b, vltest::kNumFontsAt, 0xFFFFFFFF); }),
       {}},
      {"numFonts one above what the file holds",
       with(collection, [](Bytes& b) { vltest::PutU32(b, vltest::kNumFontsAt, uint32_t(b.size() / 32 + 1)); }), {}},
      {"numFonts 0", with(collection, [](Bytes& b) { vltest::PutU32(b, vltest::kNumFontsAt, 0); }), {}},
      // Both faces name the first font: it is read once.
      {"two faces at one offset", with(collection, [](Bytes& b) { vltest::PutU32(b, 16, vltest::GetU32(b, 12)); }),
       {{u"A", u"Regular"}}},
      {"font offset beyond the end", with(collection, [](Bytes& b) { vltest::PutU32(b, 12, 0x7FFFFFFF); }),
       {{u"B", u"Regular"}}},
      {"collection cut after its header", Bytes(collection.begin(), collection.begin() + 14), {}},
  };
  for (const Row& row : rows) EXPECT_EQ(ReadNames(row.bytes), row.names) << row.what;
  // The face whose offset lies beyond the file is skipped, and so is one without glyphs; the good one keeps
  // its own index.
  EXPECT_EQ(Read(with(collection, [](Bytes& b) { vltest::PutU32(b, 12, 0x7FFFFFFF); })).faces,
            std::vector<uint32_t>{1});
  const Bytes noGlyphs = vltest::WithoutTable(vltest::BuildFont(vltest::WindowsNames(u"A", u"Regular")), "maxp");
  const Bytes noGlyphsFirst =
      vltest::BuildCollectionOf({noGlyphs, vltest::BuildFont(vltest::WindowsNames(u"B", u"Regular"))});
  EXPECT_EQ(Read(noGlyphsFirst).faces, std::vector<uint32_t>{1});
}

// A font whose 'name' table claims 65535 records and has the bytes for them: its own two names first,
// then records of no platform the index reads.
Bytes FontOfManyRecords(const std::u16string& family) {
  Bytes font = vltest::BuildFont(vltest::WindowsNames(family, u"Regular"));
  font.resize(font.size() + 65535 * 12, 0);
  vltest::PutU16(font, vltest::kNameTableAt + 2, 65535);
  return font;
}

TEST(FontNameReader, AHostileCollectionCostsAHandfulOfReadsAndABoundedNumberOfBytes) {
  // 1,021 faces naming one font of 65,535 records: the font is read once, each structure in one go.
  Bytes one = FontOfManyRecords(u"Many");
  Reading shared = Read(vltest::BuildCollectionOf({one}, std::vector<uint32_t>(1021, 0)));
  EXPECT_EQ(shared.names, (Names{{u"Many", u"Regular"}}));
  EXPECT_LE(shared.reads, 8);
  EXPECT_LE(shared.bytes, one.size() + 1021 * 4 + 12);

  // Distinct fonts, each with such a table: the file stops at its budget of bytes.
  std::vector<Bytes> fonts;
  for (int i = 0; i < 40; ++i) fonts.push_back(FontOfManyRecords(u"F" + std::u16string(1, char16_t(u'A' + i))));
  Reading many = Read(vltest::BuildCollectionOf(fonts));
  EXPECT_LE(many.bytes, VL::FontNameReader::kReadBudget);
  EXPECT_GT(many.names.size(), 1u);
  EXPECT_LT(many.names.size(), fonts.size()) << "the budget ends the file before its last fonts";

  // One table naming a family and style 30,000 times reports no more than the cap. Its records take their
  // texts from their own first bytes, as a hostile table may: family U+0003, style U+0001.
  Bytes repeated = vltest::BuildFont(vltest::WindowsNames(u"x", u"y"));
  const int pairs = 30000;
  repeated.resize(vltest::kNameTableAt + 6 + 24 * pairs);
  vltest::PutU16(repeated, vltest::kNameTableAt + 2, 2 * pairs);
  vltest::PutU16(repeated, vltest::kNameTableAt + 4, 6);
  for (int k = 0; k < 2 * pairs; ++k) {
    const size_t at = vltest::kNameTableAt + 6 + 12 * size_t(k);
    const uint16_t fields[] = {3, 1, 0x0409, uint16_t(1 + k % 2), 2, uint16_t(2 * (k % 2))};
    for (int f = 0; f < 6; ++f) vltest::PutU16(repeated, at + 2 * f, fields[f]);
  }
  Reading capped = Read(repeated);
  ASSERT_EQ(capped.names.size(), VL::FontNameReader::kMaxNames);
  EXPECT_EQ(capped.names[0], (std::pair<std::u16string, std::u16string>{u"\u0003", u"\u0001"}));
}

}  // namespace
