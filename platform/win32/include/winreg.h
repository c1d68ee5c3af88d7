// advapi32's registry on the machine's one store (<sim/RegistryStore.h>): what a program writes here the
// driver reads under \Registry\Machine, in this and every other process on the same machine root.
//
// Views: a key opened with KEY_WOW64_64KEY sees the 64-bit view, one opened with KEY_WOW64_32KEY the
// 32-bit view, where HKEY_LOCAL_MACHINE\Software is HKEY_LOCAL_MACHINE\Software\Wow6432Node. Without
// either, a 64-bit process sees the 64-bit view and a 32-bit process (the layer's switch,
// <sim/Win32Process.h>) the 32-bit view. Both flags at once give ERROR_INVALID_PARAMETER.
//
// Results are Win32 errors: ERROR_FILE_NOT_FOUND (no such key or value), ERROR_MORE_DATA (the buffer
// was too small; the size needed is given), ERROR_NO_MORE_ITEMS (index past the end), ERROR_ACCESS_DENIED
// (the handle lacks the access, or the key has sub-keys and cannot be deleted), ERROR_INVALID_HANDLE,
// ERROR_KEY_DELETED, ERROR_INVALID_PARAMETER. Keys have no class and no last-write time here: both read
// as empty.
#pragma once

#include <windef.h>
#include <winerror.h>

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))
#define HKEY_USERS ((HKEY)(ULONG_PTR)((LONG)0x80000003))

typedef ACCESS_MASK REGSAM;

// An empty or null sub-key opens the key itself again (a new handle that needs closing).
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result);
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result);
// Opens the key, making it and its missing parents first. Only non-volatile keys exist here: options
// other than REG_OPTION_NON_VOLATILE give ERROR_INVALID_PARAMETER. The class and the security
// attributes are not kept.
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM desired,
                        const SECURITY_ATTRIBUTES* securityAttributes, PHKEY result, LPDWORD disposition);
LSTATUS RegCloseKey(HKEY key);
// Deletes a sub-key that has no sub-keys of its own, in the view of the key handle.
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey);

// With `data` null the type and size are given. The narrow form takes a UTF-8 name and gives the text
// types (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) as UTF-8, sized in bytes of that text.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);

// Counts and longest lengths (names in characters without the terminator, data in bytes); every output
// may be null.
LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD reserved, LPDWORD subKeys,
                         LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values, LPDWORD maxValueNameLength,
                         LPDWORD maxValueLength, LPDWORD securityDescriptorSize, PFILETIME lastWriteTime);
// Sub-keys in case-insensitive name order. `nameLength` holds the buffer's size in characters and
// receives the name's length without the terminator; ERROR_MORE_DATA when the name does not fit.
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPWSTR keyClass,
                      LPDWORD classLength, PFILETIME lastWriteTime);
