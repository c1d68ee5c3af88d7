// Windows paths onto the machine root. "C:\Program Files\x.dll", "c:/program files/X.DLL" and a path
// relative to the working folder all land on one host file under <root>/drives/c.
//
// Rules: '\' and '/' both separate; a drive letter of either case; "\x" is on the working folder's drive;
// "C:x" is relative to the working folder when it is on C:, else to C:'s root; "." and ".." are resolved
// and ".." never climbs above a drive's root; trailing dots and spaces of a name are dropped as Windows
// drops them. UNC and device paths ("\\server\share", "\\.\x", "\\?\x") and names holding < > : " | ? *
// or control characters are refused.
//
// Case: Windows names are case-insensitive, host names are not. Each component is looked up in its host
// folder: an exact match wins, else the case-insensitive match that sorts first by bytes; a component
// that does not exist keeps the case given, so files and folders are created with the caller's case.
#pragma once

#include <string>
#include <string_view>

namespace sim {

struct MappedPath {
  std::u16string windows;  // full, normalised Windows path in the caller's case ("C:\Dir\file.txt")
  std::string host;        // host path under the machine root, with the case found on disk
};

// False for a path that cannot name a file (see the rules above); `out` is then untouched.
bool MapWindowsPath(std::u16string_view path, MappedPath& out);
bool MapWindowsPath(std::string_view utf8Path, MappedPath& out);

// The lexical half of the mapping alone: the full normalised Windows path, without looking at the disk.
bool NormalizeWindowsPath(std::u16string_view path, std::u16string& out);

// The inverse for a host path inside a drive folder ("<root>/drives/c/a/b" -> "C:\a\b"); false outside.
bool HostToWindowsPath(std::string_view hostPath, std::u16string& out);

// The process's working folder for relative paths; "C:\" at start. Setting it requires an existing
// folder and stores its normalised form.
std::u16string WorkingFolder();
bool SetWorkingFolder(std::u16string_view path);

}  // namespace sim
