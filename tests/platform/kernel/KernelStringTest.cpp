/*
 * Checks the kernel string and version routines as a driver uses them: counted UNICODE_STRINGs,
 * GUID strings taken from pool, the safe-string printf, copy, cat and length calls, and NTDDI
 * version probes. Over and Text build and read UNICODE_STRINGs purely by byte counts, so the tests
 * see exactly what the routines wrote, with or without a NUL. Most cases are tables of rows run
 * through one loop. The version test changes the simulated machine's version and puts the saved
 * one back at the end.
 */
#include <ntddk.h>
#include <km/Verifier.h>
#include <ntstrsafe.h>
#include <sim/OsVersion.h>
#include <sim/Unicode.h>

#include <gtest/gtest.h>

#include <string>

namespace {

UNICODE_STRING Over(WCHAR* buffer, USHORT maximumBytes, const char16_t* text = u"") {
  UNICODE_STRING s{0, maximumBytes, buffer};
  // Length counts bytes and advances by 2 per character copied, so "abc" gives Length 6; no NUL is
  // written after the text.
  for (; text[s.Length / 2] != 0; s.Length += 2) buffer[s.Length / 2] = text[s.Length / 2];
  return s;
}

// Reads Length / 2 characters, so a missing NUL or spare room up to MaximumLength never shows in
// the result.
std::u16string Text(const UNICODE_STRING& s) { return std::u16string(s.Buffer, s.Length / 2); }

TEST(UnicodeString, InitCopyAndAppend) {
  UNICODE_STRING s;
  RtlInitUnicodeString(&s, u"Drivers");
  // "Drivers" is 7 characters: 14 bytes, plus 2 for the NUL gives MaximumLength 16.
  EXPECT_EQ(s.Length, 14);
  EXPECT_EQ(s.MaximumLength, 16);
  RtlInitUnicodeString(&s, nullptr);
  EXPECT_EQ(s.Length, 0);
  EXPECT_EQ(s.MaximumLength, 0);
  EXPECT_EQ(s.Buffer, nullptr);

  WCHAR buffer[8];
  UNICODE_STRING small = Over(buffer, sizeof buffer);
  UNICODE_STRING source;
  RtlInitUnicodeString(&source, u"0123456789");
  // The buffer holds 8 WCHARs, 16 bytes; the 20-byte source is cut to its first 16 bytes.
  RtlCopyUnicodeString(&small, &source);
  EXPECT_EQ(Text(small), u"01234567") << "cut at MaximumLength, no room for a NUL";
  RtlCopyUnicodeString(&small, nullptr);
  EXPECT_EQ(small.Length, 0);

  // After this Length is 6 of 16 bytes; "de" brings it to 10, which leaves the slot at index 5 for
  // a NUL.
  small = Over(buffer, sizeof buffer, u"abc");
  EXPECT_EQ(RtlAppendUnicodeToString(&small, u"de"), STATUS_SUCCESS);
  EXPECT_EQ(Text(small), u"abcde");
  EXPECT_EQ(buffer[5], 0) << "NUL-terminated while there is room";
  // Four more characters would need 18 bytes against a MaximumLength of 16.
  EXPECT_EQ(RtlAppendUnicodeToString(&small, u"xyzw"), STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(Text(small), u"abcde") << "a failed append changes nothing";
  UNICODE_STRING tail;
  RtlInitUnicodeString(&tail, u"fgh");
  // "fgh" brings Length to exactly 16, filling the buffer with no slot left for a NUL.
  EXPECT_EQ(RtlAppendUnicodeStringToString(&small, &tail), STATUS_SUCCESS);
  EXPECT_EQ(Text(small), u"abcdefgh");
}

TEST(UnicodeString, CompareAndEqual) {
  struct Row {
    const char16_t* a;
    const char16_t* b;
    bool caseInsensitive;
    int sign;
  };
  const Row rows[] = {
      {u"Registry", u"Registry", false, 0},  {u"Registry", u"REGISTRY", true, 0},
      {u"Registry", u"REGISTRY", false, 1},  // 'e' > 'E'
      {u"abc", u"abd", false, -1},           {u"ab", u"abc", false, -1},  // a prefix sorts first
      {u"\u00e9t\u00e9", u"\u00c9T\u00c9", true, 0},                   // Latin-1 folds
      {u"a_", u"ab", true, 1},  // compared upper case: '_' (0x5F) sorts after 'B' (0x42)
  };
  for (const Row& row : rows) {
    UNICODE_STRING a, b;
    RtlInitUnicodeString(&a, row.a);
    RtlInitUnicodeString(&b, row.b);
    LONG result = RtlCompareUnicodeString(&a, &b, row.caseInsensitive);
    // Folds any positive result to 1 and any negative to -1, since only the sign of the comparison
    // is specified.
    EXPECT_EQ((result > 0) - (result < 0), row.sign) << sim::Utf16ToUtf8(row.a) << " " << sim::Utf16ToUtf8(row.b);
    // Equality must agree with the comparison: equal exactly when the sign is 0, under the same
    // case rule.
    EXPECT_EQ(RtlEqualUnicodeString(&a, &b, row.caseInsensitive), row.sign == 0);
  }
}

// A fixed GUID whose braced text form the pool test expects.
DEFINE_GUID(kCategory, 0x4C1D93B0, 0x07A9, 0x4B52, 0x9F, 0x16, 0xD3, 0xA0, 0x85, 0x7E, 0x2C, 0x69);

TEST(UnicodeString, GuidStringsComeFromPool) {
  constexpr ULONG kStringTag = 0x72747355;  // "Ustr"
  // The count is taken before the call, so the check measures only the block this string adds.
  const SIZE_T blocks = kernel::PoolUsageOfTag(kStringTag).blocks;
  UNICODE_STRING s{};
  ASSERT_EQ(RtlStringFromGUID(kCategory, &s), STATUS_SUCCESS);
  EXPECT_EQ(kernel::PoolUsageOfTag(kStringTag).blocks, blocks + 1) << "counted in the driver's pool";
  EXPECT_EQ(Text(s), u"{4C1D93B0-07A9-4B52-9F16-D3A0857E2C69}");
  // The pool block holds the text plus one NUL character, 2 bytes.
  EXPECT_EQ(s.MaximumLength, s.Length + 2);
  EXPECT_EQ(s.Buffer[s.Length / 2], 0);
  RtlFreeUnicodeString(&s);
  EXPECT_EQ(kernel::PoolUsageOfTag(kStringTag).blocks, blocks);
  EXPECT_EQ(s.Buffer, nullptr);
  EXPECT_EQ(s.Length, 0);
}

TEST(StringSafe, PrintfAnswersOverflowWhenTheTextDoesNotFit) {
  // A 32-character field as the wave filters' names use: the first form overflows, the next one fits.
  WCHAR name[32];
  // The full text is 34 characters; 32 holds 31 of them and the NUL, so the cut falls after "Out
  // ".
  EXPECT_EQ(RtlStringCchPrintfW(name, 32, u"%s %s Stereo Out %d-%d", u"Vorlane", u"Ostrand Two", 1, 2),
            STATUS_BUFFER_OVERFLOW);
  EXPECT_EQ(std::u16string(name), u"Vorlane Ostrand Two Stereo Out ") << "cut, NUL-terminated";
  EXPECT_EQ(RtlStringCchPrintfW(name, 32, u"%s %s Out %d-%d", u"Vorlane", u"Ostrand Two", 1, 2), STATUS_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"Vorlane Ostrand Two Out 1-2");

  struct Row {
    size_t cch;
    NTSTATUS status;
    std::u16string text;
  };
  // "12345" needs 6 characters with its NUL.
  const Row rows[] = {{6, STATUS_SUCCESS, u"12345"}, {5, STATUS_BUFFER_OVERFLOW, u"1234"},
                      {1, STATUS_BUFFER_OVERFLOW, u""}};
  for (const Row& row : rows) {
    // Filled with '#' so the result shows where the NUL was written; with cch 1 only the NUL fits.
    WCHAR out[8] = {u'#', u'#', u'#', u'#', u'#', u'#', u'#', u'#'};
    EXPECT_EQ(RtlStringCchPrintfW(out, row.cch, u"%d", 12345), row.status) << row.cch;
    EXPECT_EQ(std::u16string(out), row.text) << row.cch;
    // A byte count of cch * 2 + 1, such as 13, holds the same 6 characters as cch 6.
    EXPECT_EQ(RtlStringCbPrintfW(out, row.cch * 2 + 1, u"%d", 12345), row.status) << "odd byte counts round down";
  }
  WCHAR out[4] = {u'#'};
  EXPECT_EQ(RtlStringCchPrintfW(out, 0, u"x"), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(out[0], u'#') << "a zero-sized destination is not touched";
  EXPECT_EQ(RtlStringCchPrintfW(nullptr, 4, u"x"), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(RtlStringCchPrintfW(out, 4, nullptr), STATUS_INVALID_PARAMETER);
  // The call with no format fails yet still leaves an empty, terminated string in the destination.
  EXPECT_EQ(out[0], 0);
}

TEST(StringSafe, CopyCatAndLengthCutAtTheEnd) {
  // The driver key path is built with truncating copies into a fixed buffer.
  WCHAR path[24];
  // The path is 18 characters; "Soft" makes 22, so of "ware\Wow" only "w" fits before the NUL at
  // 24.
  EXPECT_EQ(RtlStringCchCopyW(path, 24, u"\\Registry\\Machine\\"), STATUS_SUCCESS);
  EXPECT_EQ(RtlStringCchCatW(path, 24, u"Soft"), STATUS_SUCCESS);
  EXPECT_EQ(RtlStringCchCatW(path, 24, u"ware\\Wow"), STATUS_BUFFER_OVERFLOW);
  EXPECT_EQ(std::u16string(path), u"\\Registry\\Machine\\Softw") << "23 characters and the NUL";
  // 8 bytes are 4 WCHARs: 3 characters and the NUL.
  EXPECT_EQ(RtlStringCbCopyW(path, 8, u"abcdef"), STATUS_BUFFER_OVERFLOW);
  EXPECT_EQ(std::u16string(path), u"abc");
  WCHAR unterminated[3] = {u'a', u'b', u'c'};
  EXPECT_EQ(RtlStringCchCatW(unterminated, 3, u"d"), STATUS_INVALID_PARAMETER);

  // Starts at 99 so the checks show the length is written both on success and, as 0, on failure.
  size_t length = 99;
  EXPECT_EQ(RtlStringCchLengthW(u"abc", 4, &length), STATUS_SUCCESS);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(RtlStringCchLengthW(u"abc", 3, &length), STATUS_INVALID_PARAMETER) << "no NUL within the maximum";
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(RtlStringCbLengthW(u"abc", 8, &length), STATUS_SUCCESS);
  // The byte form reports 3 characters as 6 bytes.
  EXPECT_EQ(length, 6u);
}

TEST(Version, ProbesAnswerFromTheMachinesVersion) {
  // The driver probes newest first and keeps the first version available.
  const ULONG probes[] = {NTDDI_WIN8, NTDDI_WIN7, NTDDI_VISTASP1, NTDDI_VISTA, NTDDI_WS03, NTDDI_WINXP};
  auto firstAvailable = [&] {
    for (ULONG probe : probes)
      if (RtlIsNtDdiVersionAvailable(probe)) return probe;
    // The fallback when no probe is available, as on the oldest machine row.
    return ULONG{NTDDI_WIN2K};
  };
  // The machine version is shared state, so it is saved here and restored once the rows are done.
  const ULONG saved = sim::NtDdiVersion();
  struct Row {
    ULONG machine, expected;
  };
  const Row rows[] = {{NTDDI_WIN10, NTDDI_WIN8}, {NTDDI_WIN7, NTDDI_WIN7},   {0x06000200, NTDDI_VISTASP1},
                      {NTDDI_VISTA, NTDDI_VISTA}, {NTDDI_WINXP, NTDDI_WINXP}, {NTDDI_WIN2K, NTDDI_WIN2K}};
  for (const Row& row : rows) {
    sim::SetNtDdiVersion(row.machine);
    EXPECT_EQ(firstAvailable(), row.expected) << std::hex << row.machine;
  }
  sim::SetNtDdiVersion(saved);
}

}  // namespace
