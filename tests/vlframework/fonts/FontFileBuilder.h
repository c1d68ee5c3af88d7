// TrueType files and collections built byte by byte, holding only what the font file index reads: the
// offset table, table records (a 'head' record, the 'name' record, a 'maxp' record), the 'maxp' table's
// glyph count and the 'name' table; and collections made of whole fonts, real ones among them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vltest {

using Bytes = std::vector<uint8_t>;

struct NameRecord {
  uint16_t platform;  // 1 Macintosh (text as UTF-8), 3 Windows (text as big-endian UTF-16)
  uint16_t language;  // 0 Macintosh English, 0x0409 US English
  uint16_t nameId;    // 1 family, 2 subfamily
  std::u16string text;
};

// Family and subfamily records of the Windows platform in US English.
std::vector<NameRecord> WindowsNames(const std::u16string& family, const std::u16string& subfamily);
// The same pair for the Macintosh platform in English.
std::vector<NameRecord> MacNames(const std::u16string& family, const std::u16string& subfamily);

// A plain font (.ttf) whose 'name' table holds the records, in order.
Bytes BuildFont(const std::vector<NameRecord>& names);
// A font without a 'name' table.
Bytes BuildFontWithoutNames();
// A collection (.ttc) of the fonts, version 1.0 or, with the signature fields, 2.0.
Bytes BuildCollection(const std::vector<std::vector<NameRecord>>& fonts, bool version2 = false);

// A collection (version 1.0) of whole fonts, plain files such as BuildFont or real font files make: each
// font is copied once, its table offsets moved to where it lands. Face i is the font faces[i]; without
// faces, face i is font i.
Bytes BuildCollectionOf(const std::vector<Bytes>& fonts, const std::vector<uint32_t>& faces = {});

// A font of the machine's fonts folder (the file's name there) under another family name, every other
// table kept; empty when the folder has no such file.
Bytes RenamedInstalledFont(std::u16string_view file, std::u16string_view family,
                           std::u16string_view subfamily = u"Regular");

// The font (a plain file) with the table of that tag taken out of its directory: its record renamed.
Bytes WithoutTable(Bytes font, const char* tag);

// Collections of the machine's DejaVu faces under families of their own, put into (and taken out of) its
// fonts folder: "pair.ttc" (face 0 "Pair Mono" from the sans mono, face 1 "Pair Serif" from the serif,
// which has glyphs beyond the Basic Multilingual Plane) and hostile ones: "beyond.ttc" (face 0 "Beyond
// Zero" past the end of the file, face 1 "Beyond One"), "claims.ttc" (one face, "Claims All", in a claim
// of 0xFFFFFFFF faces), "no-maxp.ttc" (face 0 "No Maxp" without its 'maxp' table, which FreeType opens as a
// face of no glyphs; face 1 "Maxp Kept"), "names-only.ttf" ("Names Only": a 'name' table and nothing FreeType
// can open).
void InstallTestCollections();
void RemoveTestCollections();
// Each family those files name, with the installed family it draws as: the source of its face, or the
// sans-serif fallback when its face is unusable.
struct FamilyDrawnAs {
  const char16_t* asked;
  const char16_t* drawnAs;
};
const std::vector<FamilyDrawnAs>& TestCollectionFamilies();

// Big-endian field readers and writers over a built file, for hostile variants.
uint32_t GetU32(const Bytes& bytes, size_t at);
void PutU16(Bytes& bytes, size_t at, uint16_t value);
void PutU32(Bytes& bytes, size_t at, uint32_t value);
// Where the fields of a plain font built by BuildFont lie.
constexpr size_t kNumTablesAt = 4;                    // offset table: numTables
constexpr size_t kNameRecordAt = 12 + 16;             // the 'name' table record (after 'head')
constexpr size_t kProfileRecordAt = 12 + 32;          // the 'maxp' table record (after 'name')
constexpr size_t kProfileTableAt = 12 + 48 + 54;      // the 'maxp' table, after the 54-byte 'head': version, numGlyphs
constexpr size_t kNameTableAt = kProfileTableAt + 6;  // the 'name' table: format, count, stringOffset, records
// Where a collection's numFonts lies.
constexpr size_t kNumFontsAt = 8;

}  // namespace vltest
