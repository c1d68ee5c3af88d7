#include "Renderer/FontRenderer/FontNameReader.h"

#include <simutf.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace VL {

namespace {

// Sizes of the structures read, from the TrueType and OpenType file formats.
constexpr uint32_t kFileHeaderBytes = 12;   // collection header, or a plain font's offset table
constexpr uint32_t kFontOffsetBytes = 4;    // one font's offset in a collection
constexpr uint32_t kOffsetTableBytes = 12;  // sfnt version, numTables, 6 bytes not used
constexpr uint32_t kTableRecordBytes = 16;  // tag, checksum, offset, length
constexpr uint32_t kNameHeaderBytes = 6;    // format, count, stringOffset
constexpr uint32_t kNameRecordBytes = 12;   // platform, encoding, language, name id, length, offset
constexpr uint32_t kProfileBytes = 6;       // 'maxp': version, numGlyphs

constexpr uint16_t kPlatformMacintosh = 1;
constexpr uint16_t kPlatformWindows = 3;
constexpr uint16_t kLanguageMacEnglish = 0;
constexpr uint16_t kLanguageUsEnglish = 0x0409;
constexpr uint16_t kNameFamily = 1;
constexpr uint16_t kNameSubfamily = 2;

// A collection's font takes at least its offset, an offset table and one table record; FreeType refuses a
// collection that claims more fonts than its file holds of these.
constexpr uint64_t kSmallestFontBytes = kFontOffsetBytes + kOffsetTableBytes + kTableRecordBytes;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// How many records of a size fit between offset and the end of the file: the cap of a count read there.
uint64_t Fitting(uint64_t length, uint64_t offset, uint32_t size) {
  return offset < length ? (length - offset) / size : 0;
}

bool IsNameTag(const uint8_t* tag) {
  static constexpr char kName[] = "name";
  for (int i = 0; i < 4; ++i)
    if (std::tolower(tag[i]) != kName[i]) return false;
  return true;
}

bool AcceptsRecord(uint16_t platform, uint16_t language, uint16_t nameId) {
  if (nameId != kNameFamily && nameId != kNameSubfamily) return false;
  return (platform == kPlatformMacintosh && language == kLanguageMacEnglish) ||
         (platform == kPlatformWindows && language == kLanguageUsEnglish);
}

// The text of one name record's string. Macintosh: UTF-8 up to the first NUL, what decodes before a
// malformed sequence kept. Windows: big-endian UTF-16 up to the first NUL, an odd last byte dropped.
std::u16string Decode(uint16_t platform, const uint8_t* bytes, uint16_t length) {
  std::u16string text;
  if (platform == kPlatformMacintosh) {
    const char* chars = reinterpret_cast<const char*>(bytes);
    size_t end = strnlen(chars, length);
    for (size_t pos = 0; pos < end;) {
      char32_t c = sim::DecodeUtf8(chars, end, pos);
      if (c == sim::kReplacementCharacter) break;
      char16_t units[2];
      text.append(units, sim::EncodeUtf16(c, units));
    }
    return text;
  }
  text.resize(length / 2);
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(U16(bytes + 2 * i));
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  return text;
}

}  // namespace

bool FontNameReader::ReadExact(void* buffer, uint64_t size, uint64_t offset) {
  if (offset > length_ || size > length_ - offset) return false;
  if (size == 0) return true;  // an empty structure: nothing to ask of the file
  if (size > kReadBudget - spent_) {
    overBudget_ = true;
    return false;
  }
  spent_ += size;
  // Within the budget, so the size fits the callback's 32 bits.
  return read_(buffer, static_cast<uint32_t>(size), offset) == size;
}

void FontNameReader::Read(const Found& found) {
  uint8_t header[kFileHeaderBytes];
  if (!ReadExact(header, sizeof header, 0)) return;
  if (std::memcmp(header, "ttcf", 4) != 0) {
    ReadFont(0, 0, found);
    return;
  }
  uint64_t claimed = U32(header + 8);
  if (claimed > length_ / kSmallestFontBytes) return;
  auto fonts = static_cast<uint32_t>(std::min<uint64_t>(claimed, kMaxFaces));
  std::vector<uint8_t> offsets(size_t(fonts) * kFontOffsetBytes);
  if (!ReadExact(offsets.data(), offsets.size(), kFileHeaderBytes)) return;
  // Faces that share an offset are one font: it is read, and reported, under the first of them.
  std::unordered_set<uint32_t> seen;
  for (uint32_t face = 0; face < fonts && !Spent(); ++face) {
    uint32_t offset = U32(&offsets[size_t(face) * kFontOffsetBytes]);
    if (seen.insert(offset).second) ReadFont(face, offset, found);
  }
}

