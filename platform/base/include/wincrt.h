// The platform's C run-time for Windows text: wide (UTF-16, WCHAR = char16_t) string functions, the
// bounded `_s` copies, number parsing that saturates, and the printf family with the platform's format
// rules (%I64d, %s taking a wide string in the wide functions, ...). Kernel and user code both include it.
//
// The wide functions carry the C library's names as C++ overloads for char16_t beside the host's wchar_t
// ones, so a call with WCHAR arguments always lands here. Host wchar_t is never Windows text.
//
// The `_s` functions keep the platform's documented results, except that an invalid parameter returns
// its error code (and sets errno) instead of calling a handler. In the printf family, output that does
// not fit is cut at the buffer's end and -1 is returned; a buffer of non-zero size always ends in a NUL.
// Narrow text is UTF-8: %S / %ls in narrow output and %S / %hs in wide output convert between the two.
// Floating-point text always uses the C locale.
#pragma once

#include <errno.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <wctype.h>
#include <winnt.h>

typedef int errno_t;

#define _TRUNCATE ((size_t)-1)
#ifndef STRUNCATE
#define STRUNCATE 80
#endif
#define _countof(a) (sizeof(a) / sizeof((a)[0]))

// ---- wide strings ----
size_t wcslen(const WCHAR* s);
size_t wcsnlen(const WCHAR* s, size_t maxCount);
int wcscmp(const WCHAR* a, const WCHAR* b);
int wcsncmp(const WCHAR* a, const WCHAR* b, size_t count);
const WCHAR* wcschr(const WCHAR* s, WCHAR c);
WCHAR* wcschr(WCHAR* s, WCHAR c);
const WCHAR* wcsrchr(const WCHAR* s, WCHAR c);
WCHAR* wcsrchr(WCHAR* s, WCHAR c);
const WCHAR* wcsstr(const WCHAR* s, const WCHAR* sub);
WCHAR* wcsstr(WCHAR* s, const WCHAR* sub);
const WCHAR* wcspbrk(const WCHAR* s, const WCHAR* set);
WCHAR* wcspbrk(WCHAR* s, const WCHAR* set);
size_t wcsspn(const WCHAR* s, const WCHAR* set);
size_t wcscspn(const WCHAR* s, const WCHAR* set);

// Case map: ASCII, Latin-1, Latin Extended-A, basic Greek and basic Cyrillic. Characters without a
// counterpart come back unchanged (towupper of U+00DF sharp s is itself).
WCHAR towupper(WCHAR c);
WCHAR towlower(WCHAR c);
// Classification of one UTF-16 unit as the platform classifies wide characters: by Unicode, in a
// Unicode locale of its own (never the process's "C" locale, which knows only ASCII). A lone surrogate
// unit is none of these.
int iswprint(WCHAR c);
int iswspace(WCHAR c);
int iswblank(WCHAR c);
// Compare through towlower, so "_" sorts before letters as it does on the platform.
int _wcsicmp(const WCHAR* a, const WCHAR* b);
int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t count);

// Bounded copies. sizeInWords counts characters including the terminator.
errno_t wcscpy_s(WCHAR* dest, size_t sizeInWords, const WCHAR* src);
errno_t wcsncpy_s(WCHAR* dest, size_t sizeInWords, const WCHAR* src, size_t count);
errno_t wcscat_s(WCHAR* dest, size_t sizeInWords, const WCHAR* src);

// Decimal parsing: leading blanks, an optional sign, digits; stops at the first other character (no
// digits: 0). Out-of-range values saturate at the type's limits.
int _wtoi(const WCHAR* s);
LONG _wtol(const WCHAR* s);
LONGLONG _wtoi64(const WCHAR* s);
LONGLONG _atoi64(const char* s);
// The leading floating-point number in the C locale, 0 when there is none.
double _wtof(const WCHAR* s);

// ---- narrow strings (bytes; case folding is ASCII only) ----
errno_t strcpy_s(char* dest, size_t sizeInBytes, const char* src);
errno_t strncpy_s(char* dest, size_t sizeInBytes, const char* src, size_t count);
errno_t strcat_s(char* dest, size_t sizeInBytes, const char* src);
int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, size_t count);

