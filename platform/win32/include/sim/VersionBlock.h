// Writes a module's version block (the VS_VERSIONINFO resource that <winver.h> reads): the fixed info, one
// string table for one language and code page, and the translation that names it. vl_version_info
// (cmake/VL.cmake) runs tools/versionblock, which writes the block with this, then embeds it as resource
// "#1" of type "#16".
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sim {

struct VersionBlockText {
  uint16_t fileVersion[4] = {};  // major, minor, build, revision
  uint16_t productVersion[4] = {};
  uint32_t fileType = 0;  // VFT_APP, VFT_DLL
  uint16_t language = 0x0409;
  uint16_t codePage = 0x04B0;
  std::vector<std::pair<std::u16string, std::u16string>> strings;  // "CompanyName", "ProductVersion"...
};

// False (block untouched) when a key or value is too long for the block's 16-bit lengths.
bool BuildVersionBlock(const VersionBlockText& text, std::vector<unsigned char>* block);

// "1.2.3.4" (one to four numbers up to 65535) into four numbers, the missing ones 0.
bool ParseVersionNumbers(const std::string& text, uint16_t numbers[4]);

}  // namespace sim
