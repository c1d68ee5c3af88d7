// The kernel's bounded string functions for wide text. Every call with a usable destination leaves it
// NUL-terminated; text that does not fit is cut at the destination's end and the answer is
// STATUS_BUFFER_OVERFLOW, so a caller can try a shorter form. Formatting follows the platform's printf
// rules (<wincrt.h>: %s takes a wide string, %I64d, ...). Cch counts characters, Cb bytes.
#pragma once

#include <ntstatus.h>
#include <stdarg.h>
#include <stddef.h>
#include <winnt.h>

#define NTSTRSAFE_MAX_CCH 2147483647

NTSTATUS RtlStringCchPrintfW(PWSTR dest, size_t cchDest, PCWSTR format, ...);
NTSTATUS RtlStringCbPrintfW(PWSTR dest, size_t cbDest, PCWSTR format, ...);
NTSTATUS RtlStringCchVPrintfW(PWSTR dest, size_t cchDest, PCWSTR format, va_list args);
NTSTATUS RtlStringCbVPrintfW(PWSTR dest, size_t cbDest, PCWSTR format, va_list args);

NTSTATUS RtlStringCchCopyW(PWSTR dest, size_t cchDest, PCWSTR src);
NTSTATUS RtlStringCbCopyW(PWSTR dest, size_t cbDest, PCWSTR src);
// STATUS_INVALID_PARAMETER when dest holds no NUL within its size.
NTSTATUS RtlStringCchCatW(PWSTR dest, size_t cchDest, PCWSTR src);
NTSTATUS RtlStringCbCatW(PWSTR dest, size_t cbDest, PCWSTR src);

// Length without the NUL; STATUS_INVALID_PARAMETER (and 0) when there is no NUL within the maximum.
NTSTATUS RtlStringCchLengthW(PCWSTR psz, size_t cchMax, size_t* pcchLength);
NTSTATUS RtlStringCbLengthW(PCWSTR psz, size_t cbMax, size_t* pcbLength);
