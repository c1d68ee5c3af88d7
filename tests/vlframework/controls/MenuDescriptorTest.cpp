// Menus as data: trees built from (ID, text) pairs (positions in turn, compared as numbers; groups, titles,
// separators, help text after "|", a group that contains its own title, definitions refused past the depth
// and entry limits), insertion and item states, deep copies, a tree freed as a whole when its root is let
// go, and the pooled parameter of a chosen item.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Controls/MenuActivationParam.h"
#include "Controls/MenuItemDescriptor.h"
#include "HeapCounter.h"

namespace {

using VL::LMenuDescriptor;
using VL::LMenuItemDescriptor;
using VL::RCPtr;
using String = LMenuDescriptor::String;

LMenuDescriptor::PairList Pairs(std::initializer_list<std::pair<const char16_t*, const char16_t*>> list) {
  LMenuDescriptor::PairList pairs;
  for (const auto& [id, text] : list) pairs.emplace_back(String(id), String(text));
  return pairs;
}

// The tree in one line: entries by command (text for titles), "-" for separators, sub-menus in brackets.
std::u16string Outline(const LMenuDescriptor& menu) {
  std::u16string out;
  for (int i = 0; i < menu.GetItemCount(); ++i) {
    const RCPtr<LMenuItemDescriptor> item = menu.GetItem(static_cast<uint32_t>(i));
    if (!out.empty()) out += u' ';
    if (item->separator) {
      out += u'-';
    } else if (item->commandId.IsEmpty()) {
      out += std::u16string(item->text.GetText()) + u"[" + Outline(*item.Get()) + u"]";
    } else {
      out += item->commandId.GetText();
    }
  }
  return out;
}

struct DefinitionRow {
  const char* what;
  std::initializer_list<std::pair<const char16_t*, const char16_t*>> pairs;
  const char16_t* outline;
};

TEST(MenuDescriptorTest, DefinitionsFromStringPairsBuildTheirTrees) {
  const DefinitionRow rows[] = {
      // The basic form: a command, a separator and a title opening its group.
      {"example", {{u"0.OPEN", u"Open"}, {u"1.-", u""}, {u"2.Recent.", u"Recent"}, {u"Recent.0.OPEN_LAST", u"Last"}},
       u"OPEN - Recent[OPEN_LAST]"},
      // Position 1 of the group is missing, so 2 is out of turn.
      {"group gap", {{u"0.Recent.", u"Recent"}, {u"Recent.0.A", u"A"}, {u"Recent.2.X", u"X"}}, u"Recent[A]"},
      {"top-level gap", {{u"0.A", u"A"}, {u"2.C", u"C"}}, u"A"},
      // Compared as numbers, a position given late still takes its turn.
      {"late position", {{u"0.A", u"A"}, {u"2.C", u"C"}, {u"1.B", u"B"}}, u"A B C"},
      {"repeat keeps the first", {{u"0.A", u"A"}, {u"0.B", u"B"}}, u"A"},
      {"group never shown", {{u"0.A", u"A"}, {u"Edit.0.CUT", u"Cut"}}, u"A"},
      {"title without group", {{u"0.Nothing.", u"N"}, {u"1.A", u"A"}}, u"A"},
      {"separator in a group", {{u"0.Edit.", u"Edit"}, {u"Edit.0.CUT", u"Cut"}, {u"Edit.1.-", u""}}, u"Edit[CUT -]"},
      // No digits read as 0.
      {"position without digits", {{u"0.Edit.", u"Edit"}, {u"Edit.x.CUT", u"Cut"}}, u"Edit[CUT]"},
      // Group whose pairs were all refused: an entry with an empty sub-menu.
      {"refused group", {{u"0.Edit.", u"Edit"}, {u"Edit.1.CUT", u"Cut"}}, u"Edit[]"},
      {"no dot", {{u"OPEN", u"Open"}}, u""},
      {"empty first part", {{u".0.A", u"A"}}, u""},
      {"too few parts for a key", {{u"0", u"A"}, {u"0.", u"B"}}, u""},
      {"nothing", {}, u""},
      // A group holding a title for itself, and two groups holding each other: the cycle is cut.
      {"self cycle", {{u"0.Loop.", u"Loop"}, {u"Loop.0.A", u"A"}, {u"Loop.1.Loop.", u"Again"}}, u"Loop[A]"},
      {"two-group cycle",
       {{u"0.P.", u"P"}, {u"P.0.Q.", u"Q"}, {u"Q.0.B", u"B"}, {u"Q.1.P.", u"P again"}},
       u"P[Q[B]]"},
  };
  for (const DefinitionRow& row : rows) {
    SCOPED_TRACE(row.what);
    RCPtr<LMenuDescriptor> menu = LMenuDescriptor::CreateFromStrings(Pairs(row.pairs));
    ASSERT_NE(menu.Get(), nullptr);
    EXPECT_EQ(Outline(*menu.Get()), std::u16string(row.outline));
  }
}

TEST(MenuDescriptorTest, PairsSortedAsIdentifierTextKeepEntriesPastTheTenth) {
  // A string table hands pairs in identifier order: "10" comes between "1" and "2".
  std::vector<std::u16string> ids;
  for (int i = 0; i < 12; ++i) {
    const std::string position = std::to_string(i);
    ids.push_back(std::u16string(position.begin(), position.end()) + u".C" + std::u16string(1, u'a' + i));
  }
  std::sort(ids.begin(), ids.end());
  LMenuDescriptor::PairList pairs;
  for (const auto& id : ids) pairs.emplace_back(String(id.c_str()), String(u"t"));
  RCPtr<LMenuDescriptor> menu = LMenuDescriptor::CreateFromStrings(pairs);
  ASSERT_EQ(menu->GetItemCount(), 12);
  EXPECT_EQ(Outline(*menu.Get()), std::u16string(u"Ca Cb Cc Cd Ce Cf Cg Ch Ci Cj Ck Cl"));
}

TEST(MenuDescriptorTest, TextAfterTheBarIsHelpNotShown) {
  RCPtr<LMenuDescriptor> menu =
      LMenuDescriptor::CreateFromStrings(Pairs({{u"0.CUT", u"Cut|Moves the selection"}, {u"1.Edit.", u"Edit|More"},
                                                {u"2.PLAIN", u"Plain"}, {u"Edit.0.X", u"X"}}));
  ASSERT_EQ(menu->GetItemCount(), 3);
  EXPECT_EQ(menu->GetItem(0)->text, String(u"Cut"));
  EXPECT_EQ(menu->GetItem(0)->helpText, String(u"Moves the selection"));
  EXPECT_EQ(menu->GetItem(1)->text, String(u"Edit"));
  EXPECT_EQ(menu->GetItem(1)->helpText, String(u"More"));
  EXPECT_TRUE(menu->GetItem(2)->helpText.IsEmpty());
  EXPECT_EQ(menu->GetItem(1)->GetParent().Get(), menu.Get());
}

TEST(MenuDescriptorTest, InsertionAndItemStates) {
  RCPtr<LMenuDescriptor> menu = LMenuDescriptor::Create();
  EXPECT_EQ(menu->InsertNewItem(1, u"Late", u"LATE", true, false), E_INVALIDARG);
  EXPECT_EQ(menu->GetItemCount(), 0);
  EXPECT_EQ(menu->InsertNewItem(0, u"Cut", u"CUT", false, true), 0);
  EXPECT_EQ(menu->InsertSeparator(1), 1);
  EXPECT_EQ(menu->InsertNewItem(0, u"First", u"FIRST", true, false), 0);
  EXPECT_EQ(Outline(*menu.Get()), std::u16string(u"FIRST CUT -"));

  VL::MenuItemState state;
  EXPECT_EQ(menu->GetItemState(1, state), 0);
  EXPECT_EQ(state, (VL::MenuItemState{false, true, String(u"Cut")}));
  EXPECT_EQ(menu->GetItemState(2, state), 0);  // the separator
  EXPECT_EQ(state, (VL::MenuItemState{true, false, String()}));
  EXPECT_EQ(menu->GetItemState(3, state), E_INVALIDARG);
  EXPECT_EQ(state, VL::MenuItemState());
}

TEST(MenuDescriptorTest, AClonesEntriesAreNewAtEveryLevel) {
  RCPtr<LMenuDescriptor> source = LMenuDescriptor::CreateFromStrings(
      Pairs({{u"0.A.", u"A"}, {u"A.0.B.", u"B"}, {u"B.0.LEAF", u"Leaf"}, {u"1.TOP", u"Top"}}));
  source->GetItem(1)->shortcutLabel = u"Ctrl+T";
  RCPtr<LMenuDescriptor> copy = source->Clone();
  EXPECT_EQ(Outline(*copy.Get()), Outline(*source.Get()));
  EXPECT_EQ(copy->GetParent().Get(), nullptr);
  const RCPtr<LMenuItemDescriptor> leaf = copy->GetItem(0)->GetItem(0)->GetItem(0);
  const RCPtr<LMenuItemDescriptor> sourceLeaf = source->GetItem(0)->GetItem(0)->GetItem(0);
  EXPECT_NE(leaf.Get(), sourceLeaf.Get());
  EXPECT_EQ(leaf->GetParent().Get(), copy->GetItem(0)->GetItem(0).Get());
  EXPECT_EQ(copy->GetItem(1)->shortcutLabel, String(u"Ctrl+T"));
  leaf->checked = true;
  EXPECT_FALSE(sourceLeaf->checked);
}

// Group names G0, G1, ... for definitions that nest.
std::u16string Group(int level) {
  const std::string digits = std::to_string(level);
  return u"G" + std::u16string(digits.begin(), digits.end());
}

// A title for G0 at the top level; each group Gk below `levels` holds `titles` titles of G(k+1) and one
// command, and the last group `commands` commands.
LMenuDescriptor::PairList Nested(int levels, int titles, int commands = 1) {
  std::vector<std::pair<std::u16string, std::u16string>> ids{{u"0." + Group(0) + u".", u"top"}};
  for (int k = 0; k < levels; ++k) {
    int position = 0;
    const auto id = [&](const std::u16string& key) {
      const std::string p = std::to_string(position++);
      return Group(k) + u"." + std::u16string(p.begin(), p.end()) + u"." + key;
    };
    const bool last = k + 1 == levels;
    for (int t = 0; t < (last ? 0 : titles); ++t) ids.emplace_back(id(Group(k + 1) + u"."), u"title");
    for (int c = 0; c < (last ? commands : 1); ++c) ids.emplace_back(id(u"CMD"), u"command");
  }
  LMenuDescriptor::PairList pairs;
  for (const auto& [id, text] : ids) pairs.emplace_back(String(id.c_str()), String(text.c_str()));
  return pairs;
}

// `count` pairs "<list>.<i>.<key>" (top-level "<i>.<key>" for an empty list), i from `from` on; then those of
// `more`.
LMenuDescriptor::PairList Numbered(const std::u16string& list, int from, int count, const std::u16string& key,
                                   LMenuDescriptor::PairList more = {}) {
  LMenuDescriptor::PairList pairs;
  for (int i = from; i < from + count; ++i) {
    const std::string position = std::to_string(i);
    const std::u16string id =
        (list.empty() ? u"" : list + u".") + std::u16string(position.begin(), position.end()) + u"." + key;
    pairs.emplace_back(String(id.c_str()), String(u"t"));
  }
  pairs.insert(pairs.end(), more.begin(), more.end());
  return pairs;
}

int Depth(const LMenuDescriptor& menu) {
  int deepest = 0;
  for (int i = 0; i < menu.GetItemCount(); ++i) {
    const RCPtr<LMenuItemDescriptor> item = menu.GetItem(static_cast<uint32_t>(i));
    if (item->HasItems()) deepest = std::max(deepest, 1 + Depth(*item.Get()));
  }
  return deepest;
}

int Entries(const LMenuDescriptor& menu) {
  int count = menu.GetItemCount();
  for (int i = 0; i < menu.GetItemCount(); ++i) count += Entries(*menu.GetItem(static_cast<uint32_t>(i)).Get());
  return count;
}

TEST(MenuDescriptorTest, DefinitionsPastTheDepthOrEntryLimitAreRefusedWhole) {
  constexpr int kDepth = LMenuDescriptor::kMaxDepth;
  constexpr int kEntries = LMenuDescriptor::kMaxEntries;
  struct Row {
    const char* what;
    LMenuDescriptor::PairList pairs;
    HRESULT expected;
  } rows[] = {
      // Groups G0..G15 below the top level: sixteen levels of submenus.
      {"at the depth limit", Nested(kDepth, 1), S_OK},
      {"one level deeper", Nested(kDepth + 1, 1), LMenuDescriptor::kTooDeep},
      // A 3,000-level chain once overflowed the stack while it was built.
      {"a long chain", Nested(3000, 1), LMenuDescriptor::kTooDeep},
      // One title, one command per level on the way, and the rest in the last group.
      {"at the entry limit", Nested(2, 1, kEntries - 3), S_OK},
      {"one entry more", Nested(2, 1, kEntries - 2), LMenuDescriptor::kTooManyEntries},
      // Each group opens the next twice: a table of a few dozen pairs asks for 2^13 entries.
      {"doubling groups", Nested(12, 2), LMenuDescriptor::kTooManyEntries},
      // Titles of a group being built further up make no entry but count as walked; titles of no group or
      // of their own make none and count nothing.
      {"titles of a group open further up",
       Numbered(u"", 0, 1, u"P.", Numbered(u"P", 0, 1, u"Q.", Numbered(u"Q", 0, kEntries, u"P."))),
       LMenuDescriptor::kTooManyEntries},
      {"one fewer", Numbered(u"", 0, 1, u"P.", Numbered(u"P", 0, 1, u"Q.", Numbered(u"Q", 0, kEntries - 2, u"P."))),
       S_OK},
      {"titles of their own group",
       Numbered(u"", 0, 1, u"L.", Numbered(u"L", 0, 2 * kEntries, u"L.", Numbered(u"L", 2 * kEntries, 1, u"A"))), S_OK},
      {"titles of no group", Numbered(u"", 0, 2 * kEntries, u"Nowhere.", Numbered(u"", 2 * kEntries, 1, u"A")), S_OK},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    HRESULT result = 1;
    RCPtr<LMenuDescriptor> menu = LMenuDescriptor::CreateFromStrings(row.pairs, &result);
    EXPECT_EQ(result, row.expected);
    if (row.expected < 0) {
      EXPECT_EQ(menu.Get(), nullptr);
      continue;
    }
    ASSERT_NE(menu.Get(), nullptr);
    EXPECT_LE(Depth(*menu.Get()), kDepth);
    EXPECT_LE(Entries(*menu.Get()), kEntries);
  }
  EXPECT_EQ(Depth(*LMenuDescriptor::CreateFromStrings(Nested(kDepth, 1)).Get()), kDepth);
  EXPECT_EQ(Entries(*LMenuDescriptor::CreateFromStrings(Nested(2, 1, kEntries - 3)).Get()), kEntries);

  // Building into a menu in hand leaves it empty when the pairs are refused.
  RCPtr<LMenuDescriptor> reused = LMenuDescriptor::CreateFromStrings(Pairs({{u"0.A", u"A"}}));
  LMenuDescriptor::GroupLists groups{{u"Loop", Pairs({{u"A.", u"a"}, {u"B.", u"b"}})},
                                     {u"A", Pairs({{u"B.", u"b"}, {u"B.", u"b"}})},
                                     {u"B", Pairs({{u"C", u"c"}})}};
  LMenuDescriptor::PairList top;
  for (int i = 0; i < kEntries; ++i) top.emplace_back(String(u"Loop."), String(u"loop"));
  EXPECT_EQ(LMenuDescriptor::BuildFromPairs(top, groups, reused), LMenuDescriptor::kTooManyEntries);
  EXPECT_EQ(reused->GetItemCount(), 0);
}

TEST(MenuDescriptorTest, AGroupIsReadOnceHoweverManyTitlesOpenIt) {
  constexpr int kEntries = LMenuDescriptor::kMaxEntries;
  constexpr int kHeld = 2000;
  // The group G holds titles that make no entry; every title at the top level opens it. Read again for each
  // title, the 255 titles beyond the first came to over a million allocations.
  for (const char16_t* held : {u"Nowhere.", u"G."}) {
    SCOPED_TRACE(std::string(held, held + std::char_traits<char16_t>::length(held)));
    const LMenuDescriptor::PairList one = Numbered(u"", 0, 1, u"G.", Numbered(u"G", 0, kHeld, held));
    const LMenuDescriptor::PairList all = Numbered(u"", 0, kEntries, u"G.", Numbered(u"G", 0, kHeld, held));
    test::HeapCounter oneCounter;
    RCPtr<LMenuDescriptor> menu = LMenuDescriptor::CreateFromStrings(one);
    const int oneAllocations = oneCounter.Allocations();
    ASSERT_EQ(Outline(*menu.Get()), std::u16string(u"t[]"));
    test::HeapCounter allCounter;
    menu = LMenuDescriptor::CreateFromStrings(all);
    const int allAllocations = allCounter.Allocations();
    ASSERT_NE(menu.Get(), nullptr);
    EXPECT_EQ(Entries(*menu.Get()), kEntries);
    // The further titles cost their own pairs and entries, not the group's pairs again.
    EXPECT_LT(allAllocations - oneAllocations, 40 * kEntries) << oneAllocations << " for one title";
  }
}

// An entry with no outside holder: its destruction shows in a flag the test keeps.
class WatchedItem : public LMenuItemDescriptor {
 public:
  explicit WatchedItem(bool* destroyed) : LMenuItemDescriptor(u"W", u"W", true, false, false), destroyed_(destroyed) {}

