#include <gtest/gtest.h>
#include <wincrt.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Formats into a roomy buffer and checks that the counting form agrees with what was written.
std::string Narrow(const char* format, ...) {
  // 4096 characters is enough for every table row. Longer output is tested separately with the
  // counting forms.
  char buffer[4096];
  va_list args;
  va_start(args, format);
  // A va_list read by _vscprintf can't be read again, so a copy feeds the count and the original
  // feeds the write.
  va_list again;
  va_copy(again, args);
  int counted = _vscprintf(format, again);
  va_end(again);
  int written = _vsnprintf_s(buffer, sizeof buffer, _TRUNCATE, format, args);
  va_end(args);
  EXPECT_EQ(counted, written) << format;
  // A negative result is an error, and the length check below only makes sense on success.
  if (written < 0) return "<error>";
  // The return must equal the characters before the terminator.
  EXPECT_EQ(static_cast<size_t>(written), std::strlen(buffer)) << format;
  return buffer;
}

// Works the same way as Narrow for wide formats.
std::u16string Wide(const WCHAR* format, ...) {
  WCHAR buffer[4096];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int counted = _vscwprintf(format, again);
  va_end(again);
  int written = _vsnwprintf_s(buffer, _countof(buffer), _TRUNCATE, format, args);
  va_end(args);
  EXPECT_EQ(counted, written);
  if (written < 0) return u"<error>";
  EXPECT_EQ(static_cast<size_t>(written), wcslen(buffer));
  return buffer;
}