void FontNameReader::ReadFont(uint32_t face, uint64_t offset, const Found& found) {
  uint64_t nameTable;
  if (FindTables(offset, nameTable)) ReadNames(face, nameTable, found);
}

bool FontNameReader::FindTables(uint64_t fontOffset, uint64_t& nameTable) {
  uint8_t table[kOffsetTableBytes];
  if (!ReadExact(table, sizeof table, fontOffset)) return false;
  uint64_t first = fontOffset + kOffsetTableBytes;
  uint64_t tables = std::min<uint64_t>(U16(table + 4), Fitting(length_, first, kTableRecordBytes));
  std::vector<uint8_t> directory(tables * kTableRecordBytes);
  if (!ReadExact(directory.data(), directory.size(), first)) return false;
  const uint8_t* name = nullptr;
  const uint8_t* profile = nullptr;
  for (uint64_t i = 0; i < tables && !(name && profile); ++i) {
    const uint8_t* record = &directory[i * kTableRecordBytes];
    if (record[0] == 0) break;
    if (!name && IsNameTag(record)) name = record;
    // Looked up by its exact tag, as FreeType looks it up.
    if (!profile && std::memcmp(record, "maxp", 4) == 0) profile = record;
  }
  if (!name || !HasGlyphs(profile)) return false;
  nameTable = U32(name + 8);
  return true;
}

bool FontNameReader::HasGlyphs(const uint8_t* profileRecord) {
  // FreeType passes over a table of no length; it reads the count even from a table shorter than it.
  if (!profileRecord || U32(profileRecord + 12) == 0) return false;
  uint8_t profile[kProfileBytes];
  return ReadExact(profile, sizeof profile, U32(profileRecord + 8)) && U16(profile + 4) != 0;
}

void FontNameReader::ReadNames(uint32_t face, uint64_t tableOffset, const Found& found) {
  uint8_t header[kNameHeaderBytes];
  if (!ReadExact(header, sizeof header, tableOffset)) return;
  uint64_t first = tableOffset + kNameHeaderBytes;
  uint64_t count = std::min<uint64_t>(U16(header + 2), Fitting(length_, first, kNameRecordBytes));
  std::vector<uint8_t> records(count * kNameRecordBytes);
  if (!ReadExact(records.data(), records.size(), first)) return;
  // The strings the accepted records name, read as one span (at most 128 KiB past the storage's start).
  uint64_t storage = tableOffset + U16(header + 4);
  auto stringAt = [&](const uint8_t* record) { return storage + U16(record + 10); };
  auto accepted = [&](const uint8_t* record) {
    uint64_t at = stringAt(record);
    uint16_t length = U16(record + 8);
    return AcceptsRecord(U16(record), U16(record + 4), U16(record + 6)) && length != 0 && at <= length_ &&
           length <= length_ - at;
  };
  uint64_t low = UINT64_MAX;
  uint64_t high = 0;
  for (uint64_t k = 0; k < count; ++k) {
    const uint8_t* record = &records[k * kNameRecordBytes];
    if (!accepted(record)) continue;
    low = std::min(low, stringAt(record));
    high = std::max(high, stringAt(record) + U16(record + 8));
  }
  if (high == 0) return;
  std::vector<uint8_t> strings(high - low);
  if (!ReadExact(strings.data(), strings.size(), low)) return;
  std::u16string family;
  std::u16string style;
  for (uint64_t k = 0; k < count && !Spent(); ++k) {
    const uint8_t* record = &records[k * kNameRecordBytes];
    if (!accepted(record)) continue;
    uint16_t nameId = U16(record + 6);
    std::u16string text = Decode(U16(record), &strings[stringAt(record) - low], U16(record + 8));
    if (text.empty()) continue;
    if (nameId == kNameFamily && family.empty()) family = text;
    if (nameId == kNameSubfamily && style.empty()) style = text;
    if (family.empty() || style.empty()) continue;
    Report(face, family, style, found);
    family.clear();
    style.clear();
  }
}

void FontNameReader::Report(uint32_t face, const std::u16string& family, const std::u16string& subfamily,
                            const Found& found) {
  ++reported_;
  found(face, family, subfamily);
}

}  // namespace VL
