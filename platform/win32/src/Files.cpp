// Files and folders of <fileapi.h>, except the folder listing (FileSearch.cpp).
#include <sim/WindowsPath.h>
#include <windows.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "HostFile.h"
#include "LastError.h"
#include "OpenFileTable.h"

namespace {

BOOL Result(DWORD error) { return error == ERROR_SUCCESS ? TRUE : sim::FailWith(error, FALSE); }

// Copies `text` with its terminator when it fits: the length without it; else the size needed with it.
DWORD CopyOut(const std::u16string& text, LPWSTR buffer, DWORD bufferLength) {
  // Worked example: for "C:\a" (4 characters), a length of 4 returns 5, the size needed, while a
  // length of 5 copies it and returns 4. A result below bufferLength therefore means success, and
  // a null buffer with length 0 only asks for the size.
  if (text.size() + 1 > bufferLength) return static_cast<DWORD>(text.size() + 1);
  text.copy(buffer, text.size());
  buffer[text.size()] = 0;
  return static_cast<DWORD>(text.size());
}

}  // namespace

BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES) {
  sim::MappedPath path;
  // A null name and an unmappable name both report ERROR_INVALID_NAME.
  if (pathName == nullptr || !sim::MapWindowsPath(pathName, path)) return sim::FailWith(ERROR_INVALID_NAME, FALSE);
  if (::mkdir(path.host.c_str(), 0777) == 0) return TRUE;
  // A missing parent, or a parent that is not a folder, is reported as a missing path rather than
  // through the generic errno mapping.
  if (errno == ENOENT || errno == ENOTDIR) return sim::FailWith(ERROR_PATH_NOT_FOUND, FALSE);
  return sim::FailWith(sim::Win32ErrorFromErrno(errno), FALSE);
}

DWORD GetFileAttributesW(LPCWSTR fileName) {
  sim::MappedPath path;
  if (fileName == nullptr || !sim::MapWindowsPath(fileName, path))
    return sim::FailWith(ERROR_INVALID_NAME, INVALID_FILE_ATTRIBUTES);
  struct stat status;
  // MissingFileError tells a missing file apart from a missing folder above it.
  if (!sim::StatHost(path.host, status)) return sim::FailWith(sim::MissingFileError(path.host), INVALID_FILE_ATTRIBUTES);
  return sim::AttributesOf(status);
}

BOOL DeleteFileW(LPCWSTR fileName) {
  if (fileName == nullptr) return sim::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  // Deleting goes through the open file table rather than the host directly.
  return Result(sim::OpenFileTable::Instance().Delete(fileName));
}

BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags) {
  // Only the replace and write-through flags are accepted; any other bit fails with
  // ERROR_INVALID_PARAMETER.
  if (existingFileName == nullptr || newFileName == nullptr ||
      (flags & ~(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) != 0)
    return sim::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  return Result(sim::OpenFileTable::Instance().Rename(existingFileName, newFileName,
                                                      (flags & MOVEFILE_REPLACE_EXISTING) != 0,
                                                      (flags & MOVEFILE_WRITE_THROUGH) != 0));
}

DWORD GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart) {
  std::u16string full;
  if (fileName == nullptr || !sim::NormalizeWindowsPath(fileName, full)) return sim::FailWith(ERROR_INVALID_NAME, 0u);
  std::u16string_view given(fileName);
  // The normalised form drops a final separator; the platform keeps it to say "a folder".
  if (!given.empty() && (given.back() == u'\\' || given.back() == u'/') && full.back() != u'\\') full += u'\\';
  DWORD result = CopyOut(full, buffer, bufferLength);
  // filePart is set only when the text was copied, since it points into buffer.
  if (filePart != nullptr && result < bufferLength) {
    size_t slash = full.rfind(u'\\');
    *filePart = slash + 1 < full.size() ? buffer + slash + 1 : nullptr;
  }
  return result;
}

DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD bufferLength) {
  sim::MappedPath path;
  if (shortPath == nullptr || !sim::MapWindowsPath(shortPath, path)) return sim::FailWith(ERROR_INVALID_NAME, 0u);
  struct stat status;
  // Only existence is checked; the given path is returned unchanged as the long form.
  if (!sim::StatHost(path.host, status)) return sim::FailWith(sim::MissingFileError(path.host), 0u);
  // Copied first: the output buffer may be the input.
  return CopyOut(std::u16string(shortPath), longPath, bufferLength);
}