struct NarrowRow {
  const char* call;
  const char* expected;
  std::string actual;
};
// #__VA_ARGS__ turns the call into text, for example "\"%d\", -1", which the loops print when a
// row fails.
#define NARROW(expected, ...) \
  NarrowRow { #__VA_ARGS__, expected, Narrow(__VA_ARGS__) }

struct WideRow {
  const char* call;
  const char16_t* expected;
  std::u16string actual;
};
#define WIDE(expected, ...) \
  WideRow { #__VA_ARGS__, expected, Wide(__VA_ARGS__) }

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(WinCrtPrintf, Integers) {
  // Size prefixes keep only the low bits. "%hd" of 70000 prints 4464, and "%hhu" of 257 prints 1.
  // "%p" prints 16 hex digits, a 64-bit pointer.
  const NarrowRow rows[] = {
      NARROW("-1", "%d", -1),
      NARROW("-2147483648", "%i", INT_MIN),
      NARROW("4294967295", "%u", -1),
      NARROW("ff FF 17", "%x %X %o", 255, 255, 15),
      // size prefixes; the platform's long is 32-bit
      NARROW("4464", "%hd", 70000),  // 70000 - 65536
      NARROW("1", "%hhu", 257),
      NARROW("ffffffff", "%lx", LONG(-1)),
      NARROW("4000000000", "%lu", ULONG(4000000000u)),
      NARROW("-5", "%I32d", -5),
      NARROW("-9223372036854775808", "%lld", LLONG_MIN),
      NARROW("9000000000", "%I64d", 9000000000LL),
      NARROW("FFFFFFFFFFFFFFFF", "%I64X", -1LL),  // two's complement over 64 bits
      NARROW("FFFFFFFFFFFFFFF0", "%I64X", -16LL),
      NARROW("FFFFFFF0", "%X", -16),  // the same value without a size prints 32 bits
      NARROW("18446744073709551615", "%Iu", SIZE_MAX),
      NARROW("1099511627776", "%zu", size_t{1} << 40),
      // flags, widths and precisions
      NARROW("   42|42   |", "%5d|%-5d|", 42, 42),
      NARROW("-0042", "%05d", -42),
      NARROW("+5  5 +5", "%+d % d %+ d", 5, 5, 5),
      NARROW("007", "%.3d", 7),
      NARROW("     007", "%08.3d", 7),           // a precision turns the 0 flag off
      NARROW("||     |", "|%.0d|%5.0d|", 0, 0),  // precision 0 prints no digit for zero
      NARROW("0x0000ff 0XFF 0 010 0", "%#08x %#X %#x %#o %#o", 255, 255, 0, 8, 0),
      NARROW("   7|7   |007|7", "%*d|%*d|%.*d|%.*d", 4, 7, -4, 7, 3, 7, -1, 7),  // negative * width: left
      NARROW("0000000000001234", "%p", reinterpret_cast<void*>(0x1234)),
      NARROW("100%", "100%%"),
  };
  for (const NarrowRow& row : rows) EXPECT_EQ(row.actual, row.expected) << row.call;
}

TEST(WinCrtPrintf, Text) {
  const char16_t wideText[] = u"w\u00e9";
  // In narrow formats %S and %ls take wide text and emit UTF-8, and %C turns U+03A9 into the two
  // bytes CE A9.
  const NarrowRow narrow[] = {
      NARROW("abc|  abc|abc  |ab|ab", "%s|%5s|%-5s|%.2s|%.*s", "abc", "abc", "abc", "abc", 2, "abc"),
      NARROW("(null)", "%s", static_cast<const char*>(nullptr)),
      NARROW("w\xc3\xa9|w\xc3\xa9|n", "%S|%ls|%hs", wideText, wideText, "n"),  // wide text becomes UTF-8
      NARROW("  A|A  |\xce\xa9|x", "%3c|%-3c|%C|%hc", 'A', 'A', u'\u03a9', 'x'),
      NARROW("\xf0\x9f\x98\x80", "%S", u"\U0001F600"),  // a surrogate pair is one character
      NARROW("\xef\xbf\xbd!", "%S", u"\xd800!"),        // an unpaired surrogate is replaced
  };
  for (const NarrowRow& row : narrow) EXPECT_EQ(row.actual, row.expected) << row.call;

  // In wide formats %s takes wide text and %S takes narrow text decoded as UTF-8, so "\xc3\xa9"
  // becomes U+00E9. 2.26 with %5.1f gives "  2.3".
  const WideRow wide[] = {
      WIDE(u"wide|  wide|wi", u"%s|%6s|%.2s", u"wide", u"wide", u"wide"),  // %s is wide here
      WIDE(u"narrow|\u00e9|n|w", u"%S|%S|%hs|%ls", "narrow", "\xc3\xa9", "n", u"w"),
      WIDE(u"\ufffd", u"%S", "\xff"),   // malformed UTF-8
      WIDE(u"abc", u"%.3S", "abcdef"),  // the precision bounds what is read of the argument
      WIDE(u"(null)", u"%s", static_cast<const WCHAR*>(nullptr)),
      WIDE(u"\u03a9|x|y", u"%c|%C|%hc", u'\u03a9', 'x', 'y'),
      WIDE(u"FFFFFFFFFFFFFFFF|-12|  2.3", u"%I64X|%I32d|%5.1f", -1LL, -12, 2.26),
  };
  for (const WideRow& row : wide) EXPECT_EQ(row.actual, row.expected) << row.call;
}

TEST(WinCrtPrintf, FloatingPoint) {
  // Notable rows: "%0.0f" rounds 2.4 to 2 and 3.5 to 4. A negated NaN prints "-nan(ind)". "%010f"
  // of infinity pads with spaces.
  const NarrowRow rows[] = {
      NARROW("1.500000 2.250000", "%f %lf", 1.5, 2.25),
      NARROW("3.14", "%.2f", 3.14159),
      NARROW("2 4", "%0.0f %0.0f", 2.4, 3.5),
      NARROW("  -1.500|-001.500|-1.5    |", "%8.3f|%08.3f|%-8.1f|", -1.5, -1.5, -1.5),
      NARROW("+1.0  1.0", "%+.1f % .1f", 1.0, 1.0),
      NARROW("1.234568e+04 1.234568E+04", "%e %E", 12345.678, 12345.678),
      NARROW("0.0001 1e-05 1E+20 1.00000", "%g %g %G %#g", 0.0001, 0.00001, 1e20, 1.0),
      NARROW("1.250000", "%Lf", 1.25L),
      NARROW("0x1.8000000000000p+0", "%a", 1.5),
      // infinities and NaNs are never zero-padded
      NARROW("inf -INF +inf        inf", "%f %F %+f %010f", kInf, -kInf, kInf, kInf),
      NARROW("  nan|-nan(ind)|NAN", "%5f|%f|%F", kNaN, -kNaN, kNaN),
  };
  for (const NarrowRow& row : rows) EXPECT_EQ(row.actual, row.expected) << row.call;
}

TEST(WinCrtPrintf, PrecisionBeyondADoublesDigits) {
  // 0.5 is exact in binary, so every requested digit is known: %f gives one 5 and 1499 zeros, and
  // %e gives "5." with 1500 zeros.
  std::string f = Narrow("%.1500f", 0.5);
  EXPECT_EQ(f, "0.5" + std::string(1499, '0'));
  std::string e = Narrow("%.1500e", 0.5);
  EXPECT_EQ(e, "5." + std::string(1500, '0') + "e-01");
  EXPECT_EQ(Narrow("%.1500g", 0.5), "0.5");  // %g drops the zeros again
}

// ---- bounded output ----

TEST(WinCrtPrintf, TruncationAnswers) {
  // size is the buffer's capacity, and count is the most characters to write, or _TRUNCATE. Any
  // cut returns -1. With size 6 and count 6, the six letters plus a terminator need 7, so only
  // "abcde" fits.
  struct Row {
    const char* comment;
    size_t size;
    size_t count;
    int result;
    const char* text;
  } rows[] = {
      {"fits", 10, _TRUNCATE, 6, "abcdef"},
      {"exact fit", 7, _TRUNCATE, 6, "abcdef"},
      {"cut at the buffer", 5, _TRUNCATE, -1, "abcd"},
      {"cut at the count", 10, 3, -1, "abc"},
      {"count equals the text", 10, 6, 6, "abcdef"},
      {"count larger than what fits", 5, 10, -1, "abcd"},
      {"count as large as the buffer", 6, 6, -1, "abcde"},
      {"one-character buffer", 1, _TRUNCATE, -1, ""},
  };
  for (const Row& row : rows) {
    char narrow[16];
    // The buffer is filled with 'z' first, so a missing terminator or a stray write shows in the
    // comparison.
    std::memset(narrow, 'z', sizeof narrow);
    EXPECT_EQ(_snprintf_s(narrow, row.size, row.count, "%s", "abcdef"), row.result) << row.comment;
    EXPECT_STREQ(narrow, row.text) << row.comment;
    WCHAR wide[16];
    std::fill(std::begin(wide), std::end(wide), u'z');
    // %S in the wide form reads the same narrow text, so one row's expectations serve both forms.
    EXPECT_EQ(_snwprintf_s(wide, row.size, row.count, u"%S", "abcdef"), row.result) << row.comment;
    std::string text = row.text;
    // Widens the ASCII expectation one char per code unit to compare with the wide output.
    EXPECT_EQ(std::u16string(wide), std::u16string(text.begin(), text.end())) << row.comment;
  }
}

TEST(WinCrtPrintf, SizedFormsCutAndTerminate) {
  char narrow[4];
  // This form takes the size, 4, from the array itself. 123456 is cut to "123" plus a terminator,
  // with -1.
  EXPECT_EQ(sprintf_s(narrow, "%d", 123456), -1);
  EXPECT_STREQ(narrow, "123");
  EXPECT_EQ(sprintf_s(narrow, "%d", 123), 3);
  EXPECT_STREQ(narrow, "123");
  WCHAR wide[4];
  EXPECT_EQ(swprintf_s(wide, u"%s", u"abcdef"), -1);
  EXPECT_EQ(std::u16string(wide), u"abc");
  EXPECT_EQ(swprintf_s(wide, _countof(wide), u"%d", 42), 2);
  EXPECT_EQ(std::u16string(wide), u"42");
}

TEST(WinCrtPrintf, LongOutputIsCutAtTheBufferAndCountedWhole) {
  // A formatter that must fill a fixed stack array with a longer text: cut, terminated, -1.
  std::u16string long_text(20000, u'x');
  WCHAR buffer[16384];
  // The count equals the buffer size, so 16383 characters and the terminator fit, and the rest of
  // the 20000 is cut.
  EXPECT_EQ(_snwprintf_s(buffer, 16384, 16384, u"%s", long_text.c_str()), -1);
  EXPECT_EQ(wcslen(buffer), 16383u);
  EXPECT_EQ(_scwprintf(u"%s", long_text.c_str()), 20000);
  // A width of 30000 plus "|" gives 30001. The counting form has no buffer, so it reports lengths
  // past any fixed array.
  EXPECT_EQ(_scprintf("%-30000d|", 5), 30001);
}

TEST(WinCrtPrintf, InvalidCalls) {
  // The buffer starts as "zzzz", so an untouched first byte stays 'z'.
  char buffer[8] = "zzzz";
  errno = 0;
  EXPECT_EQ(_snprintf_s(buffer, 0, _TRUNCATE, "x"), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(buffer[0], 'z');  // a zero-size buffer is never written
  EXPECT_EQ(_snprintf_s(nullptr, 8, _TRUNCATE, "x"), -1);
  // A null buffer with size 0 and count 0 returns 0 instead of failing.
  EXPECT_EQ(_snprintf_s(nullptr, 0, 0, "x"), 0);  // the one all-empty call that is allowed
  EXPECT_EQ(_snprintf_s(buffer, sizeof buffer, _TRUNCATE, nullptr), -1);
  // A null format still empties the buffer, leaving its first byte 0.
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(_scprintf(nullptr), -1);
  // malformed directives: the buffer is emptied and nothing is counted
  for (const char* format : {"ab%y", "abc%", "%n", "%I6d", "%99999999999d"}) {
    int n = 0;
    std::strcpy(buffer, "zzzz");
    // &n goes to every format so "%n" has a target, and n staying 0 shows nothing was stored.
    // "%I6d" has an unknown size prefix, and "%99999999999d" asks for a width beyond int.
    EXPECT_EQ(sprintf_s(buffer, format, &n), -1) << format;
    EXPECT_STREQ(buffer, "") << format;
    EXPECT_EQ(n, 0) << format;
    EXPECT_EQ(_scprintf(format, &n), -1) << format;
  }
}

}  // namespace
