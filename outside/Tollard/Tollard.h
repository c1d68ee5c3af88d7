// Tollard, the maker's ini-file library: settings files of named values, nested keys and arrays of texts.
// Programs load it at run time ("Tollard.dll") and call its exports by name.
//
// Conventions of every export: C linkage; texts are NUL-terminated UTF-8; a file is reached through an
// int handle (never 0); a key is a path of names separated by '\' or '/' ("Window\Left"), compared
// without regard to ASCII case; a name is not empty, has no blank at either end and holds none of
// = [ ] \ / nor control characters, and does not start with ; or #. The empty key is the file's top level
// (for GetKeyCount and GetKeyNameAt).
//
// Texts come back by the caller's buffer: the export writes the size needed with the terminator to
// *neededSize (when given) and, when the buffer is too small, writes nothing to it and answers
// TOLLARD_BUFFER_TOO_SMALL, so the caller calls again with a buffer of that size.
//
// Files: OpenIniFile reads the file when it exists (a missing file is an empty one). Changes are kept in
// memory and written by WriteIniFile, by CloseIniFile and at the latest when the library is unloaded or
// the process ends, each time as a whole new file that replaces the old one. Opening a file that is open
// already gives a second handle to the same contents. The version and product texts are written into the
// file's header; a file written under another version is read all the same.
//
// Order: the names of a key's sub-keys are listed in ASCII-case-insensitive order, the same before and
// after a restart.
#pragma once

#include <windef.h>

// Results.
#define TOLLARD_OK 0
#define TOLLARD_DEFAULT_USED 1        // the key does not exist: the default (or 0, or "") was given
#define TOLLARD_INVALID_ARGUMENT -1   // a null pointer, a bad key, a negative size, a count or size beyond a cap
#define TOLLARD_BUFFER_TOO_SMALL -2   // *neededSize holds the size to call again with
#define TOLLARD_INVALID_HANDLE -3
#define TOLLARD_FILE_ERROR -4         // the file cannot be read or written
#define TOLLARD_OUT_OF_RANGE -5       // an index past the end
#define TOLLARD_NOT_A_NUMBER -6       // GetIniValueInt of a value that is not a 32-bit decimal (default given)

// CloseIniFile's flags: 0 writes pending changes; TOLLARD_CLOSE_DISCARD drops them when this is the
// file's last handle.
#define TOLLARD_CLOSE_DISCARD 1

// Arrays hold at most this many items. Only the items that hold text take room, in memory and in the file.
#define TOLLARD_MAX_ARRAY_COUNT (1 << 16)
// A key has at most this many names.
#define TOLLARD_MAX_KEY_DEPTH 64
// A file is read only up to this size, and its contents never grow past what would be written in it: a
// change that could take them further is refused (TOLLARD_INVALID_ARGUMENT), a line that would when reading
// is skipped.
#define TOLLARD_MAX_FILE_BYTES (16u << 20)

#define TOLLARD_EXPORT extern "C" __declspec(dllexport)

TOLLARD_EXPORT int OpenIniFile(const char* path, const char* version, const char* product, int* handle);
TOLLARD_EXPORT int WriteIniFile(int handle);
TOLLARD_EXPORT int CloseIniFile(int handle, int flags);
// 1 when the key exists (with a value, an array or sub-keys), else 0 (also for a bad handle or key).
TOLLARD_EXPORT int DoesNodeExist(int handle, const char* key);
TOLLARD_EXPORT int GetIniValueInt(int handle, const char* key, int defaultValue, int* value);
TOLLARD_EXPORT int SetIniValueInt(int handle, const char* key, int value);
TOLLARD_EXPORT int GetIniValueStr(int handle, const char* key, const char* defaultValue, char* buffer, int bufferSize,
                                  int* neededSize);
TOLLARD_EXPORT int SetIniValueStr(int handle, const char* key, const char* value);
TOLLARD_EXPORT int GetKeyCount(int handle, const char* key, int* count);
TOLLARD_EXPORT int GetKeyNameAt(int handle, const char* key, int index, char* buffer, int bufferSize, int* neededSize);
TOLLARD_EXPORT int GetArrayCount(int handle, const char* key, int* count);
// Grows with empty items or cuts the array's end; makes the key when missing.
TOLLARD_EXPORT int SetArrayCount(int handle, const char* key, int count);
TOLLARD_EXPORT int GetArrayItemAt(int handle, const char* key, int index, char* buffer, int bufferSize,
                                  int* neededSize);
// An index equal to the count appends.
TOLLARD_EXPORT int SetArrayItemAt(int handle, const char* key, int index, const char* value);
// Later items move down by one.
TOLLARD_EXPORT int RemoveArrayItemAt(int handle, const char* key, int index);
