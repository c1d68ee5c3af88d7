/*
 * Produces a copy of a TrueType font file whose family-naming records carry a new family and
 * subfamily. It reads the table directory to find 'name' and 'head', keeps the old name records
 * that do not identify the family, and adds new Windows (and, for ASCII text, Macintosh) records.
 * It then appends a rebuilt name table at the end of the file and points the directory entry at
 * it. Last, it recomputes the table checksum and the file's checksum adjustment. An empty result
 * means the input was refused. WriteRenamedFace wraps this with reading the source and replacing
 * the target through a temporary file.
 */
#include <sim/RenamedFace.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <tuple>

namespace sim {
namespace {

// Sizes of the structures read and written, from the TrueType file format.
constexpr size_t kOffsetTableBytes = 12;  // sfnt version, numTables, searchRange, entrySelector, rangeShift
constexpr size_t kTableRecordBytes = 16;  // tag, checksum, offset, length
constexpr size_t kNameHeaderBytes = 6;    // format, count, stringOffset
constexpr size_t kNameRecordBytes = 12;   // platform, encoding, language, name id, length, offset
constexpr size_t kHeadBytes = 54;
constexpr size_t kHeadAdjustmentOffset = 8;  // checkSumAdjustment inside 'head'
// The head table's adjustment field is chosen so that the 32-bit sum of every word in the file
// equals this value.
constexpr uint32_t kChecksumMagic = 0xB1B0AFBA;
// No face the machine offers comes near this; a larger file is not read at all.
constexpr size_t kLargestFace = 64u << 20;

constexpr uint16_t kPlatformMacintosh = 1;
constexpr uint16_t kPlatformWindows = 3;
constexpr uint16_t kEncodingMacRoman = 0;
constexpr uint16_t kEncodingWindowsUnicode = 1;
constexpr uint16_t kLanguageMacEnglish = 0;
constexpr uint16_t kLanguageUsEnglish = 0x0409;
constexpr uint16_t kFirstLanguageTag = 0x8000;  // languages from a format-1 table's tag list, not kept

constexpr uint16_t kNameFamily = 1;
constexpr uint16_t kNameSubfamily = 2;
constexpr uint16_t kNameFull = 4;
constexpr uint16_t kNamePostScript = 6;
// Names that say which family the face belongs to: all rebuilt or left out.
constexpr uint16_t kFamilyNameIds[] = {kNameFamily, kNameSubfamily, kNameFull, kNamePostScript, 16, 17, 21, 22};

// Big-endian readers. The caller must have checked that the bytes lie inside the buffer.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Big-endian writers, the inverse of U16 and U32.
void Put16(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value >> 8);
  p[1] = static_cast<uint8_t>(value);
}
void Put32(uint8_t* p, uint32_t value) {
  Put16(p, static_cast<uint16_t>(value >> 16));
  Put16(p + 2, static_cast<uint16_t>(value));
}

// Whole big-endian words; the caller pads to four bytes.
uint32_t Checksum(const uint8_t* p, size_t size) {
  uint32_t sum = 0;
  // Unsigned addition wraps modulo 2^32, as the format's sum expects. Bytes past the last whole
  // word are ignored, hence the padding.
  for (size_t i = 0; i + 4 <= size; i += 4) sum += U32(p + i);
  return sum;
}

// Written as a subtraction so that offset + length cannot overflow; offset is checked first so
// `size - offset` cannot wrap. With size 100, offset 90 and length 20, the check gives 20 <= 10,
// which is false.
bool Inside(size_t size, uint64_t offset, uint64_t length) { return offset <= size && length <= size - offset; }

struct NameRecord {
  uint16_t platform, encoding, language, nameId;
  std::vector<uint8_t> text;

