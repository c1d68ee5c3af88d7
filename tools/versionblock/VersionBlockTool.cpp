// vl_versionblock OUTPUT FILE_VERSION PRODUCT_VERSION app|dll LANGUAGE CODE_PAGE [KEY VALUE]...
// Writes the version block of a module (<sim/VersionBlock.h>) to OUTPUT: versions as "1.2.3.4", language
// and code page as four hexadecimal digits ("0409", "04b0"), then the string table's keys and values
// (UTF-8). Run by vl_version_info in cmake/VL.cmake; exits 1 with a message on bad arguments.
#include <sim/Unicode.h>
#include <sim/VersionBlock.h>
#include <winver.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "vl_versionblock: %s\n", message.c_str());
  return 1;
}

bool ParseHex16(const std::string& text, uint16_t* value) {
  if (text.size() != 4 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  *value = static_cast<uint16_t>(std::strtoul(text.c_str(), nullptr, 16));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7 || (argc - 7) % 2 != 0)
    return Fail("usage: vl_versionblock OUTPUT FILE_VERSION PRODUCT_VERSION app|dll LANGUAGE CODE_PAGE [KEY VALUE]...");
  sim::VersionBlockText text;
  if (!sim::ParseVersionNumbers(argv[2], text.fileVersion)) return Fail(std::string("bad file version ") + argv[2]);
  if (!sim::ParseVersionNumbers(argv[3], text.productVersion))
    return Fail(std::string("bad product version ") + argv[3]);
  std::string kind = argv[4];
  if (kind != "app" && kind != "dll") return Fail("the module kind is app or dll, not " + kind);
  text.fileType = kind == "app" ? VFT_APP : VFT_DLL;
  if (!ParseHex16(argv[5], &text.language)) return Fail(std::string("bad language ") + argv[5]);
  if (!ParseHex16(argv[6], &text.codePage)) return Fail(std::string("bad code page ") + argv[6]);
  for (int i = 7; i < argc; i += 2) text.strings.emplace_back(sim::Utf8ToUtf16(argv[i]), sim::Utf8ToUtf16(argv[i + 1]));
  std::vector<unsigned char> block;
  if (!sim::BuildVersionBlock(text, &block)) return Fail("the strings do not fit in a version block");
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
  out.close();
  if (!out) return Fail(std::string("cannot write ") + argv[1]);
  return 0;
}
