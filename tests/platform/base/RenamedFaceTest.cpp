// A face copied under another family name: read back by FreeType as a program's font list reads it, the
// file's checksums kept, broken sources refused without a file, and the machine's fonts folder offering
// the skins' face.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <sim/MachineRoot.h>
#include <sim/RenamedFace.h>
#include <sim/WindowsPath.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The tests use this system font as their source. On a host without it, ReadFile gives an empty
// vector and each test stops at its first assertion.
constexpr const char* kDejaVuOblique = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf";

// Reads the whole file as raw bytes. A missing or unreadable file gives an empty vector, which
// every caller checks before going on.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Reads a big-endian 32-bit value, as font tables store numbers. Nothing is bounds-checked, so
// callers must keep at+3 inside b. For example, bytes 00 01 00 00 give 0x00010000.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
// Writes value most significant byte first, the inverse of U32, so U32(b, at) then reads value
// back.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// Computes the font checksum, a sum of big-endian 32-bit words that wraps modulo 2^32. Only whole
// words inside [from, from+length) are added and 1 to 3 trailing bytes are skipped, so callers
// round table lengths up to 4 first.
uint32_t Sum(const std::vector<uint8_t>& b, size_t from, size_t length) {
  uint32_t sum = 0;
  for (size_t i = from; i + 4 <= from + length; i += 4) sum += U32(b, i);
  return sum;
}

// The directory entry (offset of its 16-byte record) of a table, or 0.
size_t TableRecord(const std::vector<uint8_t>& b, const char* tag) {
  // numTables sits at bytes 4-5 of the offset table. Each 16-byte record from byte 12 holds the
  // tag, then the checksum at +4, offset at +8 and length at +12. The 0 for "not found" can't
  // clash with a record, since byte 0 is the version field.
  size_t tables = size_t(b[4]) << 8 | b[5];
  for (size_t i = 0; i < tables; ++i)
    if (std::equal(tag, tag + 4, b.begin() + 12 + i * 16)) return 12 + i * 16;
  return 0;
}

// Holds what FreeType reports for a face. loaded stays false when FreeType can't start or can't
// parse the bytes, and the strings then stay empty.
struct FaceNames {
  bool loaded = false;
  std::string family, style, postScript;
  long glyphs = 0;
  int styleFlags = 0;
};

// Each call opens and closes its own FreeType library, so nothing carries over between reads. The
// face is released before the library.
FaceNames ReadWithFreeType(const std::vector<uint8_t>& bytes) {
  FaceNames names;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return names;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) == 0) {
    names.loaded = true;
    // Null names become empty strings, so the comparisons in the tests fail with a message rather
    // than dereferencing null.
    names.family = face->family_name != nullptr ? face->family_name : "";
    names.style = face->style_name != nullptr ? face->style_name : "";
    const char* ps = FT_Get_Postscript_Name(face);
    names.postScript = ps != nullptr ? ps : "";
    names.glyphs = face->num_glyphs;
    names.styleFlags = static_cast<int>(face->style_flags);
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return names;
}