  // Orders by the four record keys only; the text plays no part.
  bool operator<(const NameRecord& other) const {
    return std::tie(platform, encoding, language, nameId) <
           std::tie(other.platform, other.encoding, other.language, other.nameId);
  }
};

void AddName(std::vector<NameRecord>& records, uint16_t nameId, std::u16string_view text) {
  // The Windows record holds UTF-16 big-endian bytes. The Macintosh one holds the low byte of each
  // code unit, so it is added only when every unit is below 0x80. For example, "Café" gets only
  // the Windows record.
  NameRecord windows{kPlatformWindows, kEncodingWindowsUnicode, kLanguageUsEnglish, nameId, {}};
  NameRecord mac{kPlatformMacintosh, kEncodingMacRoman, kLanguageMacEnglish, nameId, {}};
  bool ascii = true;
  for (char16_t c : text) {
    windows.text.push_back(static_cast<uint8_t>(c >> 8));
    windows.text.push_back(static_cast<uint8_t>(c));
    ascii = ascii && c < 0x80;
    mac.text.push_back(static_cast<uint8_t>(c));
  }
  records.push_back(std::move(windows));
  if (ascii) records.push_back(std::move(mac));
}

std::u16string WithoutSpaces(std::u16string_view text) {
  std::u16string out;
  for (char16_t c : text)
    if (c != u' ') out += c;
  return out;
}

// The source's records that say nothing of the family, with the strings that lie inside the table.
bool KeptRecords(const uint8_t* table, size_t length, std::vector<NameRecord>& records) {
  // The header holds format, record count and string-storage offset. The whole record array must
  // fit in the table, or the table is refused.
  if (length < kNameHeaderBytes) return false;
  size_t count = U16(table + 2);
  size_t strings = U16(table + 4);
  if (!Inside(length, kNameHeaderBytes, count * kNameRecordBytes)) return false;
  for (size_t k = 0; k < count; ++k) {
    const uint8_t* record = table + kNameHeaderBytes + k * kNameRecordBytes;
    NameRecord kept{U16(record), U16(record + 2), U16(record + 4), U16(record + 6), {}};
    if (kept.language >= kFirstLanguageTag) continue;
    if (std::find(std::begin(kFamilyNameIds), std::end(kFamilyNameIds), kept.nameId) != std::end(kFamilyNameIds))
      continue;
    // Computed in 64 bits, so a storage offset plus a record offset near 0xFFFF cannot wrap before
    // the range check.
    uint64_t offset = uint64_t(strings) + U16(record + 10);
    if (!Inside(length, offset, U16(record + 8))) continue;  // a string beyond the table is dropped
    kept.text.assign(table + offset, table + offset + U16(record + 8));
    records.push_back(std::move(kept));
  }
  return true;
}

std::vector<uint8_t> BuildNameTable(std::vector<NameRecord> records) {
  std::sort(records.begin(), records.end());  // readers may search the records by their keys
  // Writes format 0. The string storage starts right after the last record, so its offset equals
  // this initial size.
  std::vector<uint8_t> table(kNameHeaderBytes + records.size() * kNameRecordBytes);
  Put16(table.data(), 0);
  Put16(table.data() + 2, static_cast<uint16_t>(records.size()));
  Put16(table.data() + 4, static_cast<uint16_t>(table.size()));
  size_t storage = 0;
  for (size_t k = 0; k < records.size(); ++k) {
    uint8_t* record = table.data() + kNameHeaderBytes + k * kNameRecordBytes;
    Put16(record, records[k].platform);
    Put16(record + 2, records[k].encoding);
    Put16(record + 4, records[k].language);
    Put16(record + 6, records[k].nameId);
    Put16(record + 8, static_cast<uint16_t>(records[k].text.size()));
    // Strings are laid out in sorted record order, each at the running total: texts of 10 and 4
    // bytes get offsets 0 and 10. The 16-bit casts can truncate only when the table exceeds 0xFFFF
    // bytes, and RenameFace discards such a table.
    Put16(record + 10, static_cast<uint16_t>(storage));
    storage += records[k].text.size();
  }
  for (const NameRecord& record : records) table.insert(table.end(), record.text.begin(), record.text.end());
  return table;
}

}  // namespace

