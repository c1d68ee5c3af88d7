// Descriptor dumps from files, so any real device's descriptors can be presented to the driver.
//
// A file is read as text when every byte is printable ASCII or white space (a binary descriptor always
// holds control bytes: its type is below 0x20), else as raw bytes. Text is the hex form that USB tools
// print: per line, anything up to the first ':' is a label or offset and is skipped; then hex byte tokens
// separated by spaces or commas, each optionally prefixed "0x", one byte or a group of up to 4 bytes
// written in byte order ("0902" is 09 02); the first token that is not hex ends the line (an ASCII column
// or a comment).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hw {

class DescriptorFile {
 public:
  // False, with a reason in `error`, when the file cannot be read or holds no bytes.
  static bool Load(const std::string& path, std::vector<uint8_t>& bytes, std::string* error = nullptr);
  // False when the text holds no hex bytes.
  static bool ParseHex(std::string_view text, std::vector<uint8_t>& bytes);
};

}  // namespace hw
