// The family and subfamily names of the fonts in one TrueType file or collection, read just far enough to
// index the file: the collection header and its offsets, each font's offset table and table directory, the
// glyph count of its 'maxp' table, and its 'name' table.
//
// The bytes are outside input. Every count is capped by what the file's length can hold, every offset is
// checked against that length before anything is read there, and a record or string that does not lie
// wholly inside the file is not used. What one file may cost is bounded whatever it claims: a collection
// offset is read once however many faces name it, at most kMaxFaces faces are looked at, at most
// kReadBudget bytes are read and at most kMaxNames names reported; a file that reaches a bound ends there.
// Each structure is read in one go (the offsets, a font's table directory, a 'name' table's records, the
// strings its accepted records name), so a file costs a handful of reads per face.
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
  // One font's names, never empty: its face index in the file (0 for a plain font), the family (name 1)
  // and the subfamily (name 2) as the file spells them.
  using Found = std::function<void(uint32_t face, const std::u16string& family, const std::u16string& subfamily)>;

  // FreeType numbers the faces of a collection in 16 bits: faces beyond are never opened.
  static constexpr uint32_t kMaxFaces = 65536;
  // Far above what a real collection needs (tens of kilobytes a face), far below what would slow the scan.
  static constexpr uint64_t kReadBudget = 16u << 20;
  // A real face names itself once or twice (one pair per platform).
  static constexpr uint32_t kMaxNames = 4096;

  FontNameReader(uint64_t length, ReadAt read) : length_(length), read_(std::move(read)) {}

  // Calls found for every family and style pair, in the file's order: for each font of the file that has
  // glyphs, once for each platform whose records name both (Macintosh English, Windows US English). A
  // collection that claims more fonts than its file can hold reports nothing: FreeType refuses it whole.
  void Read(const Found& found);

 private:
  // False, reading nothing, when the bytes do not lie inside the file or the file's budget is spent.
  bool ReadExact(void* buffer, uint64_t size, uint64_t offset);
  void ReadFont(uint32_t face, uint64_t offset, const Found& found);
  // The font's 'name' table; false when it has none, or when it has no glyphs to draw (FreeType opens a
  // font without a 'maxp' table, or whose table counts none, as a face that draws nothing).
  bool FindTables(uint64_t fontOffset, uint64_t& nameTable);
  bool HasGlyphs(const uint8_t* profileRecord);
  void ReadNames(uint32_t face, uint64_t tableOffset, const Found& found);
  void Report(uint32_t face, const std::u16string& family, const std::u16string& subfamily, const Found& found);
  // A bound reached: the rest of the file is left unread.
  bool Spent() const { return overBudget_ || reported_ >= kMaxNames; }

  uint64_t length_;
  ReadAt read_;
  uint64_t spent_ = 0;
  bool overBudget_ = false;
  uint32_t reported_ = 0;
};

}  // namespace VL
