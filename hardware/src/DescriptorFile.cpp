#include <hardware/DescriptorFile.h>

#include <fstream>
#include <iterator>

namespace hw {

namespace {

// A '*' line of hexdump repeats the line above; no descriptor dump is anywhere near this long, so an offset
// beyond it is a damaged file, not a reason to fill memory.
constexpr uint64_t kMaxOffset = 1u << 20;
// An offset column is at least this wide; byte tokens of a line after it are narrower.
constexpr size_t kMinOffsetDigits = 4;
// "0x" tokens hold at most a 32-bit group.
constexpr size_t kMaxPrefixedDigits = 8;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool LooksLikeText(const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) {
    const bool printable = b >= 0x20 && b < 0x7F;
    if (!printable && b != '\n' && b != '\r' && b != '\t') return false;
  }
  return true;
}

bool HasHexPrefix(std::string_view token) {
  return token.size() >= 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X');
}

bool AllHex(std::string_view digits) {
  if (digits.empty()) return false;
  for (char c : digits) {
    if (HexDigit(c) < 0) return false;
  }
  return true;
}

// Hex digits in byte order, an even count ("0902" is 09 02; xxd -p prints whole lines as one token).
bool IsByteGroup(std::string_view token) {
  const bool prefixed = HasHexPrefix(token);
  if (prefixed) token.remove_prefix(2);
  if (prefixed && token.size() > kMaxPrefixedDigits) return false;
  return token.size() % 2 == 0 && AllHex(token);
}

// A token meant as a number that is no whole byte group ("9", "0x", "0x123"): a damaged dump, not text.
bool LooksNumeric(std::string_view token) {
  if (HasHexPrefix(token)) return true;
  return AllHex(token);
}

void AppendGroup(std::string_view token, std::vector<uint8_t>& bytes) {
  if (HasHexPrefix(token)) token.remove_prefix(2);
  for (size_t i = 0; i < token.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(HexDigit(token[i]) << 4 | HexDigit(token[i + 1])));
  }
}

bool ParseNumber(std::string_view token, uint64_t* value) {
  if (HasHexPrefix(token)) token.remove_prefix(2);
  if (!AllHex(token) || token.size() > 16) return false;
  *value = 0;
  for (char c : token) *value = *value << 4 | static_cast<uint64_t>(HexDigit(c));
  return true;
}

struct Token {
  std::string_view text;
  bool afterGap;  // two or more blanks before it: an ASCII column may start here
};

std::vector<Token> Tokenize(std::string_view text) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < text.size()) {
    size_t blanks = 0;
    while (i < text.size() && (IsSpace(text[i]) || text[i] == ',')) {
      blanks += text[i] == '\t' ? 2 : (text[i] == ',' ? 0 : 1);
      ++i;
    }
    size_t end = i;
    while (end < text.size() && !IsSpace(text[end]) && text[end] != ',') ++end;
    if (end == i) break;
    tokens.push_back({text.substr(i, end - i), blanks >= 2});
    i = end;
  }
  return tokens;
}

// The part of a line that can hold bytes: an array's opening brace, an ASCII column in bars and comments
// are cut away.
std::string_view DataPart(std::string_view line) {
  if (size_t brace = line.rfind('{'); brace != std::string_view::npos) line.remove_prefix(brace + 1);
  for (std::string_view end : {"|", "//", "/*", "#", "}"}) {
    if (size_t at = line.find(end); at != std::string_view::npos) line = line.substr(0, at);
  }
  return line;
}

struct Line {
  bool hasOffset = false;
  uint64_t offset = 0;
  bool repeat = false;  // hexdump's '*'
  std::vector<uint8_t> bytes;
};

class HexReader {
 public:
  HexReader(std::vector<uint8_t>& bytes, std::string* error) : bytes_(bytes), error_(error) {}

  bool Read(std::string_view text) {
    size_t number = 0;
    while (!text.empty() || number == 0) {
      ++number;
      const size_t newline = text.find('\n');
      if (!ReadLine(text.substr(0, newline), number)) return false;
      if (newline == std::string_view::npos) break;
      text.remove_prefix(newline + 1);
    }
    if (repeatPending_) return Fail(repeatLine_, "'*' with no offset after it");
    if (bytes_.empty()) return Fail(0, "no hex bytes");
    return true;
  }

 private:
  bool Fail(size_t number, const std::string& reason) {
    bytes_.clear();
    if (error_ != nullptr) *error_ = number != 0 ? "line " + std::to_string(number) + ": " + reason : reason;
    return false;
  }

