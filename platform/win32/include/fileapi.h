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

// ---- opening, reading and writing ----
#define FILE_READ_DATA 0x0001
#define FILE_WRITE_DATA 0x0002
#define FILE_APPEND_DATA 0x0004

#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000
#define FILE_FLAG_RANDOM_ACCESS 0x10000000
#define FILE_FLAG_NO_BUFFERING 0x20000000
#define FILE_FLAG_OVERLAPPED 0x40000000
#define FILE_FLAG_WRITE_THROUGH 0x80000000

// A file by Windows path ("\\?\C:\..." is a file path too), or a device: every other "\\?\..." or
// "\\.\..." path goes to the layer that serves devices (<sim/UserIo.h>), which also decides on its flags;
// without one it is ERROR_FILE_NOT_FOUND. For files: FILE_ATTRIBUTE_READONLY makes a new file read-only,
// FILE_FLAG_DELETE_ON_CLOSE deletes it with its last handle, FILE_FLAG_OVERLAPPED is refused
// (ERROR_INVALID_PARAMETER) and the other flags are hints. CREATE_ALWAYS and OPEN_ALWAYS on an existing
// file succeed with the last error ERROR_ALREADY_EXISTS. Errors as in <io.h>'s _wsopen_s, in Win32 form
// (ERROR_FILE_EXISTS, ERROR_SHARING_VIOLATION...). The security attributes and the template are not used.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
// The same with a narrow (UTF-8) name.
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
// Synchronous: `overlapped` must be null and the count pointer given. Reading at the end gives 0 bytes.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD numberOfBytesToRead, LPDWORD numberOfBytesRead,
              LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD numberOfBytesToWrite, LPDWORD numberOfBytesWritten,
               LPOVERLAPPED overlapped);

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
