/*
 * Maps a Windows path to its host path through sim::MapWindowsPath, then works on that host file
 * with the standard filesystem and stream calls. Tests use these functions to set up and inspect
 * machine files directly. Every function goes through Host, which throws std::invalid_argument
 * when the path does not map.
 */
#include "MachineFiles.h"

#include <sim/Unicode.h>
#include <sim/WindowsPath.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vltest {
namespace {

std::filesystem::path Host(std::u16string_view windowsPath) {
  sim::MappedPath path;
  // The message carries the path converted to UTF-8, so a fixture with a bad path shows which one
  // it was.
  if (!sim::MapWindowsPath(windowsPath, path)) throw std::invalid_argument("not a path: " + sim::Utf16ToUtf8(windowsPath));
  return path.host;
}

}  // namespace

void MakeFile(std::u16string_view windowsPath, std::string_view content) {
  std::filesystem::path host = Host(windowsPath);
  // The parent folders are made first because ofstream does not create them; folders that already
  // exist are not an error.
  std::filesystem::create_directories(host.parent_path());
  std::ofstream(host, std::ios::binary) << content;
}

void MakeFolder(std::u16string_view windowsPath) { std::filesystem::create_directories(Host(windowsPath)); }

void RemoveFile(std::u16string_view windowsPath) {
  // The error_code overload keeps a missing file, or any other removal failure, from throwing.
  std::error_code ignored;
  std::filesystem::remove(Host(windowsPath), ignored);
}

std::string ReadFile(std::u16string_view windowsPath) {
  // Binary mode keeps the bytes unchanged. When the file cannot be opened, nothing is copied and
  // the result is empty.
  std::ifstream in(Host(windowsPath), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool IsFile(std::u16string_view windowsPath) { return std::filesystem::is_regular_file(Host(windowsPath)); }
bool IsFolder(std::u16string_view windowsPath) { return std::filesystem::is_directory(Host(windowsPath)); }

}  // namespace vltest
