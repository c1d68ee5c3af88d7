/*
 * Big-endian TrueType bytes are built here. Encode and NameTable turn name records into a 'name'
 * table, and AppendFont writes the offset table, the table records and then the 'head', 'maxp' and
 * 'name' tables. BuildCollection puts a 'ttcf' header before the appended fonts, with an offset
 * array pointing at each font. BuildCollectionOf instead copies whole finished fonts and moves
 * their table offsets by where each one lands. TestCollections rebuilds the installed collections
 * from the machine's fonts on every call, so install and remove both name the same files.
 */
#include "FontFileBuilder.h"

#include <sim/RenamedFace.h>

#include <cstring>

#include "MachineFiles.h"

namespace vltest {

namespace {

void AppendU16(Bytes& bytes, uint16_t value) {
  bytes.push_back(static_cast<uint8_t>(value >> 8));
  bytes.push_back(static_cast<uint8_t>(value));
}

void AppendU32(Bytes& bytes, uint32_t value) {
  AppendU16(bytes, static_cast<uint16_t>(value >> 16));
  AppendU16(bytes, static_cast<uint16_t>(value));
}

void AppendTag(Bytes& bytes, const char* tag) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(tag[i]));
}

Bytes Encode(const NameRecord& record) {
  Bytes out;
  // Windows records (platform 3) are written as big-endian UTF-16 code units; any other platform
  // gets UTF-8.
  if (record.platform == 3) {
    for (char16_t c : record.text) AppendU16(out, c);
    return out;
  }
  for (char16_t c : record.text) {  // the fixtures' Macintosh names are BMP text
    if (c < 0x80) {
      out.push_back(static_cast<uint8_t>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<uint8_t>(0xC0 | c >> 6));
      out.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<uint8_t>(0xE0 | c >> 12));
      out.push_back(static_cast<uint8_t>(0x80 | (c >> 6 & 0x3F)));
      out.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

Bytes NameTable(const std::vector<NameRecord>& names) {
  Bytes table;
  Bytes strings;
  // This is the format 0 header. The storage offset is the 6-byte header plus 12 bytes per record,
  // so two records give 30.
  AppendU16(table, 0);
  AppendU16(table, static_cast<uint16_t>(names.size()));
  AppendU16(table, static_cast<uint16_t>(6 + 12 * names.size()));
  for (const NameRecord& record : names) {
    Bytes text = Encode(record);
    AppendU16(table, record.platform);
    // The encoding ID is 1 for Windows records and 0 for all others.
    AppendU16(table, record.platform == 3 ? 1 : 0);
    AppendU16(table, record.language);
    AppendU16(table, record.nameId);
    AppendU16(table, static_cast<uint16_t>(text.size()));
    // Each string's offset is measured from the start of the storage. The strings go in record
    // order and are appended after every record.
    AppendU16(table, static_cast<uint16_t>(strings.size()));
    strings.insert(strings.end(), text.begin(), text.end());
  }
  table.insert(table.end(), strings.begin(), strings.end());
  return table;
}

// One font appended to out; its table offsets count from the start of out. Its records: 'head', then 'name'
// (when it has names), then 'maxp'; its tables: 'head', 'maxp', 'name', so the names end the font.
void AppendFont(Bytes& out, const std::vector<NameRecord>* names) {
  size_t base = out.size();
  // Without names there are only two tables and no 'name' record, so 'maxp' becomes the second
  // record.
  uint16_t tables = names ? 3 : 2;
  AppendU32(out, 0x00010000);
  AppendU16(out, tables);
  // The three binary-search fields after numTables are left at zero.
  AppendU16(out, 0);
  AppendU16(out, 0);
  AppendU16(out, 0);
  // 'head' is 54 zero bytes, so 'maxp' starts 54 bytes after 'head'.
  Bytes head(54, 0);
  Bytes profile;  // version 0.5: the glyph count alone
  AppendU32(profile, 0x00005000);
  AppendU16(profile, 1);
  Bytes name = names ? NameTable(*names) : Bytes();
  // Table data starts after the 12-byte offset table and 16 bytes per record. With names and a
  // base of 0, 'head' lands at 60, 'maxp' at 114 and 'name' at 120.
  uint32_t headAt = static_cast<uint32_t>(base + 12 + 16 * tables);
  uint32_t profileAt = static_cast<uint32_t>(headAt + head.size());
  uint32_t nameAt = static_cast<uint32_t>(profileAt + profile.size());
  auto record = [&](const char* tag, uint32_t at, size_t length) {
    AppendTag(out, tag);
    // The checksum field is left at zero.
    AppendU32(out, 0);
    AppendU32(out, at);
    AppendU32(out, static_cast<uint32_t>(length));
  };
  record("head", headAt, head.size());
  if (names) record("name", nameAt, name.size());
  record("maxp", profileAt, profile.size());
  out.insert(out.end(), head.begin(), head.end());
  out.insert(out.end(), profile.begin(), profile.end());
  out.insert(out.end(), name.begin(), name.end());
}

}  // namespace

std::vector<NameRecord> WindowsNames(const std::u16string& family, const std::u16string& subfamily) {
  return {{3, 0x0409, 1, family}, {3, 0x0409, 2, subfamily}};
}

std::vector<NameRecord> MacNames(const std::u16string& family, const std::u16string& subfamily) {
  return {{1, 0, 1, family}, {1, 0, 2, subfamily}};
}

Bytes BuildFont(const std::vector<NameRecord>& names) {
  Bytes out;
  AppendFont(out, &names);
  return out;
}

Bytes BuildFontWithoutNames() {
  Bytes out;
  AppendFont(out, nullptr);
  return out;
}

Bytes BuildCollection(const std::vector<std::vector<NameRecord>>& fonts, bool version2) {
  Bytes out;
  AppendTag(out, "ttcf");
  // Version 2.0 adds 12 zeroed bytes after the offset array, for the signature tag, length and
  // offset.
  AppendU32(out, version2 ? 0x00020000 : 0x00010000);
  AppendU32(out, static_cast<uint32_t>(fonts.size()));
  size_t offsetsAt = out.size();
  out.resize(out.size() + 4 * fonts.size() + (version2 ? 12 : 0), 0);
  for (size_t i = 0; i < fonts.size(); ++i) {
    // Each font's offset is the size of out before the font is appended. AppendFont already
    // measures table offsets from the start of out, so nothing needs adjusting afterwards.
    PutU32(out, offsetsAt + 4 * i, static_cast<uint32_t>(out.size()));
    AppendFont(out, &fonts[i]);
  }
  return out;
}

Bytes BuildCollectionOf(const std::vector<Bytes>& fonts, const std::vector<uint32_t>& faces) {
  std::vector<uint32_t> order = faces;
  // An empty faces list becomes 0 to n-1, one face per font. Otherwise faces may reorder or repeat
  // fonts, but each font's bytes are copied only once.
  for (uint32_t i = 0; faces.empty() && i < fonts.size(); ++i) order.push_back(i);
  Bytes out;
  AppendTag(out, "ttcf");
  AppendU32(out, 0x00010000);
  AppendU32(out, static_cast<uint32_t>(order.size()));
  out.resize(out.size() + 4 * order.size(), 0);
  std::vector<uint32_t> placed;
  for (const Bytes& font : fonts) {
    out.resize((out.size() + 3) & ~size_t(3), 0);  // tables start on 4-byte boundaries
    const auto base = static_cast<uint32_t>(out.size());
    placed.push_back(base);
    out.insert(out.end(), font.begin(), font.end());
    // numTables is read from bytes 4 and 5 of the copied font; at() throws if the font is shorter
    // than six bytes.
    const uint16_t tables = static_cast<uint16_t>(font.at(4) << 8 | font.at(5));
    for (size_t t = 0; t < tables; ++t) {
      // The offset field sits 8 bytes into each 16-byte record, after the tag and checksum. Adding
      // base turns a plain file's offset into a collection offset: a table at 60 in a font placed
      // at 20 moves to 80.
      const size_t field = base + 12 + 16 * t + 8;
      PutU32(out, field, GetU32(out, field) + base);
    }
  }
  // The offset array starts at 12. placed.at throws std::out_of_range for a face that names no
  // font.
  for (size_t i = 0; i < order.size(); ++i) PutU32(out, 12 + 4 * i, placed.at(order[i]));
  return out;
}

namespace {

std::u16string InFontsFolder(std::u16string_view name) { return u"C:\\Windows\\Fonts\\" + std::u16string(name); }

struct FontFile {
  const char16_t* name;
  Bytes bytes;
};

std::vector<FontFile> TestCollections() {
  const Bytes pair = BuildCollectionOf(
      {RenamedInstalledFont(u"DejaVuSansMono.ttf", u"Pair Mono"), RenamedInstalledFont(u"DejaVuSerif.ttf", u"Pair Serif")});
  Bytes beyond = BuildCollectionOf({RenamedInstalledFont(u"DejaVuSerif.ttf", u"Beyond Zero"),
                                    RenamedInstalledFont(u"DejaVuSansMono.ttf", u"Beyond One")});
  // Face 0's offset is set 64 bytes past the end of the file.
  PutU32(beyond, 12, static_cast<uint32_t>(beyond.size() + 64));
  Bytes claims = BuildCollectionOf({RenamedInstalledFont(u"DejaVuSansMono.ttf", u"Claims All")});
  // numFonts claims 0xFFFFFFFF although only one offset follows.
  PutU32(claims, kNumFontsAt, 0xFFFFFFFF);
  const Bytes noMaxp = BuildCollectionOf({WithoutTable(RenamedInstalledFont(u"DejaVuSerif.ttf", u"No Maxp"), "maxp"),
                                          RenamedInstalledFont(u"DejaVuSansMono.ttf", u"Maxp Kept")});
  return {{u"pair.ttc", pair},
          {u"beyond.ttc", beyond},
          {u"claims.ttc", claims},
          {u"no-maxp.ttc", noMaxp},
          {u"names-only.ttf", BuildFont(WindowsNames(u"Names Only", u"Regular"))}};
}

}  // namespace

Bytes RenamedInstalledFont(std::u16string_view file, std::u16string_view family, std::u16string_view subfamily) {
  const std::string bytes = ReadFile(InFontsFolder(file));
  return sim::RenameFace(Bytes(bytes.begin(), bytes.end()), family, subfamily);
}

void InstallTestCollections() {
  for (const FontFile& file : TestCollections())
    MakeFile(InFontsFolder(file.name), std::string(file.bytes.begin(), file.bytes.end()));
}

void RemoveTestCollections() {
  for (const FontFile& file : TestCollections()) RemoveFile(InFontsFolder(file.name));
}

const std::vector<FamilyDrawnAs>& TestCollectionFamilies() {
  static const std::vector<FamilyDrawnAs> families = {
      {u"Pair Mono", u"DejaVu Sans Mono"},
      {u"Pair Serif", u"DejaVu Serif"},      // the collection's second face
      {u"Beyond One", u"DejaVu Sans Mono"},  // a bad face 0 does not lose face 1
      {u"Beyond Zero", u"DejaVu Sans"},      // the bad face: not listed
      {u"Claims All", u"DejaVu Sans"},       // FreeType refuses the whole collection
      {u"Names Only", u"DejaVu Sans"},       // listed by its names, unusable
      {u"No Maxp", u"DejaVu Sans"},          // FreeType opens it with no glyphs: not listed
      {u"Maxp Kept", u"DejaVu Sans Mono"},   // the good face beside it
  };
  return families;
}

Bytes WithoutTable(Bytes font, const char* tag) {
  // numTables is read big-endian. A matching record gets the tag 'gone', so a lookup by the old
  // tag fails while the offset and length stay in place.
  const size_t tables = static_cast<size_t>(font.at(kNumTablesAt)) << 8 | font.at(kNumTablesAt + 1);
  for (size_t t = 0; t < tables; ++t) {
    uint8_t* record = &font.at(12 + 16 * t);
    if (std::memcmp(record, tag, 4) == 0) std::memcpy(record, "gone", 4);
  }
  return font;
}

uint32_t GetU32(const Bytes& bytes, size_t at) {
  // The four bytes are read most significant first; at() throws past the end.
  return uint32_t(bytes.at(at)) << 24 | uint32_t(bytes.at(at + 1)) << 16 | uint32_t(bytes.at(at + 2)) << 8 |
         bytes.at(at + 3);
}

void PutU16(Bytes& bytes, size_t at, uint16_t value) {
  bytes.at(at) = static_cast<uint8_t>(value >> 8);
  bytes.at(at + 1) = static_cast<uint8_t>(value);
}

void PutU32(Bytes& bytes, size_t at, uint32_t value) {
  // The high half goes first, which keeps the bytes big-endian.
  PutU16(bytes, at, static_cast<uint16_t>(value >> 16));
  PutU16(bytes, at + 2, static_cast<uint16_t>(value));
}

}  // namespace vltest
