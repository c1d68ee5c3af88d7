/*
 * Works out the per-user runtime folder once per process and turns any text into a file name
 * inside it. MakeFolder picks the base folder, checks it with PrivateFolder, then makes a
 * subfolder named by a hash of the machine root. RuntimeFolder keeps the result, which is empty
 * when refused, in a function-local static.
 */
#include "RuntimeFolder.h"

#include <sim/MachineRoot.h>
#include <sim/Unicode.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace sim {
namespace {

bool PrivateFolder(const std::string& path) {
  // The result of mkdir is not checked: a folder that already exists is then judged like a new
  // one. lstat refuses a symbolic link instead of following it.
  mkdir(path.c_str(), 0700);
  struct stat status;
  return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == getuid() &&
         (status.st_mode & 0077) == 0;
}

std::string MakeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An unset or relative XDG_RUNTIME_DIR falls back to the folder under /tmp.
  std::string base = runtime != nullptr && runtime[0] == '/' ? std::string(runtime)
                                                              : "/tmp/vl-runtime-" + std::to_string(getuid());
  if (!PrivateFolder(base)) return {};
  char machine[32];
  std::snprintf(machine, sizeof machine, "%016zx", std::hash<std::string>()(MachineRoot()));
  std::string folder = base + "/vl-" + machine;
  return PrivateFolder(folder) ? folder : std::string();
}

}  // namespace

const std::string& RuntimeFolder() {
  static const std::string folder = MakeFolder();
  return folder;
}

std::string RuntimeFileName(const char* prefix, const std::u16string& text) {
  std::string bytes = Utf16ToUtf8(text);
  std::string name = prefix;
  static const char kHex[] = "0123456789abcdef";
  // Each byte becomes two hex digits, for at most 96 bytes; for example "A" (0x41) gives prefix +
  // "41".
  for (size_t i = 0; i < bytes.size() && i < 96; ++i) {
    name += kHex[static_cast<unsigned char>(bytes[i]) >> 4];
    name += kHex[static_cast<unsigned char>(bytes[i]) & 15];
  }
  // Longer texts share their first 192 hex digits, so a hash of all the bytes is appended to tell
  // them apart.
  if (bytes.size() > 96) {
    char hash[24];
    std::snprintf(hash, sizeof hash, "-%016zx", std::hash<std::string>()(bytes));
    name += hash;
  }
  return name;
}

}  // namespace sim
