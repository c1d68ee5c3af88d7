/*
 * Provides bounded wide-string print, copy, concatenate and length functions that return a status
 * instead of writing past the buffer. Each Cb form divides its byte count into whole characters
 * and goes through the Cch form. Print measures the full output first and then writes a truncated
 * copy. Copy and concatenate end in CopyAt, which always writes the terminating NUL.
 */
#include <ntstrsafe.h>
#include <wincrt.h>

namespace {

// A zero count leaves no room even for the NUL.
bool UsableSize(PWSTR dest, size_t cch) { return dest != nullptr && cch > 0 && cch <= NTSTRSAFE_MAX_CCH; }

// A byte count names as many whole characters as it holds.
size_t CharsIn(size_t cb) { return cb / sizeof(WCHAR); }

// Copies src after dest[at] as far as it fits; dest[cch - 1] is the last place for the NUL.
NTSTATUS CopyAt(PWSTR dest, size_t cch, size_t at, PCWSTR src) {
  while (at < cch - 1 && *src != 0) dest[at++] = *src++;
  // This is reached both when src ends and when at hits cch - 1, so the result is terminated
  // either way. For example, cch 4 with src "abcde" leaves "abc" and a NUL, and *src is then 'd',
  // which gives STATUS_BUFFER_OVERFLOW.
  dest[at] = 0;
  return *src == 0 ? STATUS_SUCCESS : STATUS_BUFFER_OVERFLOW;
}

}  // namespace

NTSTATUS RtlStringCchVPrintfW(PWSTR dest, size_t cchDest, PCWSTR format, va_list args) {
  if (!UsableSize(dest, cchDest)) return STATUS_INVALID_PARAMETER;
  dest[0] = 0;
  if (format == nullptr) return STATUS_INVALID_PARAMETER;
  va_list measure;
  // The measuring call consumes its va_list, so it gets a copy and args stays whole for the real
  // print.
  va_copy(measure, args);
  int needed = _vscwprintf(format, measure);
  va_end(measure);
  if (needed < 0) return STATUS_INVALID_PARAMETER;
  _vsnwprintf_s(dest, cchDest, _TRUNCATE, format, args);
  // The needed count leaves out the NUL. Five characters fit when cchDest is 6, but with cchDest 5
  // they are cut to 4 and the call reports overflow.
  return static_cast<size_t>(needed) < cchDest ? STATUS_SUCCESS : STATUS_BUFFER_OVERFLOW;
}

NTSTATUS RtlStringCbVPrintfW(PWSTR dest, size_t cbDest, PCWSTR format, va_list args) {
  return RtlStringCchVPrintfW(dest, CharsIn(cbDest), format, args);
}

NTSTATUS RtlStringCchPrintfW(PWSTR dest, size_t cchDest, PCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  NTSTATUS status = RtlStringCchVPrintfW(dest, cchDest, format, args);
  va_end(args);
  return status;
}

NTSTATUS RtlStringCbPrintfW(PWSTR dest, size_t cbDest, PCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  NTSTATUS status = RtlStringCchVPrintfW(dest, CharsIn(cbDest), format, args);
  va_end(args);
  return status;
}

NTSTATUS RtlStringCchCopyW(PWSTR dest, size_t cchDest, PCWSTR src) {
  if (!UsableSize(dest, cchDest)) return STATUS_INVALID_PARAMETER;
  if (src == nullptr) {
    dest[0] = 0;
    return STATUS_INVALID_PARAMETER;
  }
  return CopyAt(dest, cchDest, 0, src);
}

NTSTATUS RtlStringCbCopyW(PWSTR dest, size_t cbDest, PCWSTR src) {
  return RtlStringCchCopyW(dest, CharsIn(cbDest), src);
}

NTSTATUS RtlStringCchCatW(PWSTR dest, size_t cchDest, PCWSTR src) {
  if (!UsableSize(dest, cchDest) || src == nullptr) return STATUS_INVALID_PARAMETER;
  size_t length = wcsnlen(dest, cchDest);
  if (length == cchDest) return STATUS_INVALID_PARAMETER;
  return CopyAt(dest, cchDest, length, src);
}

NTSTATUS RtlStringCbCatW(PWSTR dest, size_t cbDest, PCWSTR src) {
  return RtlStringCchCatW(dest, CharsIn(cbDest), src);
}

NTSTATUS RtlStringCchLengthW(PCWSTR psz, size_t cchMax, size_t* pcchLength) {
  size_t length = psz != nullptr && cchMax <= NTSTRSAFE_MAX_CCH ? wcsnlen(psz, cchMax) : cchMax;
  // Requiring length < cchMax means the NUL must lie within cchMax, so a string of exactly cchMax
  // characters fails and reports length 0.
  bool ok = psz != nullptr && cchMax <= NTSTRSAFE_MAX_CCH && length < cchMax;
  if (pcchLength != nullptr) *pcchLength = ok ? length : 0;
  return ok ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

NTSTATUS RtlStringCbLengthW(PCWSTR psz, size_t cbMax, size_t* pcbLength) {
  size_t length = 0;
  NTSTATUS status = RtlStringCchLengthW(psz, CharsIn(cbMax), &length);
  if (pcbLength != nullptr) *pcbLength = length * sizeof(WCHAR);
  return status;
}