std::vector<uint8_t> RenameFace(const std::vector<uint8_t>& source, std::u16string_view family,
                                std::u16string_view subfamily) {
  const size_t size = source.size();
  // An empty family or subfamily would leave an empty name record, so it is refused with the rest.
  if (size < kOffsetTableBytes || family.empty() || subfamily.empty()) return {};
  uint32_t version = U32(source.data());
  // Accepts the 0x00010000 sfnt version or the "true" tag.
  if (version != 0x00010000 && std::memcmp(source.data(), "true", 4) != 0) return {};
  size_t tables = U16(source.data() + 4);
  if (!Inside(size, kOffsetTableBytes, tables * kTableRecordBytes)) return {};

  size_t nameRecord = 0, headRecord = 0;
  for (size_t i = 0; i < tables; ++i) {
    size_t record = kOffsetTableBytes + i * kTableRecordBytes;
    // Every table's range must lie inside the file, not only those of 'name' and 'head'. This lets
    // later reads use the offsets without further checks.
    if (!Inside(size, U32(source.data() + record + 8), U32(source.data() + record + 12))) return {};
    if (std::memcmp(source.data() + record, "name", 4) == 0) nameRecord = record;
    if (std::memcmp(source.data() + record, "head", 4) == 0) headRecord = record;
  }
  // Table records start at byte 12, so 0 can only mean the tag was not found. If a tag repeats,
  // the last record wins.
  if (nameRecord == 0 || headRecord == 0) return {};
  size_t headOffset = U32(source.data() + headRecord + 8);
  // Checking this size keeps the later checksum-adjustment write inside the head table.
  if (U32(source.data() + headRecord + 12) < kHeadBytes) return {};

  std::vector<NameRecord> records;
  if (!KeptRecords(source.data() + U32(source.data() + nameRecord + 8), U32(source.data() + nameRecord + 12), records))
    return {};
  std::u16string full(family);
  // A "Regular" subfamily is left out of the derived names. Family "Sim Sans" with subfamily "Bold
  // Italic" gives full name "Sim Sans Bold Italic" and PostScript name "SimSans-BoldItalic"; with
  // "Regular" they are "Sim Sans" and "SimSans".
  if (subfamily != u"Regular") full.append(u" ").append(subfamily);
  std::u16string postScript = WithoutSpaces(family);
  if (subfamily != u"Regular") postScript.append(u"-").append(WithoutSpaces(subfamily));
  AddName(records, kNameFamily, family);
  AddName(records, kNameSubfamily, subfamily);
  AddName(records, kNameFull, full);
  AddName(records, kNamePostScript, postScript);
  std::vector<uint8_t> name = BuildNameTable(std::move(records));
  if (name.size() > 0xFFFF) return {};  // string offsets are 16-bit

  // The old name table stays in the copy, no longer referenced. The new one goes after the end,
  // padded to four bytes: a 1001-byte file is padded to 1004 and the table starts there.
  std::vector<uint8_t> out(source);
  out.resize((out.size() + 3) & ~size_t(3));
  size_t nameOffset = out.size();
  out.insert(out.end(), name.begin(), name.end());
  // Padding after the table as well keeps every word of the table and the file whole for Checksum.
  out.resize((out.size() + 3) & ~size_t(3));
  Put32(out.data() + nameRecord + 4, Checksum(out.data() + nameOffset, out.size() - nameOffset));
  Put32(out.data() + nameRecord + 8, static_cast<uint32_t>(nameOffset));
  // The directory records the unpadded length, while the checksum above covered the padded bytes.
  Put32(out.data() + nameRecord + 12, static_cast<uint32_t>(name.size()));
  // The whole file sums to the magic number once the adjustment is in: it is worked out with a zero there.
  Put32(out.data() + headOffset + kHeadAdjustmentOffset, 0);
  Put32(out.data() + headOffset + kHeadAdjustmentOffset, kChecksumMagic - Checksum(out.data(), out.size()));
  return out;
}

bool WriteRenamedFace(const std::string& sourcePath, const std::string& targetPath, std::u16string_view family,
                      std::u16string_view subfamily) {
  std::error_code error;
  uintmax_t length = std::filesystem::file_size(sourcePath, error);
  // Files over kLargestFace and files whose size cannot be read are refused before anything is
  // allocated.
  if (error || length > kLargestFace) return false;
  std::vector<uint8_t> source(static_cast<size_t>(length));
  {
    std::ifstream in(sourcePath, std::ios::binary);
    // A short read fails the whole call, so RenameFace never sees a partly filled buffer.
    if (!in.read(reinterpret_cast<char*>(source.data()), static_cast<std::streamsize>(source.size()))) return false;
  }
  std::vector<uint8_t> renamed = RenameFace(source, family, subfamily);
  if (renamed.empty()) return false;
  // The process id keeps two processes writing the same target from sharing a temporary file.
  // Renaming within the same folder replaces the target in one step, so readers see either the old
  // file or the complete new one.
  std::string part = targetPath + ".part" + std::to_string(getpid());
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out.write(reinterpret_cast<const char*>(renamed.data()), static_cast<std::streamsize>(renamed.size())) ||
        !out.flush()) {
      // The stream is closed before the partial file is removed, and the target is left untouched.
      out.close();
      std::filesystem::remove(part, error);
      return false;
    }
  }
  std::filesystem::rename(part, targetPath, error);
  if (!error) return true;
  // If the rename fails, the temporary file is removed and the target keeps its old content.
  std::filesystem::remove(part, error);
  return false;
}

}  // namespace sim
