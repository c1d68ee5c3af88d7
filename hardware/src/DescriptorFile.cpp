#include <hardware/DescriptorFile.h>

#include <fstream>
#include <iterator>

namespace hw {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r'; }

bool LooksLikeText(const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) {
    const bool printable = b >= 0x20 && b < 0x7F;
    if (!printable && b != '\n' && b != '\r' && b != '\t') return false;
  }
  return true;
}

// Appends the token's bytes; false (nothing appended) when it is not a hex byte group.
bool AppendToken(std::string_view token, std::vector<uint8_t>& bytes) {
  if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) token.remove_prefix(2);
  if (token.empty() || token.size() % 2 != 0 || token.size() > 8) return false;
  for (char c : token) {
    if (HexDigit(c) < 0) return false;
  }
  for (size_t i = 0; i < token.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(HexDigit(token[i]) << 4 | HexDigit(token[i + 1])));
  }
  return true;
}

void ParseLine(std::string_view line, std::vector<uint8_t>& bytes) {
  if (size_t colon = line.find(':'); colon != std::string_view::npos) line.remove_prefix(colon + 1);
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsSeparator(line[i])) ++i;
    size_t end = i;
    while (end < line.size() && !IsSeparator(line[end])) ++end;
    if (end == i) break;
    if (!AppendToken(line.substr(i, end - i), bytes)) break;
    i = end;
  }
}

}  // namespace

bool DescriptorFile::ParseHex(std::string_view text, std::vector<uint8_t>& bytes) {
  bytes.clear();
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    ParseLine(text.substr(0, newline), bytes);
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  return !bytes.empty();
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
  if (!ParseHex(text, bytes)) {
    if (error != nullptr) *error = path + " holds no hex bytes";
    return false;
  }
  return true;
}

}  // namespace hw