  bool ReadLine(std::string_view raw, size_t number) {
    Line line;
    std::string reason;
    if (!Parse(raw, &line, &reason)) return Fail(number, reason);
    if (line.repeat) {
      if (!withOffsets_ || previous_.empty()) return Fail(number, "'*' without a line above it to repeat");
      repeatPending_ = true;
      repeatLine_ = number;
      return true;
    }
    if (!line.hasOffset && line.bytes.empty()) return true;  // text, a label or a blank line
    if (!sawData_) {
      sawData_ = true;
      withOffsets_ = line.hasOffset;
    }
    if (withOffsets_ != line.hasOffset) {
      return Fail(number, withOffsets_ ? "bytes without the offset the lines above carry"
                                       : "an offset where the lines above carry none");
    }
    if (withOffsets_ && !Place(line.offset, number)) return false;
    bytes_.insert(bytes_.end(), line.bytes.begin(), line.bytes.end());
    if (!line.bytes.empty()) previous_ = std::move(line.bytes);
    return true;
  }

  // The offset must follow the bytes read; after a '*' the line above fills the gap.
  bool Place(uint64_t offset, size_t number) {
    if (offset > kMaxOffset) return Fail(number, "offset beyond any descriptor dump");
    const uint64_t at = offset;
    if (repeatPending_) {
      repeatPending_ = false;
      if (at < bytes_.size() || (at - bytes_.size()) % previous_.size() != 0) {
        return Fail(number, "offset does not follow the repeated line");
      }
      while (bytes_.size() < at) bytes_.insert(bytes_.end(), previous_.begin(), previous_.end());
    }
    if (at != bytes_.size()) {
      return Fail(number, "offset " + std::to_string(offset) + " where " + std::to_string(bytes_.size()) +
                              " bytes were read");
    }
    return true;
  }

  bool Parse(std::string_view raw, Line* line, std::string* reason) const {
    std::string_view text = DataPart(raw);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    if (text == "*") {
      line->repeat = true;
      return true;
    }
    if (size_t colon = text.find(':'); colon != std::string_view::npos) {
      const std::vector<Token> prefix = Tokenize(text.substr(0, colon));
      if (prefix.size() == 1 && ParseNumber(prefix[0].text, &line->offset)) {
        line->hasOffset = true;
        text.remove_prefix(colon + 1);
      } else if (prefix.empty() || !LooksNumeric(prefix[0].text)) {
        text.remove_prefix(colon + 1);  // a label
      }
      // else the ':' sits in an ASCII column after the bytes
    }
    std::vector<Token> tokens = Tokenize(text);
    size_t first = 0;
    if (!line->hasOffset && !tokens.empty() && !HasHexPrefix(tokens[0].text) &&
        tokens[0].text.size() >= kMinOffsetDigits && AllHex(tokens[0].text)) {
      // A wide number before narrower byte tokens, or alone once the file carries offsets (hexdump's last
      // line gives the length).
      const bool beforeBytes = tokens.size() >= 2 && IsByteGroup(tokens[1].text) &&
                               tokens[1].text.size() < tokens[0].text.size();
      const bool endMark = tokens.size() == 1 && withOffsets_;
      if (beforeBytes || endMark) {
        if (tokens[0].text.size() % 2 != 0) {
          *reason = "an offset of an odd number of digits (octal or word dumps are not byte dumps)";
          return false;
        }
        ParseNumber(tokens[0].text, &line->offset);
        line->hasOffset = true;
        first = 1;
      }
    }
    for (size_t i = first; i < tokens.size(); ++i) {
      const Token& token = tokens[i];
      if (IsByteGroup(token.text)) {
        AppendGroup(token.text, line->bytes);
        continue;
      }
      const bool started = !line->bytes.empty() || line->hasOffset;
      if (LooksNumeric(token.text) && !(started && token.afterGap)) {
        *reason = "\"" + std::string(token.text) + "\" is not a whole hex byte";
        return false;
      }
      if (started && !token.afterGap) {
        *reason = "text \"" + std::string(token.text) + "\" straight after the bytes";
        return false;
      }
      break;  // a line of text, or the ASCII column after the bytes
    }
    return true;
  }

  std::vector<uint8_t>& bytes_;
  std::string* error_;
  bool sawData_ = false;
  bool withOffsets_ = false;
  bool repeatPending_ = false;
  size_t repeatLine_ = 0;
  std::vector<uint8_t> previous_;
};

}  // namespace

bool DescriptorFile::ParseHex(std::string_view text, std::vector<uint8_t>& bytes, std::string* error) {
  bytes.clear();
  return HexReader(bytes, error).Read(text);
}

bool DescriptorFile::Load(const std::string& path, std::vector<uint8_t>& bytes, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    if (error != nullptr) *error = "cannot open " + path;
    return false;
  }
  std::vector<uint8_t> content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (content.empty()) {
    if (error != nullptr) *error = path + " is empty";
    return false;
  }
  if (!LooksLikeText(content)) {
    bytes = std::move(content);
    return true;
  }
  const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
  std::string reason;
  if (!ParseHex(text, bytes, &reason)) {
    if (error != nullptr) *error = path + ": " + reason;
    return false;
  }
  return true;
}

}  // namespace hw
