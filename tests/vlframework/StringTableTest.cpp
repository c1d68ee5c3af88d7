// String tables: lookups that keep the caller's default, identifier order by code unit, prefix selection.
#include <gtest/gtest.h>

#include "ControlBase/StringTable.h"

namespace {

using VL::LStringTable;
using VL::RCPtr;
using VL::WideString;

// The identifiers differ by case, by suffix after a shared stem and by digit order, so ordering
// and prefix checks can tell code-unit order apart from numeric or case-insensitive order. Each
// text is "text of " plus its identifier, which shows which entry a lookup found.
RCPtr<LStringTable> ItemTable() {
  LStringTable::StringMap strings;
  for (const char16_t* id : {u"ITEM.2", u"ITEM.10", u"ITEMS", u"item.1", u"ITEM.1", u"ITEM", u"LABEL"})
    strings[WideString(id)] = WideString(u"text of ") + WideString(id);
  return LStringTable::Create(strings);
}

std::vector<WideString> Identifiers(const VL::Array<LStringTable::StringPair>& pairs) {
  std::vector<WideString> ids;
  // Keeps only each pair's identifier, in the order the table filled the array.
  for (int i = 0; i < pairs.GetCount(); ++i) ids.push_back(pairs[i].first);
  return ids;
}

TEST(StringTableTest, GetStringCopiesAKnownTextAndKeepsTheDefaultOtherwise) {
  RCPtr<LStringTable> table = ItemTable();
  WideString text(u"default");
  EXPECT_FALSE(table->GetString(u"TOOLTIP", text));
  EXPECT_EQ(text, WideString(u"default"));
  EXPECT_FALSE(table->GetString(u"label", text));  // case-sensitive
  EXPECT_TRUE(table->GetString(u"LABEL", text));
  EXPECT_EQ(text, WideString(u"text of LABEL"));
}

TEST(StringTableTest, AllStringsComeInCodeUnitOrder) {
  VL::Array<LStringTable::StringPair> pairs;
  // The stale entry is absent from the expected list, so GetAllStrings replaces the array's
  // contents rather than appending to them.
  pairs.Add({u"stale", u"stale"});
  ASSERT_EQ(ItemTable()->GetAllStrings(pairs), S_OK);
  // Code-unit order puts 'I' before 'i' and '.' before 'S', and "ITEM.10" before "ITEM.2" because
  // '1' comes before '2'.
  std::vector<WideString> expected{u"ITEM", u"ITEM.1", u"ITEM.10", u"ITEM.2", u"ITEMS", u"LABEL", u"item.1"};
  EXPECT_EQ(Identifiers(pairs), expected);
  EXPECT_EQ(pairs[2].second, WideString(u"text of ITEM.10"));
}

TEST(StringTableTest, PrefixSelectsWholeIdentifiersThatBeginWithIt) {
  struct Row {
    const char16_t* prefix;
    std::vector<WideString> expected;
  } rows[] = {
      {u"ITEM.", {u"ITEM.1", u"ITEM.10", u"ITEM.2"}},  // not ITEMS, not item.1, not ITEM itself
      {u"ITEM.1", {u"ITEM.1", u"ITEM.10"}},
      {u"LABEL", {u"LABEL"}},
      {u"LABELS", {}},
      {u"Z", {}},
      {u"", {u"ITEM", u"ITEM.1", u"ITEM.10", u"ITEM.2", u"ITEMS", u"LABEL", u"item.1"}},
  };
  RCPtr<LStringTable> table = ItemTable();
  for (const Row& row : rows) {
    VL::Array<LStringTable::StringPair> pairs;
    // The same stale entry shows GetStringsWithPrefix also clears the array first, even when
    // nothing matches.
    pairs.Add({u"stale", u"stale"});
    ASSERT_EQ(table->GetStringsWithPrefix(row.prefix, pairs), S_OK);
    EXPECT_EQ(Identifiers(pairs), row.expected) << WideString(row.prefix).ToNarrow().GetText();
  }
}

TEST(StringTableTest, ATableIsASnapshotOfTheMapItWasMadeFrom) {
  LStringTable::StringMap strings{{u"A", u"1"}};
  RCPtr<LStringTable> table = LStringTable::Create(strings);
  // Changing the source map after Create leaves the table's text as it was.
  strings[u"A"] = u"2";
  WideString text;
  ASSERT_TRUE(table->GetString(u"A", text));
  EXPECT_EQ(text, WideString(u"1"));
  VL::Array<LStringTable::StringPair> pairs;
  // A table made with no map reports success and an empty list.
  EXPECT_EQ(LStringTable::Create()->GetAllStrings(pairs), S_OK);
  EXPECT_EQ(pairs.GetCount(), 0);
}

}  // namespace