// ---- printf family ----
// Narrow: %s/%c take char text, %S/%C wide; wide: the reverse. %hs/%hc are always narrow, %ls/%lc/%ws
// always wide. Sizes h, hh, l (32-bit, as the platform's long), ll, I32, I64, I/z/t/j (pointer size).
// The counting forms return the length without the terminator, -1 for a bad format.
int _vscprintf(const char* format, va_list args);
int _scprintf(const char* format, ...);
int _vscwprintf(const WCHAR* format, va_list args);
int _scwprintf(const WCHAR* format, ...);

// count: at most that many characters are written, or _TRUNCATE for as many as fit. Returns the
// characters written, or -1 when the text was cut (the buffer then holds the cut text) or on error.
int _vsnprintf_s(char* buffer, size_t sizeOfBuffer, size_t count, const char* format, va_list args);
int _snprintf_s(char* buffer, size_t sizeOfBuffer, size_t count, const char* format, ...);
int vsprintf_s(char* buffer, size_t sizeOfBuffer, const char* format, va_list args);
int sprintf_s(char* buffer, size_t sizeOfBuffer, const char* format, ...);
int _vsnwprintf_s(WCHAR* buffer, size_t sizeOfBuffer, size_t count, const WCHAR* format, va_list args);
int _snwprintf_s(WCHAR* buffer, size_t sizeOfBuffer, size_t count, const WCHAR* format, ...);
int vswprintf_s(WCHAR* buffer, size_t sizeOfBuffer, const WCHAR* format, va_list args);
int swprintf_s(WCHAR* buffer, size_t sizeOfBuffer, const WCHAR* format, ...);

// ---- array forms: the size comes from the destination array ----
template <size_t N>
inline errno_t wcscpy_s(WCHAR (&dest)[N], const WCHAR* src) {
  return wcscpy_s(dest, N, src);
}
template <size_t N>
inline errno_t wcsncpy_s(WCHAR (&dest)[N], const WCHAR* src, size_t count) {
  return wcsncpy_s(dest, N, src, count);
}
template <size_t N>
inline errno_t wcscat_s(WCHAR (&dest)[N], const WCHAR* src) {
  return wcscat_s(dest, N, src);
}
template <size_t N>
inline errno_t strcpy_s(char (&dest)[N], const char* src) {
  return strcpy_s(dest, N, src);
}
template <size_t N>
inline errno_t strncpy_s(char (&dest)[N], const char* src, size_t count) {
  return strncpy_s(dest, N, src, count);
}
template <size_t N>
inline errno_t strcat_s(char (&dest)[N], const char* src) {
  return strcat_s(dest, N, src);
}

template <size_t N>
inline int _vsnprintf_s(char (&buffer)[N], size_t count, const char* format, va_list args) {
  return _vsnprintf_s(buffer, N, count, format, args);
}
template <size_t N>
inline int _snprintf_s(char (&buffer)[N], size_t count, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = _vsnprintf_s(buffer, N, count, format, args);
  va_end(args);
  return result;
}
template <size_t N>
inline int vsprintf_s(char (&buffer)[N], const char* format, va_list args) {
  return vsprintf_s(buffer, N, format, args);
}
template <size_t N>
inline int sprintf_s(char (&buffer)[N], const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = vsprintf_s(buffer, N, format, args);
  va_end(args);
  return result;
}
template <size_t N>
inline int _vsnwprintf_s(WCHAR (&buffer)[N], size_t count, const WCHAR* format, va_list args) {
  return _vsnwprintf_s(buffer, N, count, format, args);
}
template <size_t N>
inline int _snwprintf_s(WCHAR (&buffer)[N], size_t count, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int result = _vsnwprintf_s(buffer, N, count, format, args);
  va_end(args);
  return result;
}
template <size_t N>
inline int vswprintf_s(WCHAR (&buffer)[N], const WCHAR* format, va_list args) {
  return vswprintf_s(buffer, N, format, args);
}
template <size_t N>
inline int swprintf_s(WCHAR (&buffer)[N], const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int result = vswprintf_s(buffer, N, format, args);
  va_end(args);
  return result;
}

// ---- aligned heap blocks ----
// `alignment` must be a power of two (else null with errno EINVAL); the block is freed with _aligned_free,
// which takes null too.
void* _aligned_malloc(size_t size, size_t alignment);
void _aligned_free(void* block);
