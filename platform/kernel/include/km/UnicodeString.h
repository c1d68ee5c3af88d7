// Counted wide strings of the kernel (UNICODE_STRING) and the run-time routines on them. Lengths are in
// bytes and never count a NUL; a buffer may or may not hold one after the text.
#pragma once

#include <guiddef.h>
#include <ntstatus.h>
#include <winnt.h>

typedef struct _UNICODE_STRING {
  USHORT Length;
  USHORT MaximumLength;
  PWSTR Buffer;
} UNICODE_STRING, *PUNICODE_STRING;
typedef const UNICODE_STRING* PCUNICODE_STRING;

// A UNICODE_STRING over a string literal: RTL_CONSTANT_STRING(u"\\Registry\\Machine").
#define RTL_CONSTANT_STRING(s) \
  { sizeof(s) - sizeof((s)[0]), sizeof(s), const_cast<PWSTR>(s) }

// Points `destination` at `source` (no copy); a null source gives an empty string.
VOID RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source);
// Copies as much as fits in destination's MaximumLength, NUL-terminated when there is room.
VOID RtlCopyUnicodeString(PUNICODE_STRING destination, PCUNICODE_STRING source);
// STATUS_BUFFER_TOO_SMALL, changing nothing, when the whole source does not fit.
NTSTATUS RtlAppendUnicodeToString(PUNICODE_STRING destination, PCWSTR source);
NTSTATUS RtlAppendUnicodeStringToString(PUNICODE_STRING destination, PCUNICODE_STRING source);
// Negative, zero or positive like the characters' difference at the first mismatch, else the lengths'.
LONG RtlCompareUnicodeString(PCUNICODE_STRING a, PCUNICODE_STRING b, BOOLEAN caseInsensitive);
BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING a, PCUNICODE_STRING b, BOOLEAN caseInsensitive);
WCHAR RtlUpcaseUnicodeChar(WCHAR c);

// The registry form "{XXXXXXXX-...}" in a pool buffer that RtlFreeUnicodeString releases.
NTSTATUS RtlStringFromGUID(REFGUID guid, PUNICODE_STRING string);
// Releases a buffer the run-time allocated (RtlStringFromGUID, RtlQueryRegistryValues) and empties it.
VOID RtlFreeUnicodeString(PUNICODE_STRING string);
