/*
 * Provides counted wide-string helpers over UNICODE_STRING, whose Length and MaximumLength are
 * 16-bit byte counts. Copy and both appends go through Append, which refuses text that does not
 * fit and writes a NUL only when a character of room is left. RtlStringFromGUID allocates its
 * buffer from pool, and RtlFreeUnicodeString gives that buffer back.
 */
#include <km/Pool.h>
#include <km/UnicodeString.h>
#include <wincrt.h>

#include <cstring>

namespace {

constexpr ULONG kStringTag = 0x72747355;  // "Ustr"

USHORT Chars(PCUNICODE_STRING s) { return static_cast<USHORT>(s->Length / sizeof(WCHAR)); }

// Appends `bytes` of text when they fit, with a NUL when there is room for it too.
NTSTATUS Append(PUNICODE_STRING destination, const WCHAR* text, size_t bytes) {
  // All or nothing: on failure the destination is left unchanged.
  if (destination->Length + bytes > destination->MaximumLength) return STATUS_BUFFER_TOO_SMALL;
  std::memmove(reinterpret_cast<char*>(destination->Buffer) + destination->Length, text, bytes);
  destination->Length = static_cast<USHORT>(destination->Length + bytes);
  // A string filled to MaximumLength is left without a NUL, so its Buffer must be read by Length
  // rather than as a C string.
  if (destination->Length + sizeof(WCHAR) <= destination->MaximumLength) destination->Buffer[Chars(destination)] = 0;
  return STATUS_SUCCESS;
}

}  // namespace

VOID RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source) {
  // A counted length is 16 bits and leaves room for the NUL.
  size_t bytes = source != nullptr ? wcsnlen(source, 0x7FFE) * sizeof(WCHAR) : 0;
  destination->Length = static_cast<USHORT>(bytes);
  destination->MaximumLength = static_cast<USHORT>(source != nullptr ? bytes + sizeof(WCHAR) : 0);
  // The string borrows the source's storage instead of copying it, so the source must stay valid
  // for as long as the string is used.
  destination->Buffer = const_cast<PWSTR>(source);
}

VOID RtlCopyUnicodeString(PUNICODE_STRING destination, PCUNICODE_STRING source) {
  destination->Length = 0;
  if (source == nullptr) return;
  // Copies only what fits, and clearing the low bit keeps whole characters. With MaximumLength 9
  // and a 14-byte source, 8 bytes are copied and no NUL fits.
  size_t bytes = source->Length < destination->MaximumLength ? source->Length : destination->MaximumLength;
  Append(destination, source->Buffer, bytes & ~size_t{1});
}

NTSTATUS RtlAppendUnicodeToString(PUNICODE_STRING destination, PCWSTR source) {
  if (source == nullptr) return STATUS_SUCCESS;
  return Append(destination, source, wcslen(source) * sizeof(WCHAR));
}

NTSTATUS RtlAppendUnicodeStringToString(PUNICODE_STRING destination, PCUNICODE_STRING source) {
  return Append(destination, source->Buffer, source->Length);
}

WCHAR RtlUpcaseUnicodeChar(WCHAR c) { return towupper(c); }

LONG RtlCompareUnicodeString(PCUNICODE_STRING a, PCUNICODE_STRING b, BOOLEAN caseInsensitive) {
  USHORT n = Chars(a) < Chars(b) ? Chars(a) : Chars(b);
  for (USHORT i = 0; i < n; ++i) {
    WCHAR x = caseInsensitive ? towupper(a->Buffer[i]) : a->Buffer[i];
    WCHAR y = caseInsensitive ? towupper(b->Buffer[i]) : b->Buffer[i];
    // Returns the difference of the first unequal characters, upper-cased when asked. With no
    // difference, the shorter string sorts first.
    if (x != y) return static_cast<LONG>(x) - static_cast<LONG>(y);
  }
  return static_cast<LONG>(Chars(a)) - static_cast<LONG>(Chars(b));
}

BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING a, PCUNICODE_STRING b, BOOLEAN caseInsensitive) {
  return a->Length == b->Length && RtlCompareUnicodeString(a, b, caseInsensitive) == 0;
}

NTSTATUS RtlStringFromGUID(REFGUID guid, PUNICODE_STRING string) {
  std::u16string text = sim::FormatGuidW(guid);
  size_t bytes = (text.size() + 1) * sizeof(WCHAR);
  auto* buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, bytes, kStringTag));
  if (buffer == nullptr) return STATUS_NO_MEMORY;
  std::memcpy(buffer, text.c_str(), bytes);
  string->Buffer = buffer;
  // Length leaves out the NUL that MaximumLength counts.
  string->Length = static_cast<USHORT>(bytes - sizeof(WCHAR));
  string->MaximumLength = static_cast<USHORT>(bytes);
  return STATUS_SUCCESS;
}

VOID RtlFreeUnicodeString(PUNICODE_STRING string) {
  if (string->Buffer != nullptr) ExFreePool(string->Buffer);
  string->Buffer = nullptr;
  string->Length = string->MaximumLength = 0;
}
