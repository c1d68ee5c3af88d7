#include <hardware/DescriptorFile.h>

#include <algorithm>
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

constexpr size_t kNone = std::string_view::npos;

struct Token {
  std::string_view text;
  size_t column;  // where it starts on its line
  size_t gap;     // blanks before it (a tab counts two)
  bool comma;     // a ',' before it: an array's or a list's bytes, which no ASCII column follows
};

// The tokens of line[from, to): hex bytes, offsets, labels and text, with where each stands.
std::vector<Token> Tokenize(std::string_view line, size_t from, size_t to) {
  std::vector<Token> tokens;
  size_t i = from;
  while (i < to) {
    size_t blanks = 0;
    bool comma = false;
    while (i < to && (IsSpace(line[i]) || line[i] == ',')) {
      blanks += line[i] == '\t' ? 2 : (line[i] == ',' ? 0 : 1);
      comma = comma || line[i] == ',';
      ++i;
    }
    size_t end = i;
    while (end < to && !IsSpace(line[end]) && line[end] != ',') ++end;
    if (end == i) break;
    tokens.push_back({line.substr(i, end - i), i, blanks, comma});
    i = end;
  }
  return tokens;
}

// Where a line's bytes can stand: [begin, end), and where a '|' ended them (hexdump's ASCII column in bars).
struct DataRange {
  size_t begin = 0;
  size_t end = 0;
  size_t bar = kNone;
};

// An array's opening brace: alone, or after a declaration's '=' with no byte before it. A '{' anywhere else
// is text of an ASCII column (0x7b).
bool OpensArray(std::string_view line, size_t brace) {
  size_t before = brace;
  while (before > 0 && IsSpace(line[before - 1])) --before;
  if (before == 0) return true;
  if (line[before - 1] != '=') return false;
  for (const Token& token : Tokenize(line, 0, before - 1)) {
    if (IsByteGroup(token.text) || token.text.back() == ':') return false;
  }
  return true;
}

// Where the bytes stand: after an array's opening brace that comes before the dump's ASCII column, up to a
// '|', a comment or a closing brace.
DataRange FindData(std::string_view line, size_t asciiColumn) {
  DataRange range;
  const size_t brace = line.find('{');
  if (brace != kNone && brace < asciiColumn) {
    if (OpensArray(line, brace)) {
      range.begin = brace + 1;
      while (range.begin < line.size() && (IsSpace(line[range.begin]) || line[range.begin] == '{')) ++range.begin;
    }
  }
  range.end = line.size();
  for (std::string_view mark : {"|", "//", "/*", "#", "}"}) {
    const size_t at = line.find(mark, range.begin);
    if (at != kNone && at < range.end) {
      range.end = at;
      range.bar = mark == "|" ? at : kNone;
    }
  }
  return range;
}

struct Line {
  bool hasOffset = false;
  uint64_t offset = 0;
  bool repeat = false;  // hexdump's '*'
  std::vector<Token> tokens;  // after the offset or label
  size_t bar = kNone;
  std::vector<uint8_t> bytes;
};

// The offset or label of a line, and the tokens after it. `withOffsets`: the lines above carried offsets,
// so a wide number alone is hexdump's closing length.
bool SplitLine(std::string_view raw, size_t asciiColumn, bool withOffsets, Line* line, std::string* reason) {
  const DataRange range = FindData(raw, asciiColumn);
  line->bar = range.bar;
  size_t begin = range.begin;
  size_t end = range.end;
  while (end > begin && IsSpace(raw[end - 1])) --end;
  while (begin < end && IsSpace(raw[begin])) ++begin;
  if (raw.substr(begin, end - begin) == "*") {
    line->repeat = true;
    return true;
  }
  if (size_t colon = raw.substr(0, end).find(':', begin); colon != kNone) {
    const std::vector<Token> prefix = Tokenize(raw, begin, colon);
    if (prefix.size() == 1 && ParseNumber(prefix[0].text, &line->offset)) {
      line->hasOffset = true;
      begin = colon + 1;
    } else if (prefix.empty() || !LooksNumeric(prefix[0].text)) {
      begin = colon + 1;  // a label
    }
    // else the ':' sits in an ASCII column after the bytes
  }
  line->tokens = Tokenize(raw, begin, end);
  std::vector<Token>& tokens = line->tokens;
  if (!line->hasOffset && !tokens.empty() && !HasHexPrefix(tokens[0].text) &&
      tokens[0].text.size() >= kMinOffsetDigits && AllHex(tokens[0].text)) {
    // A wide number before narrower byte tokens, or alone once the file carries offsets (hexdump's last
    // line gives the length).
    const bool beforeBytes = tokens.size() >= 2 && IsByteGroup(tokens[1].text) &&
                             tokens[1].text.size() < tokens[0].text.size();
    const bool endMark = tokens.size() == 1 && withOffsets;
    if (beforeBytes || endMark) {
      if (tokens[0].text.size() % 2 != 0) {
        *reason = "an offset of an odd number of digits (octal or word dumps are not byte dumps)";
        return false;
      }
      ParseNumber(tokens[0].text, &line->offset);
      line->hasOffset = true;
      tokens.erase(tokens.begin());
    }
  }
  return true;
}

