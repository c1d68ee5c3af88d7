// The writer of version blocks (<sim/VersionBlock.h>). Every node is {length, value length, type, key,
// padding to 4 bytes, value, padding, children}, little-endian, lengths in bytes except a text value's,
// which counts characters with its terminating NUL.
#include <sim/VersionBlock.h>
#include <winver.h>

#include <cstdio>
#include <cstring>

namespace sim {
namespace {

// Appends nodes to the caller's vector; a child is written by calling Begin after its parent's
// Begin and before the parent's End, and each End must follow the Begins in reverse order, because
// a length is measured from its node's start to the current end.
class BlockWriter {
 public:
  explicit BlockWriter(std::vector<unsigned char>& out) : out_(out) {}

  // Starts a node; End closes it and writes its length.
  size_t Begin(std::u16string_view key, const void* value, size_t valueBytes, bool text) {
    // Padding goes before the node, so each node starts on a 4-byte boundary and its length
    // excludes the padding that follows it.
    Pad();
    size_t start = out_.size();
    // This is a placeholder length that End overwrites.
    Put16(0);
    // For text values the count is in UTF-16 units with the NUL: the value "1.0" is 8 bytes and is
    // stated as 4.
    Put16(static_cast<uint16_t>(text ? valueBytes / 2 : valueBytes));
    Put16(text ? 1 : 0);
    for (char16_t c : key) Put16(c);
    Put16(0);
    Pad();
    const auto* bytes = static_cast<const unsigned char*>(value);
    out_.insert(out_.end(), bytes, bytes + valueBytes);
    return start;
  }
  void End(size_t start) {
    size_t length = out_.size() - start;
    // A length over 0xFFFF cannot fit the 16-bit field; only its low 16 bits are written, and the
    // flag makes BuildVersionBlock discard the whole block.
    if (length > 0xFFFF) tooLong_ = true;
    out_[start] = static_cast<unsigned char>(length & 0xFF);
    out_[start + 1] = static_cast<unsigned char>(length >> 8);
  }
  void Text(std::u16string_view key, std::u16string_view value) {
    std::u16string withNul(value);
    withNul.push_back(u'\0');
    std::vector<unsigned char> bytes;
    for (char16_t c : withNul) {
      bytes.push_back(static_cast<unsigned char>(c & 0xFF));
      bytes.push_back(static_cast<unsigned char>(c >> 8));
    }
    // A text node has no children, so it is closed at once.
    End(Begin(key, bytes.data(), bytes.size(), true));
  }
  bool TooLong() const { return tooLong_; }

 private:
  void Put16(uint16_t value) {
    out_.push_back(static_cast<unsigned char>(value & 0xFF));
    out_.push_back(static_cast<unsigned char>(value >> 8));
  }
  void Pad() {
    while (out_.size() % 4 != 0) out_.push_back(0);
  }

  std::vector<unsigned char>& out_;
  bool tooLong_ = false;
};

// The pair packs four numbers into two DWORDs: {1, 2, 3, 4} gives High 0x00010002 and Low
// 0x00030004.
DWORD High(const uint16_t v[4]) { return (DWORD{v[0]} << 16) | v[1]; }
DWORD Low(const uint16_t v[4]) { return (DWORD{v[2]} << 16) | v[3]; }

void PutLittleEndian(unsigned char* at, DWORD value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

bool BuildVersionBlock(const VersionBlockText& text, std::vector<unsigned char>* block) {
  VS_FIXEDFILEINFO fixed{};
  // These 13 DWORDs fill VS_FIXEDFILEINFO in field order; the flags, the subtype and both date
  // halves are zero.
  DWORD fields[13] = {static_cast<DWORD>(VS_FFI_SIGNATURE), VS_FFI_STRUCVERSION, High(text.fileVersion),
                      Low(text.fileVersion), High(text.productVersion), Low(text.productVersion),
                      VS_FFI_FILEFLAGSMASK, 0, VOS_NT_WINDOWS32, text.fileType, 0, 0, 0};
  unsigned char fixedBytes[sizeof fixed];
  // Each DWORD is written byte by byte, so the layout is little-endian on any host.
  for (int i = 0; i < 13; ++i) PutLittleEndian(fixedBytes + 4 * i, fields[i]);

  char tableKey[9];
  // The table key is eight lowercase hex digits, language first: language 0x0409 with code page
  // 0x04B0 gives "040904b0".
  std::snprintf(tableKey, sizeof tableKey, "%04x%04x", text.language, text.codePage);
  // The key holds only ASCII hex digits, so widening each char gives its UTF-16 form.
  std::u16string table(tableKey, tableKey + 8);
  unsigned char translation[4] = {static_cast<unsigned char>(text.language & 0xFF),
                                  static_cast<unsigned char>(text.language >> 8),
                                  static_cast<unsigned char>(text.codePage & 0xFF),
                                  static_cast<unsigned char>(text.codePage >> 8)};

  std::vector<unsigned char> out;
  BlockWriter writer(out);
  size_t root = writer.Begin(u"VS_VERSION_INFO", fixedBytes, sizeof fixedBytes, false);
  // StringFileInfo and the table node carry no value but are still typed as text.
  size_t stringInfo = writer.Begin(u"StringFileInfo", nullptr, 0, true);
  size_t stringTable = writer.Begin(table, nullptr, 0, true);
  for (const auto& [key, value] : text.strings) writer.Text(key, value);
  writer.End(stringTable);
  writer.End(stringInfo);
  size_t varInfo = writer.Begin(u"VarFileInfo", nullptr, 0, true);
  writer.End(writer.Begin(u"Translation", translation, sizeof translation, false));
  writer.End(varInfo);
  // The root closes last, so its length covers the whole block.
  writer.End(root);
  // On overflow the caller's block is left untouched.
  if (writer.TooLong()) return false;
  *block = std::move(out);
  return true;
}

bool ParseVersionNumbers(const std::string& text, uint16_t numbers[4]) {
  uint16_t parsed[4] = {};
  size_t count = 0;
  size_t at = 0;
  while (true) {
    // Each number must start with a digit, so empty text, a leading, doubled or trailing dot, or a
    // fifth number all fail, while fewer numbers are accepted: "1.2" gives {1, 2, 0, 0}.
    if (count == 4 || at >= text.size() || text[at] < '0' || text[at] > '9') return false;
    unsigned long value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      value = value * 10 + static_cast<unsigned long>(text[at++] - '0');
      // The check after every digit stops a long run of digits before the value can overflow.
      if (value > 0xFFFF) return false;
    }
    parsed[count++] = static_cast<uint16_t>(value);
    if (at == text.size()) break;
    if (text[at++] != '.') return false;
  }
  // The caller's array is written only on success.
  std::memcpy(numbers, parsed, sizeof parsed);
  return true;
}

}  // namespace sim
