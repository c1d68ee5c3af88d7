/*
 * Converts text between UTF-8 and UTF-16, and makes or reads files by first mapping a Windows path
 * to its host path. Fixtures therefore touch the host file system directly, not the emulated file
 * calls. A path that does not map throws std::invalid_argument naming it.
 */
#include "Win32TestSupport.h"

#include <sim/Unicode.h>
#include <sim/WindowsPath.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace win32test {

std::u16string Widen(std::string_view utf8) { return sim::Utf8ToUtf16(utf8); }

std::string Narrow(std::u16string_view utf16) { return sim::Utf16ToUtf8(utf16); }

static std::string Host(std::u16string_view windowsPath) {
  sim::MappedPath path;
  if (!sim::MapWindowsPath(windowsPath, path)) throw std::invalid_argument("not a path: " + Narrow(windowsPath));
  return path.host;
}

void MakeFile(std::u16string_view windowsPath, std::string_view content) {
  std::string host = Host(windowsPath);
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  std::ofstream(host, std::ios::binary) << content;
}

std::string ReadFile(std::u16string_view windowsPath) {
  std::ifstream in(Host(windowsPath), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace win32test