TEST(RenamedFace, ReadsBackUnderTheNewFamilyWithItsGlyphsAndStyleKept) {
  std::vector<uint8_t> source = ReadFile(kDejaVuOblique);
  ASSERT_FALSE(source.empty());
  FaceNames before = ReadWithFreeType(source);
  // Confirms the source is the expected face before renaming, so a different font on the host
  // stops the test here instead of failing the checks below.
  ASSERT_EQ(before.family, "DejaVu Sans");

  std::vector<uint8_t> renamed = sim::RenameFace(source, u"Arial", u"Bold Italic");
  FaceNames after = ReadWithFreeType(renamed);
  ASSERT_TRUE(after.loaded);
  EXPECT_EQ(after.family, "Arial");
  EXPECT_EQ(after.style, "Bold Italic");  // the source said "Oblique", which font indexes take for regular
  // The PostScript name is built from the new names with spaces dropped: "Arial" and "Bold Italic"
  // give "Arial-BoldItalic".
  EXPECT_EQ(after.postScript, "Arial-BoldItalic");
  EXPECT_EQ(after.glyphs, before.glyphs);
  EXPECT_EQ(after.styleFlags, before.styleFlags);  // the style bits live outside 'name'

  // The whole file sums to the format's magic number, and the new name table to its directory checksum.
  EXPECT_EQ(Sum(renamed, 0, renamed.size()), 0xB1B0AFBAu);
  // name is the offset of the 'name' record in the renamed file's directory. Offset 0 means the
  // table is absent.
  size_t name = TableRecord(renamed, "name");
  ASSERT_NE(name, 0u);
  // The table's length is rounded up to the 4-byte padding before summing. For example, a length
  // of 0x1235 gives 0x1238 bytes, which must sum to the checksum at record +4.
  EXPECT_EQ(Sum(renamed, U32(renamed, name + 8), (U32(renamed, name + 12) + 3) & ~3u), U32(renamed, name + 4));
  // Every other byte of the source is where it was: only the directory's 'name' entry and the head's
  // checksum adjustment change.
  ASSERT_GE(renamed.size(), source.size());
  // Takes only the first source.size() bytes of the output. The new name table must therefore sit
  // past them for the comparison below to hold.
  std::vector<uint8_t> prefix(renamed.begin(), renamed.begin() + static_cast<std::ptrdiff_t>(source.size()));
  size_t head = TableRecord(source, "head");
  // Copies the source's 'name' record back at the offset found in the renamed file. This only
  // restores equality if the record kept its position in the directory.
  std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(name), 16, prefix.begin() + static_cast<std::ptrdiff_t>(name));
  // checkSumAdjustment is the 32-bit field at byte 8 of the 'head' table. Restoring the source's
  // value there leaves no other difference allowed.
  Put32(prefix, U32(source, head + 8) + 8, U32(source, U32(source, head + 8) + 8));
  EXPECT_TRUE(prefix == source);
}

TEST(RenamedFace, BrokenSourcesGiveNothing) {
  const std::vector<uint8_t> good = ReadFile(kDejaVuOblique);
  ASSERT_FALSE(good.empty());
  const size_t name = TableRecord(good, "name");
  const size_t head = TableRecord(good, "head");
  ASSERT_NE(name, 0u);
  ASSERT_NE(head, 0u);
  struct Row {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> mutate;
  };
  // Each row breaks one layer: the offset table, the directory, the 'name' contents or the 'head'
  // contents. Setting the offset to exactly the file size is the first value out of range. A
  // length of 0xFFFFFFF0 makes offset+length exceed 32 bits. 0xFFFF written at name+2..3 sets the
  // record count, and a 'head' length of 8 ends before the checksum adjustment at byte 8.
  const Row rows[] = {
      {"empty", [](auto& b) { b.clear(); }},
      {"shorter than the offset table", [](auto& b) { b.resize(11); }},
      {"a collection, not one face", [](auto& b) { std::copy_n("ttcf", 4, b.begin()); }},
      {"an unknown version", [](auto& b) { Put32(b, 0, 0x12345678); }},
      {"a directory longer than the file", [](auto& b) { b[4] = 0xFF, b[5] = 0xFF; }},
      {"cut inside the tables", [](auto& b) { b.resize(b.size() / 2); }},
      {"'name' beyond the end", [name](auto& b) { Put32(b, name + 8, static_cast<uint32_t>(b.size())); }},
      {"'name' running past the end", [name](auto& b) { Put32(b, name + 12, 0xFFFFFFF0u); }},
      {"'name' shorter than its header", [name](auto& b) { Put32(b, name + 12, 5); }},
      {"name records past the table",
       [name](auto& b) { b[U32(b, name + 8) + 2] = 0xFF, b[U32(b, name + 8) + 3] = 0xFF; }},
      {"'head' too short for its checksum", [head](auto& b) { Put32(b, head + 12, 8); }},
      {"no 'name' table", [name](auto& b) { std::copy_n("nome", 4, b.begin() + name); }},
  };
  for (const Row& row : rows) {
    // Each row corrupts a fresh copy of the good bytes, so the corruptions never add up.
    std::vector<uint8_t> bytes = good;
    row.mutate(bytes);
    EXPECT_TRUE(sim::RenameFace(bytes, u"Arial", u"Regular").empty()) << row.what;
  }
  EXPECT_TRUE(sim::RenameFace(good, u"", u"Regular").empty()) << "no family";
}

