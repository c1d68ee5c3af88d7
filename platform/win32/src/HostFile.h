// What the platform's file calls need to know of a host file: its attributes, its times, and which
// error its absence is.
#pragma once

#include <windef.h>

#include <sys/stat.h>

#include <string>

namespace sim {

// stat() through symbolic links (the fonts folder links the installed fonts).
bool StatHost(const std::string& hostPath, struct stat& status);
// Read-only as the platform sees it: the owner may not write (the host's root user may write anyway).
bool IsReadOnly(const struct stat& status);
DWORD AttributesOf(const struct stat& status);
// 100 ns units since 1601-01-01.
FILETIME FileTimeOf(const struct timespec& time);
// ERROR_FILE_NOT_FOUND when the folder of a missing file exists, else ERROR_PATH_NOT_FOUND.
DWORD MissingFileError(const std::string& hostPath);

}  // namespace sim