// Where a line shows its ASCII column for certain: text that cannot be bytes, or a '|', after its bytes and
// a gap. kNone when it shows none.
size_t AsciiColumnShown(const Line& line) {
  bool afterBytes = false;
  for (const Token& token : line.tokens) {
    if (IsByteGroup(token.text)) {
      afterBytes = true;
      continue;
    }
    return afterBytes && token.gap >= 2 ? token.column : kNone;
  }
  return afterBytes ? line.bar : kNone;
}

class HexReader {
 public:
  HexReader(std::vector<uint8_t>& bytes, std::string* error) : bytes_(bytes), error_(error) {}

  bool Read(std::string_view text) {
    const std::vector<std::string_view> lines = Lines(text);
    // Tools align the ASCII column on every line, short ones padded: the leftmost place any line shows it
    // for certain is where it starts on all of them, whatever the characters there look like.
    for (std::string_view raw : lines) {
      Line line;
      std::string ignored;
      if (SplitLine(raw, kNone, false, &line, &ignored)) asciiColumn_ = std::min(asciiColumn_, AsciiColumnShown(line));
    }
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!ReadLine(lines[i], i + 1)) return false;
    }
    if (repeatPending_) return Fail(repeatLine_, "'*' with no offset after it");
    if (bytes_.empty()) return Fail(0, "no hex bytes");
    return true;
  }

 private:
  static std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (true) {
      const size_t newline = text.find('\n');
      lines.push_back(text.substr(0, newline));
      if (newline == kNone) break;
      text.remove_prefix(newline + 1);
      if (text.empty()) break;
    }
    return lines;
  }

  bool Fail(size_t number, const std::string& reason) {
    bytes_.clear();
    if (error_ != nullptr) *error_ = number != 0 ? "line " + std::to_string(number) + ": " + reason : reason;
    return false;
  }

  bool ReadLine(std::string_view raw, size_t number) {
    Line line;
    std::string reason;
    if (!SplitLine(raw, asciiColumn_, withOffsets_, &line, &reason) || !ReadBytes(&line, &reason)) {
      return Fail(number, reason);
    }
    if (line.repeat) {
      if (previous_.empty()) return Fail(number, "'*' without a line above it to repeat");
      // Only the next offset says how far the line repeats (od -An prints none).
      if (!withOffsets_) {
        return Fail(number, "'*' in a dump without offsets: how many times the line above repeats is unknown");
      }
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

  // The line's bytes, up to its ASCII column: where the dump shows it, else after a gap wider than the
  // line's gaps between bytes by two or more. A gap only one wider (hexdump's middle gap, or xxd's gap before
  // its column) followed by hex could be either, and the line is refused rather than read on a guess.
  bool ReadBytes(Line* line, std::string* reason) const {
    size_t narrowest = kNone;  // the narrowest gap between two of the line's bytes
    bool lastWasByte = false;
    for (const Token& token : line->tokens) {
      if (token.column >= asciiColumn_) {
        if (lastWasByte && token.gap < 2) {
          *reason = "\"" + std::string(token.text) + "\" runs into the ASCII column the other lines show";
          return false;
        }
        break;
      }
      const bool started = !line->bytes.empty() || line->hasOffset;
      if (IsByteGroup(token.text)) {
        if (lastWasByte && asciiColumn_ == kNone && !token.comma) {
          const size_t between = narrowest == kNone ? 1 : std::max<size_t>(narrowest, 1);
          if (token.gap >= between + 2) break;
          if (token.gap > between) {
            *reason = "cannot tell whether \"" + std::string(token.text) +
                      "\" after the wider gap is a byte or the ASCII column";
            return false;
          }
        }
        if (lastWasByte && !token.comma) narrowest = std::min(narrowest, token.gap);
        AppendGroup(token.text, line->bytes);
        lastWasByte = true;
        continue;
      }
      if (LooksNumeric(token.text) && !(started && token.gap >= 2)) {
        *reason = "\"" + std::string(token.text) + "\" is not a whole hex byte";
        return false;
      }
      if (started && token.gap < 2) {
        *reason = "text \"" + std::string(token.text) + "\" straight after the bytes";
        return false;
      }
      break;  // a line of text, or the ASCII column after the bytes
    }
    return true;
  }

  std::vector<uint8_t>& bytes_;
  std::string* error_;
  size_t asciiColumn_ = kNone;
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
