/*
 * Turns host stat results into the platform's attribute bits, FILETIMEs and not-found errors for
 * the file calls.
 */
#include "HostFile.h"

#include <fileapi.h>

namespace sim {

namespace {
// Seconds from 1601-01-01 to 1970-01-01.
constexpr ULONGLONG kEpochDifference = 11644473600ull;
}  // namespace

bool StatHost(const std::string& hostPath, struct stat& status) { return stat(hostPath.c_str(), &status) == 0; }

// Only the owner's write bit counts; group and other bits are ignored.
bool IsReadOnly(const struct stat& status) { return (status.st_mode & S_IWUSR) == 0; }

DWORD AttributesOf(const struct stat& status) {
  // Anything that is not a folder is reported with the archive attribute.
  DWORD attributes = S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (IsReadOnly(status)) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes;
}

FILETIME FileTimeOf(const struct timespec& time) {
  ULONGLONG ticks = 0;
  // Times before 1601 yield 0 instead of wrapping below zero.
  if (time.tv_sec >= -static_cast<time_t>(kEpochDifference))
    ticks = (static_cast<ULONGLONG>(time.tv_sec) + kEpochDifference) * 10'000'000ull +
            static_cast<ULONGLONG>(time.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

DWORD MissingFileError(const std::string& hostPath) {
  // The parent is the part before the last '/'. For "/x/y/z", "/x/y" is checked; a path with no
  // '/' counts as a missing path.
  size_t slash = hostPath.rfind('/');
  struct stat parent;
  if (slash != std::string::npos && StatHost(hostPath.substr(0, slash), parent) && S_ISDIR(parent.st_mode))
    return ERROR_FILE_NOT_FOUND;
  return ERROR_PATH_NOT_FOUND;
}

}  // namespace sim
