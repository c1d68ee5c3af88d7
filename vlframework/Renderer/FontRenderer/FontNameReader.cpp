#include "Renderer/FontRenderer/FontNameReader.h"

#include <simutf.h>

#include <algorithm>
#include <cctype>
#include <cstring>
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

constexpr uint16_t kPlatformMacintosh = 1;
constexpr uint16_t kPlatformWindows = 3;
constexpr uint16_t kLanguageMacEnglish = 0;
constexpr uint16_t kLanguageUsEnglish = 0x0409;
constexpr uint16_t kNameFamily = 1;
constexpr uint16_t kNameSubfamily = 2;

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

}  // namespace

bool FontNameReader::ReadExact(void* buffer, uint32_t size, uint64_t offset) const {
  if (offset > length_ || size > length_ - offset) return false;
  return read_(buffer, size, offset) == size;
}

void FontNameReader::Read(const Found& found) const {
  uint8_t header[kFileHeaderBytes];
  if (!ReadExact(header, sizeof header, 0)) return;
  if (std::memcmp(header, "ttcf", 4) != 0) {
    ReadFont(0, found);
    return;
  }
  // Offsets are read one at a time, so a hostile count costs reads, never memory.
  uint64_t fonts = std::min<uint64_t>(U32(header + 8), Fitting(length_, kFileHeaderBytes, kFontOffsetBytes));
  for (uint64_t i = 0; i < fonts; ++i) {
    uint8_t offset[kFontOffsetBytes];
    if (!ReadExact(offset, sizeof offset, kFileHeaderBytes + i * kFontOffsetBytes)) return;
    ReadFont(U32(offset), found);
  }
}

void FontNameReader::ReadFont(uint64_t offset, const Found& found) const {
  uint64_t nameTable;
  if (FindNameTable(offset, nameTable)) ReadNames(nameTable, found);
}

bool FontNameReader::FindNameTable(uint64_t fontOffset, uint64_t& tableOffset) const {
  uint8_t table[kOffsetTableBytes];
  if (!ReadExact(table, sizeof table, fontOffset)) return false;
  uint64_t first = fontOffset + kOffsetTableBytes;
  uint64_t tables = std::min<uint64_t>(U16(table + 4), Fitting(length_, first, kTableRecordBytes));
  for (uint64_t i = 0; i < tables; ++i) {
    uint8_t record[kTableRecordBytes];
    if (!ReadExact(record, sizeof record, first + i * kTableRecordBytes) || record[0] == 0) return false;
    if (IsNameTag(record)) {
      tableOffset = U32(record + 8);
      return true;
    }
  }
  return false;
}

void FontNameReader::ReadNames(uint64_t tableOffset, const Found& found) const {
  uint8_t header[kNameHeaderBytes];
  if (!ReadExact(header, sizeof header, tableOffset)) return;
  uint64_t first = tableOffset + kNameHeaderBytes;
  uint64_t count = std::min<uint64_t>(U16(header + 2), Fitting(length_, first, kNameRecordBytes));
  uint64_t strings = tableOffset + U16(header + 4);
  std::u16string family;
  std::u16string style;
  for (uint64_t k = 0; k < count; ++k) {
    uint8_t record[kNameRecordBytes];
    if (!ReadExact(record, sizeof record, first + k * kNameRecordBytes)) return;
    uint16_t platform = U16(record);
    uint16_t nameId = U16(record + 6);
    if (!AcceptsRecord(platform, U16(record + 4), nameId)) continue;
    std::u16string text = ReadString(platform, strings + U16(record + 10), U16(record + 8));
    if (text.empty()) continue;
    if (nameId == kNameFamily && family.empty()) family = text;
    if (nameId == kNameSubfamily && style.empty()) style = text;
    if (family.empty() || style.empty()) continue;
    found(family, style);
    family.clear();
    style.clear();
  }
}

std::u16string FontNameReader::ReadString(uint16_t platform, uint64_t offset, uint16_t length) const {
  std::u16string text;
  std::vector<uint8_t> bytes(length);
  if (length == 0 || !ReadExact(bytes.data(), length, offset)) return text;
  if (platform == kPlatformMacintosh) {
    // UTF-8 up to the first NUL; what decodes before a malformed sequence is kept.
    const char* chars = reinterpret_cast<const char*>(bytes.data());
    size_t end = strnlen(chars, length);
    for (size_t pos = 0; pos < end;) {
      char32_t c = sim::DecodeUtf8(chars, end, pos);
      if (c == sim::kReplacementCharacter) break;
      char16_t units[2];
      text.append(units, sim::EncodeUtf16(c, units));
    }
    return text;
  }
  text.resize(length / 2);  // an odd last byte is dropped
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(U16(bytes.data() + 2 * i));
  // The text ends at a NUL, as a framework string would.
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  return text;
}

}  // namespace VL
