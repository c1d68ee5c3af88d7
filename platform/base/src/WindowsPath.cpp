/*
 * Normalises Windows-style paths to "X:\name\name", resolving relative forms against one
 * process-wide working folder. It maps them onto host paths under each drive's folder, matching
 * existing host names in either case. It also maps host paths under MachineRoot()/drives/ back to
 * Windows form. Parse copies the working folder under its lock and parses outside it, so
 * SetWorkingFolder may change it concurrently.
 */
#include <sim/WindowsPath.h>

#include <dirent.h>
#include <sim/MachineRoot.h>
#include <sim/Unicode.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <vector>

namespace sim {
namespace {

struct ParsedPath {
  char16_t drive = u'C';
  std::vector<std::u16string> names;
};

std::mutex g_workingLock;
// Guarded by g_workingLock. It always holds Format's output, so its first character is an
// uppercase drive letter and "X:\" takes three characters.
std::u16string g_working = u"C:\\";

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }
bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsForbidden(char16_t c) {
  return c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'?' || c == u'*';
}

// Applies the names of `rest` to `path`; false on a forbidden character.
bool AppendNames(std::u16string_view rest, ParsedPath& path) {
  size_t start = 0;
  // The <= also processes the name after the last separator. For "x\..\y" the loop appends x, pops
  // it for "..", then appends y.
  while (start <= rest.size()) {
    size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    std::u16string_view name = rest.substr(start, end - start);
    start = end + 1;
    // ".." is checked before trimming, so "..." trims to nothing and is skipped rather than
    // popped. Popping at the drive root does nothing, so ".." never climbs above it.
    if (name == u"..") {
      if (!path.names.empty()) path.names.pop_back();
      continue;
    }
    while (!name.empty() && (name.back() == u'.' || name.back() == u' ')) name.remove_suffix(1);
    if (name.empty()) continue;  // "", "." and names of dots and spaces only
    for (char16_t c : name)
      if (IsForbidden(c)) return false;
    path.names.emplace_back(name);
  }
  return true;
}

// The working folder is always stored normalised: "X:\" followed by names.
ParsedPath ParseWorking(const std::u16string& working) {
  ParsedPath path;
  path.drive = working[0];
  // substr(3) skips "X:\"; the stored names passed once already, so the result is ignored.
  AppendNames(std::u16string_view(working).substr(3), path);
  return path;
}

bool Parse(std::u16string_view text, ParsedPath& out) {
  if (text.empty()) return false;
  if (text.size() >= 2 && IsSeparator(text[0]) && IsSeparator(text[1])) return false;  // UNC, device
  std::u16string working;
  {
    std::lock_guard<std::mutex> lock(g_workingLock);
    working = g_working;
  }
  ParsedPath path;
  if (text.size() >= 2 && text[1] == u':' && IsLetter(text[0])) {
    // Lowercase letters are upcased by the ASCII distance: 'd' - 0x20 is 'D'.
    char16_t drive = text[0] >= u'a' ? static_cast<char16_t>(text[0] - 0x20) : text[0];
    text.remove_prefix(2);
    bool onWorkingDrive = drive == working[0];
    // "D:\foo" is rooted on D. "D:foo" counts as relative only when D is the working drive,
    // because only one working folder is kept; on any other drive it starts at that drive's root.
    if ((!text.empty() && IsSeparator(text[0])) || !onWorkingDrive) {
      path.drive = drive;
    } else {
      path = ParseWorking(working);
    }
  } else if (IsSeparator(text[0])) {
    path.drive = working[0];
  } else {
    path = ParseWorking(working);
  }
  // `out` is assigned only on success and is left unchanged on any failure.
  if (!AppendNames(text, path)) return false;
  out = std::move(path);
  return true;
}

std::u16string Format(const ParsedPath& path) {
  // With no names this gives the bare drive root, "C:\".
  std::u16string text{path.drive, u':', u'\\'};
  for (size_t i = 0; i < path.names.size(); ++i) {
    if (i > 0) text += u'\\';
    text += path.names[i];
  }
  return text;
}

// The host name of `name` inside `folder`; clears `exists` when there is none, so deeper names keep the
// caller's case without looking.
std::string ResolveName(const std::string& folder, const std::u16string& name, bool& exists) {
  std::string given = Utf16ToUtf8(name);
  if (!exists) return given;
  struct stat info;
  // An exact match is tried first; lstat also counts a link whose target is missing.
  if (lstat((folder + "/" + given).c_str(), &info) == 0) return given;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    exists = false;
    return given;
  }
  std::string best;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    std::string candidate = entry->d_name;
    if (candidate == "." || candidate == "..") continue;
    if (!EqualsIgnoreCase(Utf8ToUtf16(candidate), name)) continue;
    // Several host entries can differ only in case; the bytewise smallest is chosen, so the same
    // entry is picked on every call.
    if (!found || candidate < best) best = candidate;
    found = true;
  }
  closedir(dir);
  // Once a name is not found, `exists` stays false, so the deeper names are appended in the
  // caller's case without opening folders.
  if (!found) {
    exists = false;
    return given;
  }
  return best;
}

}  // namespace

bool NormalizeWindowsPath(std::u16string_view path, std::u16string& out) {
  ParsedPath parsed;
  if (!Parse(path, parsed)) return false;
  out = Format(parsed);
  return true;
}

bool MapWindowsPath(std::u16string_view path, MappedPath& out) {
  ParsedPath parsed;
  if (!Parse(path, parsed)) return false;
  std::string host = DriveFolder(parsed.drive);
  bool exists = true;
  for (const std::u16string& name : parsed.names) {
    std::string resolved = ResolveName(host, name, exists);
    host += '/';
    host += resolved;
  }
  out.windows = Format(parsed);
  out.host = std::move(host);
  return true;
}

bool MapWindowsPath(std::string_view utf8Path, MappedPath& out) {
  return MapWindowsPath(Utf8ToUtf16(utf8Path), out);
}

bool HostToWindowsPath(std::string_view hostPath, std::u16string& out) {
  // Normalising first removes "." and ".." before the prefix test. The test then needs at least
  // the drive letter after the prefix.
  std::string normal = std::filesystem::path(hostPath).lexically_normal().string();
  const std::string prefix = MachineRoot() + "/drives/";
  if (normal.compare(0, prefix.size(), prefix) != 0 || normal.size() < prefix.size() + 1) return false;
  char letter = normal[prefix.size()];
  if (letter < 'a' || letter > 'z') return false;
  std::string_view rest = std::string_view(normal).substr(prefix.size() + 1);
  // The letter must end the string or be followed by '/', so ".../drives/cd" is refused.
  if (!rest.empty() && rest[0] != '/') return false;
  std::u16string text{static_cast<char16_t>(letter - 0x20), u':', u'\\'};
  std::u16string names = Utf8ToUtf16(rest.empty() ? rest : rest.substr(1));
  while (!names.empty() && names.back() == u'/') names.pop_back();
  for (char16_t& c : names)
    if (c == u'/') c = u'\\';
  out = text + names;
  return true;
}

std::u16string WorkingFolder() {
  std::lock_guard<std::mutex> lock(g_workingLock);
  return g_working;
}

bool SetWorkingFolder(std::u16string_view path) {
  MappedPath mapped;
  if (!MapWindowsPath(path, mapped)) return false;
  struct stat info;
  // The mapped path must exist as a directory (stat follows links). The stored form is the
  // normalised Windows one, which ParseWorking relies on.
  if (stat(mapped.host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  std::lock_guard<std::mutex> lock(g_workingLock);
  g_working = mapped.windows;
  return true;
}

}  // namespace sim