 protected:
  ~WatchedItem() override { *destroyed_ = true; }

 private:
  bool* destroyed_;
};

TEST(MenuDescriptorTest, ATreeIsFreedWhenItsRootIsLetGo) {
  bool destroyed = false;
  {
    RCPtr<LMenuDescriptor> root = LMenuDescriptor::Create();
    RCPtr<LMenuItemDescriptor> title = LMenuItemDescriptor::Create(u"T", u"", true, false);
    ASSERT_EQ(title->InsertItem(0, RCPtr<LMenuItemDescriptor>(new WatchedItem(&destroyed))), 0);
    ASSERT_EQ(root->InsertItem(0, title), 0);
    EXPECT_EQ(root->GetInternalRefCount(), 1);
  }
  EXPECT_TRUE(destroyed);
}

TEST(MenuDescriptorTest, ActivationParametersHoldTheirMenuAndReuseOnePoolBlock) {
  RCPtr<LMenuDescriptor> menu = LMenuDescriptor::Create();
  const void* first = nullptr;
  for (int i = 0; i < 3; ++i) {
    VL::ConstRCPtr<VL::LMenuActivationParam> param = VL::LMenuActivationParam::Create(menu, 2);
    ASSERT_TRUE(param);
    EXPECT_EQ(param->menu.Get(), menu.Get());
    EXPECT_EQ(param->itemIndex, 2);
    EXPECT_EQ(menu->GetRefCount(), 2);
    if (!first) first = param.Get();
    EXPECT_EQ(static_cast<const void*>(param.Get()), first) << "the block freed last comes back";
  }
  EXPECT_EQ(menu->GetRefCount(), 1);
}

}  // namespace
