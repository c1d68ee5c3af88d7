// Both directions of the UTF codec: results, cursor positions and the produced units, in both modes.
#include "Utilities/ConvertUTF.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using VL::UtfMode;
using VL::UtfResult;

// One UTF-16 to UTF-8 case. When a row fails, stop names the unit the source cursor must rest on.
struct To8Row {
  const char* name;
  std::u16string source;
  UtfMode mode;
  UtfResult result;
  std::string bytes;  // produced
  size_t stop;        // source units consumed
};

// The rows sit on the edges of each encoded length: U+07FF is the last two-byte value, U+0800 the
// first three-byte one, and D83D DE00 pairs to U+1F600.
const To8Row kTo8Rows[] = {
    {"ascii", u"Az", UtfMode::Strict, UtfResult::Ok, "Az", 2},
    {"e acute", u"\u00E9", UtfMode::Strict, UtfResult::Ok, "\xC3\xA9", 1},
    {"last two-byte", u"\u07FF", UtfMode::Strict, UtfResult::Ok, "\xDF\xBF", 1},
    {"first three-byte", u"\u0800", UtfMode::Strict, UtfResult::Ok, "\xE0\xA0\x80", 1},
    {"pair", u"\xD83D\xDE00", UtfMode::Strict, UtfResult::Ok, "\xF0\x9F\x98\x80", 2},
    {"highest pair", u"\xDBFF\xDFFF", UtfMode::Strict, UtfResult::Ok, "\xF4\x8F\xBF\xBF", 2},
    // A lone low surrogate: encoded alone when lenient, illegal with the cursor on it when strict.
    {"lone low, lenient", u"a\xDC00", UtfMode::Lenient, UtfResult::Ok, "a\xED\xB0\x80", 2},
    {"lone low, strict", u"a\xDC00", UtfMode::Strict, UtfResult::SourceIllegal, "a", 1},
    {"high then letter, lenient", u"\xD800x", UtfMode::Lenient, UtfResult::Ok, "\xED\xA0\x80x", 2},
    {"high then letter, strict", u"\xD800x", UtfMode::Strict, UtfResult::SourceIllegal, "", 0},
    // A high surrogate as the last unit may be completed by more input: exhausted in both modes.
    {"high at end, lenient", u"b\xD800", UtfMode::Lenient, UtfResult::SourceExhausted, "b", 1},
    {"high at end, strict", u"b\xD800", UtfMode::Strict, UtfResult::SourceExhausted, "b", 1},
};

TEST(ConvertUTF16toUTF8, Table) {
  for (const To8Row& row : kTo8Rows) {
    SCOPED_TRACE(row.name);
    // Sixteen bytes hold every row's output, so no row here can end in TargetExhausted.
    char out[16] = {};
    const WCHAR* src = row.source.data();
    char* dst = out;
    // The call advances src and dst in place; afterwards they mark how far reading and writing
    // got.
    EXPECT_EQ(VL::ConvertUTF16toUTF8(src, src + row.source.size(), dst, out + sizeof out, row.mode), row.result);
    EXPECT_EQ(std::string(out, dst), row.bytes);
    EXPECT_EQ(static_cast<size_t>(src - row.source.data()), row.stop);
  }
}

TEST(ConvertUTF16toUTF8, TargetExhaustedStopsBeforeTheCharacter) {
  std::u16string source = u"a\xD83D\xDE00";
  char out[4];
  const WCHAR* src = source.data();
  char* dst = out;
  // "a" fits, the four-byte character does not fit in the remaining three bytes.
  EXPECT_EQ(VL::ConvertUTF16toUTF8(src, src + source.size(), dst, out + 4, UtfMode::Strict),
            UtfResult::TargetExhausted);
  // Nothing of the pair is written, and the source cursor rests on its high surrogate at index 1.
  EXPECT_EQ(dst - out, 1);
  EXPECT_EQ(src - source.data(), 1);
}

// The same case in the other direction; stop counts source bytes.
struct To16Row {
  const char* name;
  std::string source;
  UtfMode mode;
  UtfResult result;
  std::u16string units;  // produced
  size_t stop;           // source bytes consumed
};

