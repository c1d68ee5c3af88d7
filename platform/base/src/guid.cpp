/*
 * Converts GUIDs to and from the 38-character braced text form, for both narrow and UTF-16
 * strings. One parsing template serves both widths. It checks length, braces and dash positions
 * first, then reads each field with ReadHex into a zeroed GUID, which is copied to out only when
 * every field has parsed. Formatting prints upper-case hex with snprintf, and the UTF-16 form
 * widens that ASCII result.
 */
#include <guiddef.h>

#include <cstdio>

const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

namespace sim {
namespace {

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Reads `digits` hex digits at text[pos]; false on a non-digit.
template <typename Char>
bool ReadHex(const Char* text, size_t pos, int digits, uint64_t& value) {
  value = 0;
  for (int i = 0; i < digits; ++i) {
    // The unsigned cast turns a narrow byte above 0x7F into a large value rather than a negative
    // one, so it falls outside every digit range and fails.
    int v = HexValue(static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(text[pos + i])));
    if (v < 0) return false;
    value = value << 4 | static_cast<uint64_t>(v);
  }
  return true;
}

template <typename Char>
bool Parse(const Char* text, GUID& out) {
  if (text == nullptr) return false;
  size_t length = 0;
  while (length < 39 && text[length] != 0) ++length;
  if (length != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
      text[19] != '-' || text[24] != '-')
    return false;
  GUID g{};
  uint64_t v;
  if (!ReadHex(text, 1, 8, v)) return false;
  g.Data1 = static_cast<DWORD>(v);
  if (!ReadHex(text, 10, 4, v)) return false;
  g.Data2 = static_cast<WORD>(v);
  if (!ReadHex(text, 15, 4, v)) return false;
  g.Data3 = static_cast<WORD>(v);
  // Data4 begins in the fourth group: its first bytes sit at 20 and 22, and six more pairs follow
  // from 25, after the dash at 24.
  static constexpr size_t kByteAt[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text, kByteAt[i], 2, v)) return false;
    g.Data4[i] = static_cast<BYTE>(v);
  }
  out = g;
  return true;
}

}  // namespace

bool ParseGuid(const char* text, GUID& out) { return Parse(text, out); }
bool ParseGuid(const char16_t* text, GUID& out) { return Parse(text, out); }

std::string FormatGuid(const GUID& g) {
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                g.Data4[7]);
  return text;
}

std::u16string FormatGuidW(const GUID& guid) {
  std::string narrow = FormatGuid(guid);
  return std::u16string(narrow.begin(), narrow.end());
}

}  // namespace sim
