// Files and folders of kernel32 on the machine's drives (<sim/WindowsPath.h> maps the paths into the
// machine root). Failures set the thread's last error.
//
// Attributes: a folder is FILE_ATTRIBUTE_DIRECTORY, a file FILE_ATTRIBUTE_ARCHIVE; either is also
// FILE_ATTRIBUTE_READONLY when its owner may not write it. Share modes are kept between the opens of one
// process (CreateFileW here and _wsopen_s of <io.h> alike); other processes are not checked.
#pragma once

#include <windef.h>
#include <winerror.h>

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)

// Makes one folder; its parent must exist. ERROR_ALREADY_EXISTS when the name is taken (by a folder or a
// file), ERROR_PATH_NOT_FOUND when the parent is missing. The security attributes are not used.
BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES securityAttributes);
// INVALID_FILE_ATTRIBUTES with ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND when nothing is there.
DWORD GetFileAttributesW(LPCWSTR fileName);
// Files only: a folder or a read-only file gives ERROR_ACCESS_DENIED, a file open without delete
// sharing ERROR_SHARING_VIOLATION.
BOOL DeleteFileW(LPCWSTR fileName);

#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_WRITE_THROUGH 0x00000008
// Renames a file or folder. An existing target is replaced only with MOVEFILE_REPLACE_EXISTING, and never
// when it is a folder or read-only; the replacement is atomic. MOVEFILE_WRITE_THROUGH returns once the
// file's data are on disk. Other flags give ERROR_INVALID_PARAMETER.
BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags);

// The full, normalised form of a path (relative paths against the working folder; "." and ".." resolved):
// its length without the terminator, or the size needed with the terminator when the buffer is too small.
// `filePart`, when given, points at the last name in the buffer (null when the path ends in a folder's
// separator). 0 with ERROR_INVALID_NAME for a path that cannot name a file.
DWORD GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart);

// The machine has no short (8.3) names, so the long form of an existing path is the path as given:
// copied to the buffer, the result is its length without the terminator, or the size needed with the
// terminator when the buffer is too small. 0 with ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND when the
// path does not exist. `longPath` may be `shortPath`.
DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD bufferLength);

// ---- listing a folder ----
typedef struct _WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];  // always empty: the machine has no short names
} WIN32_FIND_DATAW, *PWIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;

// The last component of `fileName` is a pattern matched against the names of its folder, without regard
// to case:
//   *  any run of characters, dots included, or none;
//   ?  any one character; a run of ? before a dot or at the end of the pattern may also match fewer;
//   .  followed only by *s, or ending the pattern, also matches the end of a name that holds no dot, so
//      "*.*" matches every name, "*." the names without an extension and "a.*" also "a".
// Entries come in a fixed order: "." and ".." first (listed for every folder but a drive's root, when
// the pattern matches them), then by name, compared in upper case. The list is taken when the search
// starts. ERROR_PATH_NOT_FOUND when the folder does not exist, ERROR_FILE_NOT_FOUND when nothing
// matches, ERROR_NO_MORE_FILES when FindNextFileW has given every entry.
HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findFileData);
BOOL FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findFileData);
BOOL FindClose(HANDLE findFile);