const To16Row kTo16Rows[] = {
    {"e acute", "\xC3\xA9", UtfMode::Strict, UtfResult::Ok, u"\u00E9", 2},
    {"pair", "\xF0\x9F\x98\x80", UtfMode::Strict, UtfResult::Ok, u"\xD83D\xDE00", 4},
    {"U+FFFF", "\xEF\xBF\xBF", UtfMode::Strict, UtfResult::Ok, u"\uFFFF", 3},
    // Overlong NUL: illegal in both modes.
    {"overlong nul, strict", "\xC0\x80", UtfMode::Strict, UtfResult::SourceIllegal, u"", 0},
    {"overlong nul, lenient", "x\xC0\x80", UtfMode::Lenient, UtfResult::SourceIllegal, u"x", 1},
    // A sequence cut short by the end of the source: exhausted, cursor on its lead byte.
    {"cut three-byte", "\xE2\x82", UtfMode::Lenient, UtfResult::SourceExhausted, u"", 0},
    {"cut after text", "ab\xF0\x9F\x98", UtfMode::Strict, UtfResult::SourceExhausted, u"ab", 2},
    // The second-byte limits after E0, ED, F0 and F4.
    {"E0 overlong", "\xE0\x9F\xBF", UtfMode::Lenient, UtfResult::SourceIllegal, u"", 0},
    {"ED surrogate", "\xED\xA0\x80", UtfMode::Lenient, UtfResult::SourceIllegal, u"", 0},
    {"ED last legal", "\xED\x9F\xBF", UtfMode::Strict, UtfResult::Ok, u"\uD7FF", 3},
    {"F0 overlong", "\xF0\x8F\xBF\xBF", UtfMode::Lenient, UtfResult::SourceIllegal, u"", 0},
    {"F4 above 10FFFF", "\xF4\x90\x80\x80", UtfMode::Lenient, UtfResult::SourceIllegal, u"", 0},
    {"F5 lead", "\xF5\x80\x80\x80", UtfMode::Lenient, UtfResult::SourceIllegal, u"", 0},
    {"bad continuation", "\xE2\x28\xA1", UtfMode::Lenient, UtfResult::SourceIllegal, u"", 0},
    {"lone continuation", "a\x80", UtfMode::Lenient, UtfResult::SourceIllegal, u"a", 1},
    // Retired five- and six-byte forms: measured whole, then refused.
    {"five-byte form", "\xF8\x88\x80\x80\x80", UtfMode::Lenient, UtfResult::SourceIllegal, u"", 0},
    {"six-byte form, short", "\xFC\x80", UtfMode::Lenient, UtfResult::SourceExhausted, u"", 0},
};

TEST(ConvertUTF8toUTF16, Table) {
  for (const To16Row& row : kTo16Rows) {
    SCOPED_TRACE(row.name);
    // Eight units give every row enough room, so only source errors can stop these conversions.
    WCHAR out[8] = {};
    const char* src = row.source.data();
    WCHAR* dst = out;
    EXPECT_EQ(VL::ConvertUTF8toUTF16(src, src + row.source.size(), dst, out + 8, row.mode), row.result);
    EXPECT_EQ(std::u16string(out, dst), row.units);
    EXPECT_EQ(static_cast<size_t>(src - row.source.data()), row.stop);
  }
}

TEST(ConvertUTF8toUTF16, PairNeedsTwoUnitsOfRoom) {
  std::string source = "a\xF0\x9F\x98\x80";
  WCHAR out[2];
  const char* src = source.data();
  WCHAR* dst = out;
  // After "a" only one unit of room is left, so the two units of U+1F600 cannot be written, and
  // the source cursor stays on the lead byte F0.
  EXPECT_EQ(VL::ConvertUTF8toUTF16(src, src + source.size(), dst, out + 2, UtfMode::Strict),
            UtfResult::TargetExhausted);
  EXPECT_EQ(dst - out, 1);
  EXPECT_EQ(src - source.data(), 1);
}

// Builds every scalar value from U+0001 to U+10FFFF as UTF-16, skipping D800..DFFF. It converts
// them to UTF-8 and back in strict mode and expects the same units.
TEST(ConvertUTF, EveryScalarValueRoundTrips) {
  std::u16string wide;
  for (char32_t c = 1; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c < 0x10000) {
      wide.push_back(static_cast<char16_t>(c));
    } else {
      // The upper ten bits of c - 0x10000 go into the high surrogate and the lower ten into the
      // low one. For U+1F600, 0xF600 gives D83D and DE00, as in the pair rows.
      wide.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      wide.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  // Three bytes per unit always suffice: a BMP value needs at most three bytes for its one unit,
  // and a supplementary value needs four bytes for its two units.
  std::vector<char> narrow(wide.size() * 3);
  const WCHAR* ws = wide.data();
  char* nd = narrow.data();
  ASSERT_EQ(VL::ConvertUTF16toUTF8(ws, ws + wide.size(), nd, narrow.data() + narrow.size(), UtfMode::Strict),
            UtfResult::Ok);
  std::u16string back(wide.size(), u'\0');
  const char* ns = narrow.data();
  // Decoding stops at nd, where the encoder stopped writing, so only the bytes it produced are
  // read.
  const char* nend = nd;
  WCHAR* wd = back.data();
  ASSERT_EQ(VL::ConvertUTF8toUTF16(ns, nend, wd, back.data() + back.size(), UtfMode::Strict), UtfResult::Ok);
  // The decoded units must fill back exactly, one for each unit of wide.
  EXPECT_EQ(wd, back.data() + back.size());
  EXPECT_TRUE(back == wide);
}

// The length argument alone decides these cases: 0 and 5 are refused whatever the bytes, while
// legal one- and two-byte forms pass.
TEST(IsLegalUTF8, LengthsOutsideOneToFourAreIllegal) {
  EXPECT_FALSE(VL::IsLegalUTF8("a", 0));
  EXPECT_FALSE(VL::IsLegalUTF8("\xF8\x88\x80\x80\x80", 5));
  EXPECT_TRUE(VL::IsLegalUTF8("\x7F", 1));
  EXPECT_TRUE(VL::IsLegalUTF8("\xC2\x80", 2));
}

}  // namespace