// The name header is 6 bytes and each record 12, with its string offset at record bytes 10-11.
// Writing 0xFF then 0xF0 there gives offset 0xFFF0, past the storage. Renaming must still succeed,
// and the family must still read back.
TEST(RenamedFace, AStringOutsideTheNameTableIsDroppedNotCopied) {
  std::vector<uint8_t> bytes = ReadFile(kDejaVuOblique);
  ASSERT_FALSE(bytes.empty());
  size_t table = U32(bytes, TableRecord(bytes, "name") + 8);
  // The first record's string offset is moved far beyond the table's storage.
  bytes[table + 6 + 10] = 0xFF;
  bytes[table + 6 + 11] = 0xF0;
  std::vector<uint8_t> renamed = sim::RenameFace(bytes, u"Arial", u"Regular");
  FaceNames after = ReadWithFreeType(renamed);
  ASSERT_TRUE(after.loaded);
  EXPECT_EQ(after.family, "Arial");
}

TEST(RenamedFace, WritesNothingForASourceThatIsNoFace) {
  // create_directories succeeds even when the folder already exists, so reruns reuse it.
  fs::path folder = fs::path(sim::MachineRoot()) / "renamed-face-test";
  fs::create_directories(folder);
  std::ofstream(folder / "not-a-face.ttf") << "plain text, not a font";
  // Covers three failing writes: a source that is not a face, a source that is missing, and an
  // output folder that is missing. None of them may create out.ttf.
  EXPECT_FALSE(sim::WriteRenamedFace((folder / "not-a-face.ttf").string(), (folder / "out.ttf").string(), u"Arial",
                                     u"Regular"));
  EXPECT_FALSE(sim::WriteRenamedFace((folder / "missing.ttf").string(), (folder / "out.ttf").string(), u"Arial",
                                     u"Regular"));
  EXPECT_FALSE(sim::WriteRenamedFace(kDejaVuOblique, (folder / "no-such-folder" / "out.ttf").string(), u"Arial",
                                     u"Regular"));
  EXPECT_FALSE(fs::exists(folder / "out.ttf"));
  int left = 0;
  // Counts every entry other than the text source, so any temporary or partial output file makes
  // left nonzero.
  for (const auto& entry : fs::directory_iterator(folder)) left += entry.path().filename() != "not-a-face.ttf";
  EXPECT_EQ(left, 0) << "no partial file left behind";
}

TEST(RenamedFace, TheMachinesFontsFolderOffersTheSkinsFaceInFourStyles) {
  sim::MappedPath fonts;
  // MapWindowsPath turns the machine's Fonts known folder into a host path in fonts.host. Each of
  // the four files below must read back as family Arial in its row's style.
  ASSERT_TRUE(sim::MapWindowsPath(sim::KnownFolderPath(sim::KnownFolder::Fonts), fonts));
  struct Row {
    const char* file;
    const char* style;
  };
  for (Row row : {Row{"Arial.ttf", "Regular"}, Row{"Arial Bold.ttf", "Bold"}, Row{"Arial Italic.ttf", "Italic"},
                  Row{"Arial Bold Italic.ttf", "Bold Italic"}}) {
    FaceNames names = ReadWithFreeType(ReadFile(fonts.host + "/" + row.file));
    ASSERT_TRUE(names.loaded) << row.file;
    EXPECT_EQ(names.family, "Arial") << row.file;
    EXPECT_EQ(names.style, row.style) << row.file;
  }
}

}  // namespace
