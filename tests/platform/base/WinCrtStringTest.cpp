#include <gtest/gtest.h>
#include <wincrt.h>

#include <climits>
#include <cmath>
#include <string>
#include <type_traits>
#include <utility>

namespace {

// Calls with WCHAR arguments must resolve to the char16_t overloads, never to the host's wchar_t ones.
static_assert(std::is_same_v<decltype(wcschr(std::declval<WCHAR*>(), u'a')), WCHAR*>);
static_assert(std::is_same_v<decltype(wcsstr(std::declval<const WCHAR*>(), u"a")), const WCHAR*>);
static_assert(std::is_same_v<decltype(towupper(std::declval<WCHAR>())), WCHAR>);

std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// ---- number parsing ----

TEST(WinCrtString, WtoiSaturatesAndStopsAtJunk) {
  struct Row {
    const char16_t* text;
    int expected;
  } rows[] = {
      {u"123", 123},
      {u"  -42xyz", -42},    // leading blanks, sign, trailing junk
      {u"\t\n\v\f\r 5", 5},  // every blank the C locale knows
      {u"+7", 7},
      {u"12 34", 12},
      {u"0x1A", 0},  // decimal only
      {u"", 0},
      {u"abc", 0},
      {u"- 5", 0},
      {u"--5", 0},
      {u"2147483647", INT_MAX},
      {u"2147483648", INT_MAX},  // one above INT_MAX
      {u"9000000000", INT_MAX},
      {u"-2147483648", INT_MIN},
      {u"-2147483649", INT_MIN},  // one below INT_MIN
      {u"-99999999999999999999999999", INT_MIN},
      {u"0000000000000000000000000042", 42},  // leading zeros never count as overflow
  };
  for (const Row& row : rows) {
    EXPECT_EQ(_wtoi(row.text), row.expected)
        << std::string(row.text, row.text + std::char_traits<char16_t>::length(row.text));
    EXPECT_EQ(_wtol(row.text), row.expected);  // the platform's long is 32-bit too
  }
}

TEST(WinCrtString, SixtyFourBitParsingSaturates) {
  struct Row {
    const char* text;
    LONGLONG expected;
  } rows[] = {
      {"9000000000", 9000000000LL},
      {" -17x", -17},
      {"9223372036854775807", LLONG_MAX},
      {"9223372036854775808", LLONG_MAX},
      {"-9223372036854775808", LLONG_MIN},
      {"-9223372036854775809", LLONG_MIN},
      {"nope", 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(_atoi64(row.text), row.expected) << row.text;
    EXPECT_EQ(_wtoi64(Widen(row.text).c_str()), row.expected) << row.text;
  }
}

TEST(WinCrtString, WtofReadsTheLeadingNumberInTheCLocale) {
  struct Row {
    const char16_t* text;
    double expected;
  } rows[] = {
      {u"1.5", 1.5},
      {u"  -2.5e3abc", -2500},
      {u".25", 0.25},
      {u"1,5", 1},  // the decimal point is always '.'
      {u"3.", 3},
      {u"abc", 0},
      {u"", 0},
      {u"1.5\u00e9", 1.5},  // stops at a character outside ASCII
  };
  for (const Row& row : rows) EXPECT_EQ(_wtof(row.text), row.expected) << &row - rows;
  EXPECT_TRUE(std::isinf(_wtof(u"1e400")));
  // A run longer than the parser's stack buffer.
  std::u16string big = u"1" + std::u16string(200, u'0');
  EXPECT_DOUBLE_EQ(_wtof(big.c_str()), 1e200);
}

// ---- case ----

TEST(WinCrtString, CaseMap) {
  struct Row {
    char16_t c;
    char16_t upper;
    char16_t lower;
  } rows[] = {
      {u'a', u'A', u'a'},       {u'Z', u'Z', u'z'},       {u'1', u'1', u'1'},
      {u'_', u'_', u'_'},       {0x00E0, 0x00C0, 0x00E0},  // a grave
      {0x00DE, 0x00DE, 0x00FE},                            // thorn
      {0x00D7, 0x00D7, 0x00D7},                            // multiplication sign sits between the capitals: no pair
      {0x00F7, 0x00F7, 0x00F7},                            // division sign
      {0x00DF, 0x00DF, 0x00DF},                            // sharp s has no single capital
      {0x00FF, 0x0178, 0x00FF},                            // y diaeresis pairs with a Latin Extended-A capital
      {0x0178, 0x0178, 0x00FF}, {0x0100, 0x0100, 0x0101},  // even capital, odd small
      {0x0101, 0x0100, 0x0101}, {0x013A, 0x0139, 0x013A},  // odd capital, even small
      {0x0149, 0x0149, 0x0149},                            // n preceded by apostrophe: no capital
      {0x0131, 0x0049, 0x0131},                            // dotless i upper-cases to I, which lower-cases to i
      {0x0130, 0x0130, 0x0069}, {0x00B5, 0x039C, 0x00B5},  // micro sign
      {0x03A3, 0x03A3, 0x03C3},                            // Sigma
      {0x03C2, 0x03A3, 0x03C2},                            // final sigma
      {0x03A2, 0x03A2, 0x03A2},                            // unassigned gap inside the Greek capitals
      {0x0386, 0x0386, 0x03AC}, {0x042F, 0x042F, 0x044F},  // Ya
      {0x0451, 0x0401, 0x0451},                            // yo
      {0x4E2D, 0x4E2D, 0x4E2D},                            // no case
  };
  for (const Row& row : rows) {
    EXPECT_EQ(towupper(row.c), row.upper) << std::hex << int(row.c);
    EXPECT_EQ(towlower(row.c), row.lower) << std::hex << int(row.c);
  }
}

TEST(WinCrtString, CaseInsensitiveCompare) {
  EXPECT_EQ(_wcsicmp(u"Hello", u"hELLO"), 0);
  EXPECT_EQ(_wcsicmp(u"\u00c4rger \u0416", u"\u00e4RGER \u0436"), 0);
  EXPECT_LT(_wcsicmp(u"_", u"A"), 0);  // compared as lower case: '_' is below 'a'
  EXPECT_LT(_wcsicmp(u"abc", u"ABD"), 0);
  EXPECT_LT(_wcsicmp(u"ab", u"ABC"), 0);
  EXPECT_GT(_wcsicmp(u"\u00e9", u"z"), 0);  // code units compare unsigned
  EXPECT_EQ(_wcsnicmp(u"HELLOx", u"helloY", 5), 0);
  EXPECT_NE(_wcsnicmp(u"HELLOx", u"helloY", 6), 0);
  EXPECT_EQ(_stricmp("MiXeD", "mixed"), 0);
  EXPECT_LT(_stricmp("_", "A"), 0);
  EXPECT_GT(_stricmp("\xe9", "z"), 0);
  EXPECT_EQ(_strnicmp("abcX", "ABCy", 3), 0);
}

// ---- search ----

TEST(WinCrtString, Search) {
  const WCHAR* s = u"a,b;c,d";
  EXPECT_EQ(wcslen(s), 7u);
  EXPECT_EQ(wcsnlen(s, 3), 3u);
  EXPECT_EQ(wcsnlen(s, 100), 7u);
  EXPECT_EQ(wcschr(s, u','), s + 1);
  EXPECT_EQ(wcschr(s, u'\0'), s + 7);  // the terminator is part of the string
  EXPECT_EQ(wcschr(s, u'x'), nullptr);
  EXPECT_EQ(wcsrchr(s, u','), s + 5);
  EXPECT_EQ(wcsrchr(s, u'x'), nullptr);
  EXPECT_EQ(wcsstr(u"aaab", u"aab") - u"aaab", 1);  // a false start one position earlier
  const WCHAR* hay = u"abc";
  EXPECT_EQ(wcsstr(hay, u""), hay);
  EXPECT_EQ(wcsstr(hay, u"abcd"), nullptr);
  EXPECT_EQ(wcspbrk(s, u";d"), s + 3);
  EXPECT_EQ(wcspbrk(s, u"xyz"), nullptr);
  EXPECT_EQ(wcsspn(u"aabxa", u"ab"), 3u);
  EXPECT_EQ(wcscspn(u"abc;d", u";,"), 3u);
  EXPECT_EQ(wcscspn(u"abc", u";"), 3u);
  EXPECT_LT(wcscmp(u"abc", u"abd"), 0);
  EXPECT_GT(wcscmp(u"\u00e9", u"z"), 0);
  EXPECT_EQ(wcscmp(u"abc", u"abc"), 0);
  EXPECT_EQ(wcsncmp(u"abcX", u"abcY", 3), 0);
}

// ---- bounded copies ----

// Each row runs on both widths; dest starts as "zzzzzzzzz" so untouched and cleared buffers differ.
struct CopyRow {
  const char* comment;
  size_t size;
  const char* src;  // null: a null source
  size_t count;
  errno_t result;
  const char* dest;
};

constexpr size_t kUnbounded = SIZE_MAX - 1;  // the row calls strcpy_s / wcscpy_s

errno_t CopyBy(const CopyRow& row, char* dest, const char* src) {
  return row.count == kUnbounded ? strcpy_s(dest, row.size, src) : strncpy_s(dest, row.size, src, row.count);
}
errno_t CopyBy(const CopyRow& row, WCHAR* dest, const WCHAR* src) {
  return row.count == kUnbounded ? wcscpy_s(dest, row.size, src) : wcsncpy_s(dest, row.size, src, row.count);
}

template <typename Char>
void RunCopyRow(const CopyRow& row) {
  Char dest[10];
  std::fill(std::begin(dest), std::end(dest), Char('z'));
  std::string narrow = row.src ? row.src : "";
  std::basic_string<Char> src(narrow.begin(), narrow.end());
  EXPECT_EQ(CopyBy(row, dest, row.src ? src.c_str() : nullptr), row.result) << row.comment;
  std::string expected = row.dest;
  EXPECT_EQ(std::basic_string<Char>(dest), std::basic_string<Char>(expected.begin(), expected.end())) << row.comment;
}

TEST(WinCrtString, BoundedCopies) {
  const CopyRow rows[] = {
      // the count-bounded forms
      {"fits", 5, "abc", _TRUNCATE, 0, "abc"},
      {"exact fit with _TRUNCATE", 5, "abcd", _TRUNCATE, 0, "abcd"},
      {"cut with _TRUNCATE", 4, "abcdef", _TRUNCATE, STRUNCATE, "abc"},
      {"count shorter than the source", 5, "abcdef", 3, 0, "abc"},
      {"count beyond the source", 5, "abc", 9, 0, "abc"},
      {"count fills the buffer exactly", 5, "abcd", 4, 0, "abcd"},
      {"count too large for the buffer", 5, "abcdef", 5, ERANGE, ""},
      {"zero count clears", 5, "abc", 0, 0, ""},
      {"null source", 5, nullptr, 3, EINVAL, ""},
      // the unbounded forms
      {"copy fits exactly", 4, "abc", kUnbounded, 0, "abc"},
      {"copy too small", 3, "abc", kUnbounded, ERANGE, ""},
      {"copy from null", 3, nullptr, kUnbounded, EINVAL, ""},
  };
  for (const CopyRow& row : rows) {
    RunCopyRow<char>(row);
    RunCopyRow<char16_t>(row);
  }
}

TEST(WinCrtString, BoundedCopyReadsNoFurtherThanTheCount) {
  const WCHAR unterminated[3] = {u'a', u'b', u'c'};
  WCHAR dest[8];
  EXPECT_EQ(wcsncpy_s(dest, unterminated, 3), 0);
  EXPECT_EQ(std::u16string(dest), u"abc");
  const char narrow[2] = {'x', 'y'};
  char small[4];
  EXPECT_EQ(strncpy_s(small, narrow, 2), 0);
  EXPECT_STREQ(small, "xy");
}

TEST(WinCrtString, InvalidDestinations) {
  WCHAR dest[4] = u"zz";
  EXPECT_EQ(wcsncpy_s(nullptr, 4, u"a", 1), EINVAL);
  EXPECT_EQ(wcsncpy_s(dest, 0, u"a", 1), EINVAL);
  EXPECT_EQ(dest[0], u'z');                         // a zero-size buffer is never written
  EXPECT_EQ(wcsncpy_s(nullptr, 0, nullptr, 0), 0);  // the one all-empty call that is allowed
  EXPECT_EQ(strcpy_s(nullptr, 4, "a"), EINVAL);
  EXPECT_EQ(errno, EINVAL);
}

TEST(WinCrtString, Append) {
  WCHAR wide[5] = u"ab";
  EXPECT_EQ(wcscat_s(wide, u"cd"), 0);
  EXPECT_EQ(std::u16string(wide), u"abcd");
  WCHAR full[5] = u"ab";
  EXPECT_EQ(wcscat_s(full, u"cde"), ERANGE);
  EXPECT_EQ(full[0], 0);
  WCHAR unterminated[3] = {u'a', u'b', u'c'};
  EXPECT_EQ(wcscat_s(unterminated, u"d"), EINVAL);
  EXPECT_EQ(unterminated[0], 0);
  char narrow[6] = "ab";
  EXPECT_EQ(strcat_s(narrow, "cde"), 0);
  EXPECT_STREQ(narrow, "abcde");
  EXPECT_EQ(strcat_s(narrow, "f"), ERANGE);
  EXPECT_STREQ(narrow, "");
}

}  // namespace
