/*
 * Checks the conversions between UTF-8 and UTF-16. Each takes a source pointer and length plus an
 * output buffer and capacity, and returns the full output length. The helpers call each conversion
 * twice, first with no buffer to size the string, then to fill it. Table rows cover valid text,
 * malformed pieces replaced by U+FFFD, and a short buffer.
 */
#include <gtest/gtest.h>
#include <simutf.h>

#include <string>

namespace {

// The first call, with a null buffer and capacity 0, only counts. The second call must return that
// same count.
std::u16string ToUtf16(const std::string& s) {
  std::u16string out(sim::Utf8ToUtf16(s.data(), s.size(), nullptr, 0), u'\0');
  EXPECT_EQ(sim::Utf8ToUtf16(s.data(), s.size(), out.data(), out.size()), out.size());
  return out;
}

std::string ToUtf8(const std::u16string& s) {
  std::string out(sim::Utf16ToUtf8(s.data(), s.size(), nullptr, 0), '\0');
  EXPECT_EQ(sim::Utf16ToUtf8(s.data(), s.size(), out.data(), out.size()), out.size());
  return out;
}

TEST(Utf, Utf8ToUtf16) {
  struct Row {
    const char* comment;
    std::string in;
    std::u16string out;
  } rows[] = {
      {"ASCII", "abc", u"abc"},
      {"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", u"\u00e9\u20ac\U0001F600"},
      {"embedded NUL is text", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      // each malformed piece becomes one U+FFFD per maximal valid-looking prefix
      {"overlong two-byte NUL", "\xc0\x80", u"\ufffd\ufffd"},
      {"overlong three-byte", "\xe0\x80\x80", u"\ufffd\ufffd\ufffd"},
      {"encoded surrogate", "\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},
      {"truncated at the end", "a\xe2\x82", u"a\ufffd"},
      {"truncated before ASCII", "\xe2\x82z", u"\ufffdz"},
      {"stray continuation", "\x80z", u"\ufffdz"},
      {"highest code point", "\xf4\x8f\xbf\xbf", u"\U0010FFFF"},
  };
  // Streaming the row's comment names the failing case in the test output.
  for (const Row& row : rows) EXPECT_EQ(ToUtf16(row.in), row.out) << row.comment;
}

TEST(Utf, Utf16ToUtf8) {
  struct Row {
    const char* comment;
    std::u16string in;
    std::string out;
  } rows[] = {
      {"BMP", u"a\u00e9\u20ac", "a\xc3\xa9\xe2\x82\xac"},
      {"surrogate pair", u"\U0001F600", "\xf0\x9f\x98\x80"},
      {"lone high surrogate at the end", u"a\xd800", "a\xef\xbf\xbd"},
      {"high surrogate before a letter", u"\xd800z", "\xef\xbf\xbdz"},
      {"lone low surrogate", u"\xdc00", "\xef\xbf\xbd"},
  };
  for (const Row& row : rows) EXPECT_EQ(ToUtf8(row.in), row.out) << row.comment;
}

// With capacity 1, only 'a' is written and out[1] keeps its 'z', so no terminator is added. The
// return is still the full length of 3.
TEST(Utf, ShortBufferGetsThePrefixAndTheFullCount) {
  char16_t out[2] = {u'z', u'z'};
  EXPECT_EQ(sim::Utf8ToUtf16("abc", 3, out, 1), 3u);
  EXPECT_EQ(out[0], u'a');
  EXPECT_EQ(out[1], u'z');
}

}  // namespace
