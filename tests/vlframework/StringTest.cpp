// Wide (UTF-16) and narrow (UTF-8) strings: copy-on-write, locking, the text operations and conversions.
#include "Utilities/Storage/StringT.h"

#include <winerror.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "HeapCounter.h"
#include "Utilities/Storage/LBufferT.h"
#include "Utilities/Storage/StringArrayT.h"

namespace {

using VL::NarrowString;
using VL::WideString;

std::u16string Text(const WideString& s) { return std::u16string(s.GetText(), s.GetLength()); }
std::string Text(const NarrowString& s) { return std::string(s.GetText(), s.GetLength()); }
uint32_t BufferBytes(const WideString& s) { return s.GetBuffer()->GetSize(); }

TEST(StringT, CopiesShareUntilOneLocks) {
  WideString first(u"text");
  WideString second;
  {
    test::HeapCounter heap;
    second = first;
    WideString third(second);
    EXPECT_EQ(heap.Allocations(), 0);
    EXPECT_EQ(first.GetBuffer(), third.GetBuffer());
    EXPECT_TRUE(first == third);
  }
  EXPECT_EQ(first.GetBuffer()->GetRefCount(), 2);

  WCHAR* chars = second.Lock(3);
  ASSERT_NE(chars, nullptr);
  EXPECT_NE(first.GetBuffer(), second.GetBuffer());
  EXPECT_EQ(second.Lock(), nullptr);  // already locked
  chars[0] = u'o';
  chars[1] = u'k';
  chars[2] = 0;
  EXPECT_EQ(second.Unlock(), 0);
  EXPECT_EQ(second.Unlock(), 1);
  EXPECT_EQ(Text(first), u"text");
  EXPECT_EQ(Text(second), u"ok");
  EXPECT_EQ(BufferBytes(second), 6u);  // two characters and the NUL
  EXPECT_TRUE(second.GetBuffer()->IsShareable());
}

TEST(StringT, LockedStringsCopyTheirText) {
  WideString locked(u"abc");
  WCHAR* chars = locked.Lock(100);
  chars[1] = 0;  // the text is now "a" in a 200-byte buffer
  WideString copy(locked);
  WideString assigned;
  assigned = locked;
  for (const WideString* s : {&copy, &assigned}) {
    EXPECT_EQ(Text(*s), u"a");
    EXPECT_EQ(BufferBytes(*s), 4u);
    EXPECT_EQ(s->GetLength(), 1);
  }
  // Assigning into a locked string copies into its buffer, cut to its capacity.
  locked.Unlock();
  locked.Lock(3);
  locked = WideString(u"wxyz");
  EXPECT_EQ(Text(locked), u"wx");
  locked.Unlock();
  EXPECT_EQ(Text(locked), u"wx");
}

TEST(StringT, EmptyStringsShareOneBuffer) {
  WideString empty;
  test::HeapCounter heap;
  WideString fromNull(static_cast<const WCHAR*>(nullptr)), fromEmpty(u"");
  WideString text(u"abc");
  text.Assign(static_cast<const WCHAR*>(nullptr));
  EXPECT_EQ(heap.Allocations(), 2);  // only "abc": its buffer object and its characters
  for (const WideString* s : {&fromNull, &fromEmpty, &text}) {
    EXPECT_EQ(s->GetBuffer(), empty.GetBuffer());
    EXPECT_TRUE(s->IsEmpty());
  }
  EXPECT_EQ(BufferBytes(empty), 2u);
  EXPECT_EQ(NarrowString().GetBuffer()->GetSize(), 1u);

  // A count of 0 of a non-empty text gives an empty string with a buffer of its own.
  WideString zero;
  zero.Assign(u"abc", 0);
  EXPECT_NE(zero.GetBuffer(), empty.GetBuffer());
  EXPECT_EQ(BufferBytes(zero), 2u);

  WideString locked(u"abc");
  locked.Lock(10);
  locked.Assign(u"");
  EXPECT_EQ(locked.GetLength(), 0);
  EXPECT_EQ(locked.Unlock(), 0);
  EXPECT_EQ(locked.GetBuffer(), empty.GetBuffer());
}

TEST(StringT, Append) {
  WideString text(u"ab");
  const void* before = text.GetBuffer().Get();
  {
    test::HeapCounter heap;
    text += WideString();
    EXPECT_EQ(heap.Allocations(), 0);
  }
  EXPECT_EQ(text.GetBuffer().Get(), before);

  WideString shared = text;
  text += u"cd";
  text += u'e';
  EXPECT_EQ(Text(text), u"abcde");
  EXPECT_EQ(BufferBytes(text), 12u);
  EXPECT_EQ(Text(shared), u"ab");
  text += text;
  EXPECT_EQ(Text(text), u"abcdeabcde");
  EXPECT_EQ(Text(shared + u"!"), u"ab!");

  // A locked string grows in place and stays locked.
  WCHAR* chars = shared.Lock();
  (void)chars;
  shared += u"c";
  EXPECT_EQ(shared.Lock(), nullptr);
  shared.Unlock();
  EXPECT_EQ(Text(shared), u"abc");
  EXPECT_EQ(BufferBytes(shared), 8u);
}

TEST(StringT, Insert) {
  struct Row {
    int pos;
    const char16_t* text;
    int count;
    HRESULT result;
    const char16_t* after;
  } rows[] = {
      {0, u"xy", WideString::kMaxCount, S_OK, u"xyabc"},
      {1, u"xy", WideString::kMaxCount, S_OK, u"axybc"},
      {3, u"xy", WideString::kMaxCount, S_OK, u"abcxy"},
      {1, u"xyz", 2, S_OK, u"axybc"},  // only the first count characters
      {1, u"xy", -1, S_OK, u"axybc"},
      {4, u"xy", WideString::kMaxCount, E_INVALIDARG, u"abc"},
      {-1, u"xy", WideString::kMaxCount, E_INVALIDARG, u"abc"},
  };
  for (const Row& row : rows) {
    WideString text(u"abc");
    EXPECT_EQ(text.Insert(row.pos, row.text, row.count), row.result) << row.pos;
    EXPECT_EQ(Text(text), row.after) << row.pos;
  }
}

TEST(StringT, Mid) {
  struct Row {
    int start, count;
    const char16_t* result;
  } rows[] = {
      {-2, 1, u"b"}, {-5, 3, u"a"},  // -5 + 3 leaves count 1 from the start
      {1, 2, u"bc"}, {3, 1, u""},    {0, -1, u"abc"}, {1, -1, u"bc"},  // a negative count takes the rest
      {0, 0, u""},   {2, 100, u"c"}, {-9, 9, u"abc"},
  };
  WideString text(u"abc");
  for (const Row& row : rows) {
    EXPECT_EQ(Text(text.Mid(row.start, row.count)), row.result) << row.start << "," << row.count;
  }
  EXPECT_EQ(Text(text.Mid(1)), u"bc");
  EXPECT_EQ(Text(text.Mid(-1)), u"c");
  EXPECT_EQ(Text(text.Mid(5)), u"");
  EXPECT_EQ(Text(text.Left(2)), u"ab");
  EXPECT_EQ(text.Mid(0).GetBuffer(), text.GetBuffer());  // the whole text is shared, not copied
  EXPECT_EQ(Text(NarrowString("hello").Mid(-3, 2)), "ll");
}

TEST(StringT, Search) {
  WideString text(u"abcabc");
  struct Row {
    const char16_t* what;
    int start;
    int find;
    int findOneOf;
  } rows[] = {
      {u"bc", 0, 1, 1}, {u"bc", 2, 4, 2}, {u"ca", 0, 2, 0},  {u"x", 0, -1, -1},
      {u"", 0, 0, -1},  {u"c", 6, -1, -1}, {u"c", 9, -1, -1}, {u"c", -3, 2, 2},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(text.Find(WideString(row.what), row.start), row.find) << row.start;
    EXPECT_EQ(text.FindOneOf(row.what, row.start), row.findOneOf) << row.start;
  }
  EXPECT_EQ(NarrowString("a.b.c").Find(NarrowString("."), 2), 3);
  EXPECT_EQ(text.ReverseFind(u'b'), 4);
  EXPECT_EQ(text.ReverseFind(u'x'), -1);
  EXPECT_EQ(WideString().ReverseFind(u'a'), -1);
  EXPECT_EQ(NarrowString("a-b-").ReverseFind('-'), 3);
}

TEST(StringT, SplitCutsAtEverySeparatorButOpensNoEmptyLastPiece) {
  struct Row {
    const char16_t* text;
    std::vector<std::u16string> pieces;
  } rows[] = {
      {u"", {u""}},                      // no separator: the whole (empty) text
      {u"abc", {u"abc"}},                //
      {u"a\n", {u"a"}},                  // a separator at the end opens nothing
      {u"\na", {u"", u"a"}},             //
      {u"a\n\nb", {u"a", u"", u"b"}},    // two in a row: an empty piece between them
      {u"\n", {u""}},                    //
      {u"a\rb\nc", {u"a", u"b", u"c"}},  // any character of the set cuts
  };
  for (const Row& row : rows) {
    VL::StringArrayT<char16_t, char> pieces = WideString(row.text).Split(u"\n\r", 2);
    std::vector<std::u16string> got;
    for (int i = 0; i < pieces.GetCount(); ++i) got.push_back(Text(pieces[i]));
    EXPECT_EQ(got, row.pieces) << Text(NarrowString(WideString(row.text)));
  }
  // Only the first count characters of the set separate.
  EXPECT_EQ(WideString(u"a\rb").Split(u"\n\r", 1).GetCount(), 1);
}

TEST(StringT, Trim) {
  struct Row {
    const char16_t* text;
    const char16_t* set;  // null: blank, tab, carriage return, line feed
    const char16_t *left, *right, *both;
  } rows[] = {
      {u"  ab ", nullptr, u"ab ", u"  ab", u"ab"},
      {u"ab \t", nullptr, u"ab \t", u"ab", u"ab"},
      {u"   ", nullptr, u"   ", u"", u""},  // left trim leaves an all-blank text unchanged
      {u"", nullptr, u"", u"", u""},
      {u"xxaxbxx", u"x", u"axbxx", u"xxaxb", u"axb"},
      {u"xyab", u"yx", u"ab", u"xyab", u"ab"},
      {u"ab", u"", u"ab", u"ab", u"ab"},
  };
  for (const Row& row : rows) {
    WideString text(row.text);
    if (row.set) {
      EXPECT_EQ(Text(text.TrimLeft(row.set)), row.left) << Text(text).size();
      EXPECT_EQ(Text(text.TrimRight(row.set)), row.right);
      EXPECT_EQ(Text(text.TrimChars(row.set)), row.both);
    } else {
      EXPECT_EQ(Text(text.TrimLeft()), row.left);
      EXPECT_EQ(Text(text.TrimRight()), row.right);
      EXPECT_EQ(Text(text.TrimChars()), row.both);
    }
  }
}

TEST(StringT, Compare) {
  WideString empty, text(u"ab");
  EXPECT_TRUE(empty == static_cast<const WCHAR*>(nullptr));
  EXPECT_TRUE(empty == u"");
  EXPECT_FALSE(text == static_cast<const WCHAR*>(nullptr));
  EXPECT_FALSE(text == u"");
  EXPECT_TRUE(text == u"ab");
  EXPECT_FALSE(text == u"abc");
  EXPECT_TRUE(text != WideString(u"aB"));
  struct Row {
    const char16_t *a, *b;
    bool less;
  } rows[] = {
      {u"ab", u"abc", true},       {u"abc", u"ab", false},   {u"ab", u"ab", false},
      {u"Z", u"a", true},          {u"", u"a", true},        {u"a", u"", false},
      {u"\xFFFF", u"\xD800", false},  // unsigned code units
  };
  for (const Row& row : rows) EXPECT_EQ(WideString(row.a) < WideString(row.b), row.less);
}

TEST(StringT, ReplaceAny) {
  WideString path(u"a/b\\c:d");
  WideString shared = path;
  path.ReplaceAny(u"/\\:", u'_');
  EXPECT_EQ(Text(path), u"a_b_c_d");
  EXPECT_EQ(Text(shared), u"a/b\\c:d");
  path.ReplaceAny(u"_", 0);
  EXPECT_EQ(Text(path), u"a_b_c_d");
}

TEST(StringT, Conversions) {
  struct Row {
    const char* name;
    std::u16string wide;
    std::string narrow;
  } rows[] = {
      {"ascii", u"A", "A"},
      {"latin", u"caf\u00E9", "caf\xC3\xA9"},
      {"pair", u"\xD83D\xDE00!", "\xF0\x9F\x98\x80!"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WideString wide(row.wide.c_str());
    NarrowString narrow = wide.ToNarrow();
    EXPECT_EQ(Text(narrow), row.narrow);
    EXPECT_EQ(narrow.GetBuffer()->GetSize(), row.narrow.size() + 1);
    WideString back(narrow);
    EXPECT_EQ(Text(back), row.wide);
    EXPECT_EQ(BufferBytes(back), 2 * (row.wide.size() + 1));
    EXPECT_EQ(Text(WideString(row.narrow.c_str())), row.wide);
  }
  // A lone surrogate converts, leniently, to the three-byte form of its code unit.
  EXPECT_EQ(Text(WideString(u"\xDC00").ToNarrow()), "\xED\xB0\x80");

  // Ill-formed UTF-8 keeps what decoded before it and reports E_FAIL.
  WideString decoded;
  EXPECT_EQ(decoded.AssignConverted("a\xFF" "b"), E_FAIL);
  EXPECT_EQ(Text(decoded), u"a");
  EXPECT_EQ(decoded.Assign("xy\xC0\x80", 4), E_FAIL);
  EXPECT_EQ(Text(decoded), u"xy");
  EXPECT_EQ(decoded.Assign("\xC0\x80", 2), E_FAIL);  // nothing decoded: the shared empty buffer
  EXPECT_EQ(decoded.GetBuffer(), WideString().GetBuffer());
  EXPECT_EQ(decoded.Assign("abcdef", 3), S_OK);
  EXPECT_EQ(Text(decoded), u"abc");

  NarrowString narrow;
  EXPECT_EQ(narrow.AssignConverted(u"ab\xD800", 3), E_FAIL);  // a high surrogate cut off at the end
  EXPECT_EQ(Text(narrow), "ab");
}

TEST(StringT, NarrowFromBytes) {
  // Exactly text and NUL: the buffer is shared as it is.
  VL::RCPtr<VL::LIBuffer> exact = VL::LByteBuffer::Create(4, 0, false);
  std::memcpy(exact->GetData(), "abc", 4);
  NarrowString shared(exact);
  EXPECT_EQ(shared.GetBuffer().Get(), exact.Get());
  EXPECT_EQ(Text(shared), "abc");

  // Bytes without a NUL, or with bytes after it: the string takes its own copy of the text and the
  // bytes' other holder keeps them as they were.
  struct Row {
    std::string bytes;
    std::string text;
  } rows[] = {{"abcd", "abcd"}, {std::string("ab\0cd", 5), "ab"}, {std::string(), ""}};
  for (const Row& row : rows) {
    VL::RCPtr<VL::LIBuffer> bytes = VL::LByteBuffer::Create(uint32_t(row.bytes.size()), 0, false);
    if (!row.bytes.empty()) std::memcpy(bytes->GetData(), row.bytes.data(), row.bytes.size());
    NarrowString text(bytes);
    EXPECT_EQ(Text(text), row.text);
    EXPECT_EQ(text.GetBuffer()->GetSize(), row.text.size() + 1);
    EXPECT_EQ(bytes->GetSize(), row.bytes.size());
    EXPECT_EQ(std::string(static_cast<const char*>(bytes->GetData()), bytes->GetSize()), row.bytes);
  }
  EXPECT_TRUE(NarrowString(VL::ConstRCPtr<VL::LIBuffer>()).IsEmpty());
}

}  // namespace

namespace {

TEST(StringT, NumbersAndFormat) {
  struct Row {
    WideString made;
    const char16_t* text;
  } rows[] = {
      {WideString::FromFixedPoint(1234, 2), u"12.34"},
      {WideString::FromFixedPoint(5, 2), u".05"},  // padded with zeros to the decimals, no leading 0
      {WideString::FromFixedPoint(5, 0), u"5"},
      {WideString::FromFixedPoint(-1234, -1), u"-1234"},
      {WideString::FromFixedPoint(-5, 2), u"-.05"},  // the sign stays in front of the point
      {WideString::FromFixedPoint(4000000000u, 3), u"4000000.000"},
      {VL::UnsignedToString(0xFFFFFFFFu), u"4294967295"},
      {WideString::FromDouble(1.5, 2), u"1.50"},
      {WideString::FromDouble(1.5, -1), u"1.500000"},
      {WideString::FromDouble(44100, 0), u"44100"},
      {WideString::Format(u"%s=%I64X/%d", u"id", -1LL, 7), u"id=FFFFFFFFFFFFFFFF/7"},
  };
  for (const Row& row : rows) EXPECT_EQ(Text(row.made), row.text);
  EXPECT_EQ(Text(NarrowString::Format("%s:%u", "port", 80u)), "port:80");
}

TEST(StringT, FormatCutsLongOutput) {
  std::u16string longText(20000, u'x');
  WideString made = WideString::Format(u"%s", longText.c_str());
  EXPECT_EQ(made.GetLength(), 16383);
  EXPECT_EQ(BufferBytes(made), 2u * 16384);
}

TEST(StringT, CaseMaps) {
  WideString text(u"Stra\u00DFe \u00E9t\u00C9 42");
  EXPECT_EQ(Text(text.ToUpper()), u"STRA\u00DFE \u00C9T\u00C9 42");
  EXPECT_EQ(Text(text.ToLower()), u"stra\u00DFe \u00E9t\u00E9 42");
  EXPECT_EQ(Text(NarrowString("caf\xC3\xA9 x").ToUpper()), "CAF\xC3\xA9 X");  // bytewise, ASCII only
  EXPECT_EQ(WideString().ToUpper().GetBuffer(), WideString().GetBuffer());
}

}  // namespace
