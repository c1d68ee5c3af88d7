// The family and subfamily names of the fonts in one TrueType file or collection, read just far enough to
// index the file: the collection header, each font's offset table and table records, and its 'name' table.
//
// The bytes are outside input. Every count is capped by what the file's length can hold, every offset is
// checked against that length before anything is read there, and nothing is allocated by a count read
// from the file: a record or string that does not lie wholly inside the file is not used.
//
// It stands on the platform base alone (UTF-16 text as std::u16string), so its fuzz target builds without
// the framework.
//
// Threads: any; an object reads one file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace VL {

class FontNameReader {
 public:
  // Reads size bytes at offset into buffer and returns how many it got (fewer only at the end). May throw;
  // the exception leaves Read.
  using ReadAt = std::function<uint32_t(void* buffer, uint32_t size, uint64_t offset)>;
  // One font's names, never empty: the family (name 1) and the subfamily (name 2) as the file spells them.
  using Found = std::function<void(const std::u16string& family, const std::u16string& subfamily)>;

  FontNameReader(uint64_t length, ReadAt read) : length_(length), read_(std::move(read)) {}

  // Calls found for every family and style pair, in the file's order: for each font of the file, once for
  // each platform whose records name both (Macintosh English, Windows US English).
  void Read(const Found& found) const;

 private:
  bool ReadExact(void* buffer, uint32_t size, uint64_t offset) const;
  void ReadFont(uint64_t offset, const Found& found) const;
  // False when the font has no 'name' table.
  bool FindNameTable(uint64_t fontOffset, uint64_t& tableOffset) const;
  void ReadNames(uint64_t tableOffset, const Found& found) const;
  // The text of one name record's string; empty when it does not lie inside the file.
  std::u16string ReadString(uint16_t platform, uint64_t offset, uint16_t length) const;

  uint64_t length_;
  ReadAt read_;
};

}  // namespace VL
