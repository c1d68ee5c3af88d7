/*
 * Converts between a registry tree and line-based text: each key is a "[path]" line, its
 * "name=data" lines and a blank line, followed by its subkeys depth first. Writing chooses a typed
 * form (quoted string, expand:, multi:, dword:, qword:, hex:) only when the bytes convert back
 * exactly, and otherwise writes hex(type): with the raw bytes. Reading goes line by line through
 * LineReader, creating each named key and setting its values, and stops at the first bad line,
 * reporting its number.
 */
#include "RegistryText.h"

#include <sim/RegistryStore.h>
#include <sim/Unicode.h>
#include <winnt.h>

#include <cstring>
#include <optional>
#include <vector>

namespace sim {
namespace {

// Writing uses lowercase digits; HexDigit accepts both cases.
constexpr char kHex[] = "0123456789abcdef";

// --- writing

void AppendQuoted(std::string& out, std::u16string_view text) {
  out += '"';
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
    bool pair = high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    if (c == u'\\' || c == u'"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || low || (high && !pair)) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
    } else {
      out += Utf16ToUtf8(text.substr(i, pair ? 2 : 1));
      // A surrogate pair was converted as one character, so its low half is skipped.
      if (pair) ++i;
    }
  }
  out += '"';
}

std::u16string ToUnits(const std::vector<uint8_t>& data) {
  // An odd trailing byte is dropped by the division.
  std::u16string units(data.size() / 2, u'\0');
  // Units are copied in host byte order, as ToBytes writes them.
  std::memcpy(units.data(), data.data(), units.size() * 2);
  return units;
}

std::vector<uint8_t> ToBytes(std::u16string_view units) {
  std::vector<uint8_t> bytes(units.size() * 2);
  std::memcpy(bytes.data(), units.data(), bytes.size());
  return bytes;
}

std::vector<uint8_t> EncodeString(std::u16string_view text) {
  std::u16string units(text);
  units += u'\0';
  return ToBytes(units);
}

// Each item ends in NUL and one more NUL ends the list, so an empty list encodes as 2 bytes.
std::vector<uint8_t> EncodeList(const std::vector<std::u16string>& items) {
  std::u16string units;
  for (const std::u16string& item : items) {
    units += item;
    units += u'\0';
  }
  units += u'\0';
  return ToBytes(units);
}

// The text of a string value when its bytes are exactly one NUL-terminated string.
std::optional<std::u16string> AsString(const std::vector<uint8_t>& data) {
  // Bytes "A\0" give "A"; bytes "A\0B\0" give "A", which re-encodes to "A\0" and fails the
  // comparison, so such a REG_SZ is written as hex(1):.
  if (data.size() % 2 != 0) return std::nullopt;
  std::u16string units = ToUnits(data);
  std::u16string text = units.substr(0, units.find(u'\0'));
  if (EncodeString(text) != data) return std::nullopt;
  return text;
}

// The items of a multi-string value when its bytes are exactly a list of them.
std::optional<std::vector<std::u16string>> AsList(const std::vector<uint8_t>& data) {
  if (data.size() % 2 != 0) return std::nullopt;
  std::u16string units = ToUnits(data);
  std::vector<std::u16string> items;
  size_t start = 0;
  while (start < units.size()) {
    size_t end = units.find(u'\0', start);
    // Stops at an empty item (a double NUL) or at a missing terminator; the re-encoding check
    // rejects anything left over. Empty data yields no items, whose 2-byte encoding differs, so it
    // falls back to hex(7):.
    if (end == std::u16string::npos || end == start) break;
    items.push_back(units.substr(start, end - start));
    start = end + 1;
  }
  if (EncodeList(items) != data) return std::nullopt;
  return items;
}

void AppendHexBytes(std::string& out, const std::vector<uint8_t>& data) {
  for (size_t i = 0; i < data.size(); ++i) {
    if (i > 0) out += ',';
    out += kHex[data[i] >> 4];
    out += kHex[data[i] & 0xF];
  }
}

void AppendNumber(std::string& out, uint64_t value, int digits) {
  // Fixed width: 8 digits for a dword, 16 for a qword, leading zeros kept.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

void AppendData(std::string& out, const RegistryValue& value) {
  const std::vector<uint8_t>& data = value.data;
  switch (value.type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      if (auto text = AsString(data)) {
        if (value.type == REG_EXPAND_SZ) out += "expand:";
        AppendQuoted(out, *text);
        return;
      }
      break;
    case REG_MULTI_SZ:
      if (auto items = AsList(data)) {
        out += "multi:";
        for (size_t i = 0; i < items->size(); ++i) {
          if (i > 0) out += ',';
          AppendQuoted(out, (*items)[i]);
        }
        return;
      }
      break;
    case REG_DWORD:
      // Data of the wrong size falls through to the generic hex(type): form.
      if (data.size() == 4) {
        uint32_t v;
        std::memcpy(&v, data.data(), 4);
        out += "dword:";
        AppendNumber(out, v, 8);
        return;
      }
      break;
    case REG_QWORD:
      if (data.size() == 8) {
        uint64_t v;
        std::memcpy(&v, data.data(), 8);
        out += "qword:";
        AppendNumber(out, v, 16);
        return;
      }
      break;
    // Binary data always uses hex:, even when empty.
    case REG_BINARY:
      out += "hex:";
      AppendHexBytes(out, data);
      return;
  }
  out += "hex(";
  std::string type;
  // The type is written in hex without leading zeros but with at least one digit: type 0 gives
  // hex(0):, type 7 gives hex(7):.
  for (uint32_t t = value.type; type.empty() || t != 0; t >>= 4) type.insert(type.begin(), kHex[t & 0xF]);
  out += type + "):";
  AppendHexBytes(out, data);
}

void WriteKey(std::string& out, const RegistryKey& key, const std::u16string& path) {
  out += '[';
  out += Utf16ToUtf8(path);
  out += "]\n";
  for (const RegistryValue& value : key.Values()) {
    // The unnamed value is written as @, which Read maps back to an empty name.
    if (value.name.empty()) {
      out += '@';
    } else {
      AppendQuoted(out, value.name);
    }
    out += '=';
    AppendData(out, value);
    out += '\n';
  }
  out += '\n';
  // Subkey paths extend the parent's path with the stored name, so every key line holds a full
  // path.
  for (const auto& sub : key.SubKeys()) WriteKey(out, *sub, path + u'\\' + sub->Name());
}

// --- reading

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A cursor over one line; every Take* leaves the cursor after what it took, or fails with a reason.
class LineReader {
 public:
  explicit LineReader(std::string_view line) : line_(line) {}

  bool AtEnd() const { return at_ >= line_.size(); }
  bool Skip(std::string_view literal) {
    if (line_.substr(at_, literal.size()) != literal) return false;
    at_ += literal.size();
    return true;
  }
  bool Peek(char c) const { return at_ < line_.size() && line_[at_] == c; }

  bool TakeQuoted(std::u16string& out) {
    // Fail always returns false, so failures can be returned or chained directly.
    if (!Skip("\"")) return Fail("a quoted string expected");
    out.clear();
    while (true) {
      size_t run = at_;
      while (at_ < line_.size() && line_[at_] != '"' && line_[at_] != '\\') ++at_;
      out += Utf8ToUtf16(line_.substr(run, at_ - run));
      if (AtEnd()) return Fail("unterminated string");
      // Consumes the quote or backslash that ended the run.
      char c = line_[at_++];
      if (c == '"') return true;
      if (Skip("\\")) {
        out += u'\\';
      } else if (Skip("\"")) {
        out += u'"';
      } else if (Skip("u")) {
        uint64_t unit;
        // Exactly four digits; the unit may be a lone surrogate, as AppendQuoted writes them.
        if (!TakeHex(4, 4, unit)) return Fail("\\u needs four hexadecimal digits");
        out += static_cast<char16_t>(unit);
      } else {
        return Fail("unknown escape");
      }
    }
  }

  bool TakeHex(int minDigits, int maxDigits, uint64_t& value) {
    value = 0;
    int digits = 0;
    // Reads at most maxDigits, so "dword:123456789" takes 8 digits and leaves "9", which ReadData
    // reports as unexpected text.
    while (digits < maxDigits && at_ < line_.size() && HexDigit(line_[at_]) >= 0) {
      value = value << 4 | static_cast<uint64_t>(HexDigit(line_[at_++]));
      ++digits;
    }
    // Callers supply the failure reason; the cursor stays after the digits taken.
    return digits >= minDigits;
  }

  bool TakeBytes(std::vector<uint8_t>& out) {
    out.clear();
    // An empty run of bytes, as in "hex:", gives empty data.
    while (!AtEnd()) {
      if (!out.empty() && !Skip(",")) return Fail("',' expected between bytes");
      uint64_t byte;
      if (!TakeHex(2, 2, byte)) return Fail("bytes are two hexadecimal digits");
      out.push_back(static_cast<uint8_t>(byte));
    }
    return true;
  }

  bool Fail(const char* reason) {
    reason_ = reason;
    return false;
  }
  const std::string& Reason() const { return reason_; }

 private:
  std::string_view line_;
  size_t at_ = 0;
  std::string reason_;
};

bool ReadData(LineReader& in, uint32_t& type, std::vector<uint8_t>& data) {
  uint64_t number;
  std::u16string text;
  // A quoted string with no prefix is REG_SZ.
  if (in.Peek('"')) {
    type = REG_SZ;
    if (!in.TakeQuoted(text)) return false;
    data = EncodeString(text);
  } else if (in.Skip("expand:")) {
    type = REG_EXPAND_SZ;
    if (!in.TakeQuoted(text)) return false;
    data = EncodeString(text);
  } else if (in.Skip("dword:")) {
    if (!in.TakeHex(1, 8, number)) return in.Fail("dword needs 1 to 8 hexadecimal digits");
    type = REG_DWORD;
    uint32_t v = static_cast<uint32_t>(number);
    // The number's bytes are stored in host byte order, as AppendData reads them back.
    data.assign(reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4);
  } else if (in.Skip("qword:")) {
    if (!in.TakeHex(1, 16, number)) return in.Fail("qword needs 1 to 16 hexadecimal digits");
    type = REG_QWORD;
    data.assign(reinterpret_cast<uint8_t*>(&number), reinterpret_cast<uint8_t*>(&number) + 8);
  } else if (in.Skip("multi:")) {
    std::vector<std::u16string> items;
    while (!in.AtEnd()) {
      if (!items.empty() && !in.Skip(",")) return in.Fail("',' expected between strings");
      if (!in.TakeQuoted(text)) return false;
      // An empty item would encode as the list's closing NUL, so it is refused; "multi:" alone
      // gives the empty list.
      if (text.empty()) return in.Fail("an empty string would end the list");
      items.push_back(text);
    }
    type = REG_MULTI_SZ;
    data = EncodeList(items);
  } else if (in.Skip("hex:")) {
    type = REG_BINARY;
    if (!in.TakeBytes(data)) return false;
  } else if (in.Skip("hex(")) {
    // The type is 1 to 8 hex digits, then "):" before the bytes.
    if (!in.TakeHex(1, 8, number) || !in.Skip("):")) return in.Fail("hex(type): expected");
    type = static_cast<uint32_t>(number);
    if (!in.TakeBytes(data)) return false;
  } else {
    return in.Fail("unknown value form");
  }
  // Any leftover text turns success into a failure with a reason.
  return in.AtEnd() || in.Fail("unexpected text after the value");
}

// Kernel path of a key line: "\Registry\..." or a user-mode root name followed by the rest.
bool ReadKeyPath(std::u16string_view text, RegistryPath& path) {
  struct RootName {
    std::u16string_view name;
    RegRoot root;
  };
  static constexpr RootName kRoots[] = {{u"HKEY_CLASSES_ROOT", RegRoot::ClassesRoot},
                                        {u"HKEY_CURRENT_USER", RegRoot::CurrentUser},
                                        {u"HKEY_LOCAL_MACHINE", RegRoot::LocalMachine},
                                        {u"HKEY_USERS", RegRoot::Users}};
  std::u16string full;
  // "HKEY_LOCAL_MACHINE\Software" becomes "\Registry\Machine\Software"; root names match ignoring
  // case.
  if (!text.empty() && text[0] == u'\\') {
    full = text;
  } else {
    // The first component is everything before the first backslash, or the whole text when there
    // is none.
    std::u16string_view first = text.substr(0, text.find(u'\\'));
    for (const RootName& row : kRoots)
      if (EqualsIgnoreCase(first, row.name)) full = std::u16string(RegRootPath(row.root));
    if (full.empty()) return false;
    // The remainder keeps its leading backslash, so it joins the root path directly.
    full += text.substr(first.size());
  }
  path = SplitRegistryPath(full);
  if (path.empty() || Upcase(path[0]) != u"REGISTRY") return false;
  for (const std::u16string& name : path)
    if (!IsValidKeyName(name)) return false;
  return true;
}

std::string_view Trim(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

std::string RegistryText::Write(const RegistryKey& key, std::u16string_view path) {
  std::string out;
  WriteKey(out, key, std::u16string(path));
  return out;
}

std::string RegistryText::Write(RegistryTree& tree) {
  std::string out;
  // The root itself gets no line; each top-level key is written with path "\" plus its name.
  for (const auto& top : tree.Root().SubKeys()) WriteKey(out, *top, u"\\" + top->Name());
  return out;
}

bool RegistryText::Read(std::string_view text, RegistryTree& into, std::string& error) {
  RegistryKey* key = nullptr;
  size_t lineNumber = 0;
  // A last line without a newline is still read.
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(start, end - start));
    start = end + 1;
    ++lineNumber;
    std::string reason;
    // Blank lines and lines starting with ';' are skipped.
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      RegistryPath path;
      // The line is non-empty here, so back() is safe; the text between the brackets is the path.
      if (line.back() != ']' || !ReadKeyPath(Utf8ToUtf16(line.substr(1, line.size() - 2)), path)) {
        reason = "a key path under \\Registry or a root name expected";
      } else {
        bool created;
        // Create makes or finds the key, so repeating a key line adds values to the same key.
        key = into.Create(path, created);
      }
    } else if (key == nullptr) {
      // A value line needs a key line before it.
      reason = "a value before the first key";
    } else {
      LineReader in(line);
      std::u16string name;
      uint32_t type = 0;
      std::vector<uint8_t> data;
      // The name is @ for the unnamed value or a quoted string; the || with Fail supplies the
      // reason when '=' is missing.
      if ((in.Skip("@") || in.TakeQuoted(name)) && (in.Skip("=") || in.Fail("'=' expected")) &&
          ReadData(in, type, data)) {
        key->SetValue(name, type, std::move(data));
      } else {
        reason = in.Reason();
      }
    }
    if (!reason.empty()) {
      // Keys and values from earlier lines stay in into; the store callers discard that tree on
      // failure.
      error = "line " + std::to_string(lineNumber) + ": " + reason;
      return false;
    }
  }
  return true;
}

}  // namespace sim
