// List boxes headless in a root window, with synthetic mouse and key input: rows made only for the visible
// area and re-bound by scrolling, items from the string table, insertion limits, item counts in one batch,
// sorting that carries selection and flags, a sorted list's batch sorted once, the selection table (single,
// extended, toggle with Shift and Control), the keys, the visible item, popup mode, and the rows' looks.
#include <gtest/gtest.h>

#include <string>

#include <winuser.h>

#include "Application/FrameworkControlClasses.h"
#include "Application/KeyCode.h"
#include "ControlFixture.h"
#include "Controls/ItemConditionsParam.h"
#include "Controls/ListBox.h"
#include "Notification/NotificationNames.h"
#include "ObjectBase/WrapperStringable.h"

namespace {

using test::NotificationLog;
using test::TestControl;
using test::WindowTest;
using VL::LListBox;
using VL::LListBoxItem;
using VL::RCPtr;

// Whole key words: Up, Down, Enter going down, with Shift or Control added.
constexpr int32_t kUp = VL::KeyCode::KeyDownWord(VK_UP);
// Each word is a key-down code that can be ORed with kShift or kControl; the key checks pass these
// words whole to OnKey.
constexpr int32_t kDown = VL::KeyCode::KeyDownWord(VK_DOWN);
constexpr int32_t kEnter = VL::KeyCode::KeyDownWord(VK_RETURN);
constexpr int32_t kShift = VL::KeyCode::kShift;
constexpr int32_t kControl = VL::KeyCode::kControl;

// Mouse modifier words of a click.
constexpr int kCtrlClick = VL::InputModifiers::kControl;
// These are mouse modifier words for the click parameters, separate from the key-code modifier
// bits above.
constexpr int kShiftClick = VL::InputModifiers::kShift;

}  // namespace

// A list that refuses to select every item whose text begins with "-" (as menus refuse separators).
class SkippingListBox : public VL::LListBox {
 public:
  using VL::LListBox::LListBox;
  // Items whose text starts with '-' cannot be selected; the arrow-key checks use "-" as a
  // separator that the keys must pass over.
  bool IsItemSelectable(int index) const override { return GetItemText(index).GetText()[0] != u'-'; }

 protected:
  ~SkippingListBox() override = default;
};

VL_CLASS_NAME(SkippingListBox);

// A list that counts the reads of its item records.
class CountingListBox : public VL::LListBox {
 public:
  using VL::LListBox::LListBox;
  // The comma operator counts the read and then returns the base record. The counter is mutable so
  // the const overload can count too. The batch check compares this count against the number of
  // items.
  ItemRecord& GetItemRecord(uint32_t index) override { return ++reads, VL::LListBox::GetItemRecord(index); }
  const ItemRecord& GetItemRecord(uint32_t index) const override { return ++reads, VL::LListBox::GetItemRecord(index); }
  mutable int reads = 0;

 protected:
  ~CountingListBox() override = default;
};

VL_CLASS_NAME(CountingListBox);

namespace {

// A list "list" of 14-pixel rows, 100 x 84 (six rows) at (10, 10) in a 200 x 200 root.
class ListBoxTest : public WindowTest {
 protected:
  // Registers the framework classes, which include the list and row classes that AddListBox uses,
  // plus the two subclasses that Build's edit can name as the list's class.
  void SetUp() override {
    VL::RegisterFrameworkControlClasses(*app->factory);
    app->factory->RegisterControlClass(u"Test.SkippingListBox", &VL::CreateControl<SkippingListBox>);
    app->factory->RegisterControlClass(u"Test.CountingListBox", &VL::CreateControl<CountingListBox>);
  }
  void TearDown() override {
    list = nullptr;
    root = nullptr;
    WindowTest::TearDown();
  }

  // Builds the tree; `edit` may change the list's descriptor first.
  void Build(const std::function<void(const RCPtr<VL::LControlDescriptor>&)>& edit = nullptr) {
    RCPtr<VL::LControlDescriptor> descriptor = test::Describe(u"root", {test::OpaqueLook()});
    // The list's first sub-control is its row template; the layout cases edit subControls[0] as
    // that row.
    RCPtr<VL::LControlDescriptor> listDescriptor = test::AddListBox(descriptor, u"list", 10, 10, 100, 84);
    if (edit) edit(listDescriptor);
    root = test::Create(descriptor);
    Attach(root, 200, 200);
    list = RCPtr<LListBox>(root->FindChildByName(u"list"));
    ASSERT_TRUE(list);
  }
  // Appends "prefix0", "prefix1" and so on at the end. Each InsertItem must return the new item's
  // index, which is the count before the insertion.
  void Fill(int count, const char16_t* prefix = u"item ") {
    for (int i = 0; i < count; ++i) {
      const int end = static_cast<int>(list->GetItemCount());
      ASSERT_EQ(list->InsertItem(end, VL::MakeStringable(VL::StringT<WCHAR, char>(prefix) +
                                                         VL::StringT<WCHAR, char>::Format(u"%d", i))),
                end);
    }
  }
  void Items(std::initializer_list<const char16_t*> texts) {
    for (const char16_t* text : texts) {
      const int end = static_cast<int>(list->GetItemCount());
      ASSERT_EQ(list->InsertItem(end, VL::MakeStringable(text)), end);
    }
  }
  // Text reads an item by its index, while RowText reads a row control by its position among the
  // visible rows.
  std::u16string Text(int index) const { return list->GetItemText(index).GetText(); }
  std::u16string RowText(int row) const { return list->GetItemControl(row)->GetText().GetText(); }
  RCPtr<LListBoxItem> Row(int row) const { return RCPtr<LListBoxItem>(list->GetItemControl(row)); }
  // The selected indices as "2 3 4".
  std::string Selected() const {
    std::string out;
    // The indices are joined by single spaces; an empty selection gives "".
    for (uint32_t i : list->GetSelectedIndices()) out += (out.empty() ? "" : " ") + std::to_string(i);
    return out;
  }
  // A left press and release on the row showing the item, with the mouse modifier word.
  void Click(int index, int modifiers = 0, bool doubleClick = false) {
    // The row comes from GetRowOfItem, so the item must be scrolled into view, or the assertion
    // stops the check.
    RCPtr<LListBoxItem> row = Row(list->GetRowOfItem(index));
    ASSERT_TRUE(row) << "no row shows item " << index;
    row->OnMouseEnter();
    services.mouseButtons = 1;
    // Only the press carries the double-click flag; the release always reports a single click.
    row->OnMouseDown(VL::LMouseButtonParam::Create(1, {5, 5}, modifiers, doubleClick, 1));
    services.mouseButtons = 0;
    row->OnMouseUp(VL::LMouseButtonParam::Create(1, {5, 5}, modifiers, false, 0));
    // Leaving ends the hover, so the next click's enter starts from a row that is not hovered.
    row->OnMouseLeave();
  }
  int Key(int32_t code) {
    // The code word is set directly, so a modifier ORed into it reaches OnKey unchanged.
    VL::KeyCode key;
    key.code = code;
    return list->OnKey(VL::LKeyParam::Create(key, 0));
  }

  RCPtr<TestControl> root;
  RCPtr<LListBox> list;
};

// ---- rows ----

TEST_F(ListBoxTest, AThousandItemsInSixVisibleRowsKeepSixRowControlsThatScrollingReBinds) {
  Build();
  Fill(1000);
  EXPECT_EQ(list->GetItemCount(), 1000u);
  // 84 pixels of 14-pixel rows make six rows, however many items there are.
  EXPECT_EQ(list->GetItemControlCount(), 6) << "one control per visible row, not per item";
  std::vector<LListBoxItem*> controls;
  std::vector<double> places;
  for (int row = 0; row < 6; ++row) {
    controls.push_back(Row(row).Get());
    // Places are taken relative to the scroll offset, so they stay comparable after scrolling.
    places.push_back(Row(row)->GetFrame().y - list->GetScrollOffset().y);
  }
  // One row's height of scrolling moves the top row by exactly one; 14 x 500 puts item 500 at the
  // top.
  list->SetScrollOffset({0, 14});
  EXPECT_EQ(list->GetTopRow(), 1);
  list->SetScrollOffset({0, 14 * 500});
  EXPECT_EQ(list->GetTopRow(), 500);
  EXPECT_EQ(list->GetItemControlCount(), 6) << "scrolling makes no rows";
  for (int row = 0; row < 6; ++row) {
    EXPECT_EQ(Row(row).Get(), controls[row]) << "row " << row << " keeps its control";
    EXPECT_EQ(Row(row)->GetFrame().y - list->GetScrollOffset().y, places[row]) << "and its place";
    // Row r now shows item 500 + r, so "item 500" through "item 505".
    EXPECT_EQ(RowText(row), u"item " + std::u16string(VL::StringT<WCHAR, char>::Format(u"%d", 500 + row).GetText()));
  }
  EXPECT_EQ(list->GetItemIndexOfItemControl(Row(2)), 502);
  // The point is one pixel into the fourth visible row, so it maps to item 500 + 3.
  EXPECT_EQ(list->GetItemIndexAtPoint({50, 14 * 3 + 1}), 503);
}

TEST_F(ListBoxTest, RowsPastTheLastItemAreEmptyAndDisabledAndRemovingTheLastItemLeavesItsRowSo) {
  Build();
  Items({u"a", u"b", u"c"});
  EXPECT_EQ(list->GetItemControlCount(), 6);
  for (int row = 3; row < 6; ++row) {
    EXPECT_EQ(RowText(row), u"");
    EXPECT_FALSE(Row(row)->IsEnabled(false));
    EXPECT_TRUE(Row(row)->IsVisible(0)) << "not hidden";
    // Rows with no item keep the disabled look and stay visible.
    EXPECT_EQ(Row(row)->GetLookIndex(), LListBoxItem::kDisabledLook);
  }
  EXPECT_EQ(list->RemoveItem(2), 2);
  EXPECT_EQ(RowText(2), u"");
  EXPECT_FALSE(Row(2)->IsEnabled(false));
  // y 29 falls in row 2, which became empty when its last item was removed.
  EXPECT_EQ(list->GetItemIndexAtPoint({50, 14 * 2 + 1}), -1) << "an empty row is no item";
}

TEST_F(ListBoxTest, AnInsertionPastTheEndIsRefusedAndLeavesTheItemsAlone) {
  Build();
  Items({u"a", u"b"});
  // With 2 items, insertion indices 0 to 2 are valid. Index 3 and -1 are refused, and nothing is
  // inserted.
  EXPECT_EQ(list->InsertItem(3, VL::MakeStringable(u"x")), E_INVALIDARG);
  EXPECT_EQ(list->InsertItem(-1, VL::MakeStringable(u"x")), E_INVALIDARG);
  EXPECT_EQ(list->GetItemCount(), 2u);
  EXPECT_EQ(list->InsertItem(2, VL::MakeStringable(u"c")), 2) << "at the end is allowed";
  EXPECT_EQ(list->InsertItem(0, VL::MakeStringable(u"z")), 0);
  EXPECT_EQ(Text(0) + Text(1) + Text(2) + Text(3), u"zabc");
  EXPECT_EQ(list->RemoveItem(4), E_INVALIDARG);
  // Reads past the end give a null item or an empty text instead of failing.
  EXPECT_EQ(list->GetItem(9).Get(), nullptr);
  EXPECT_EQ(list->GetItemText(-1), u"");
}

TEST_F(ListBoxTest, StringTableItemsFillTheGapsWithEmptyItems) {
  // Only ITEM.0 and ITEM.2 exist, so ITEM.1 becomes an empty item and the count is 3. TOOLTIP is
  // no ITEM entry and adds nothing.
  app->LoadStrings(
      "<StringTable ID=\"Test.Control|list\">"
      "<String ID=\"ITEM.0\"><Locale LCID=\"0x0009\">first</Locale></String>"
      "<String ID=\"ITEM.2\"><Locale LCID=\"0x0009\">third</Locale></String>"
      "<String ID=\"TOOLTIP\"><Locale LCID=\"0x0009\">not an item</Locale></String>"
      "</StringTable>");
  Build();
  ASSERT_EQ(list->GetItemCount(), 3u);
  EXPECT_EQ(Text(0), u"first");
  EXPECT_EQ(Text(1), u"");
  EXPECT_EQ(Text(2), u"third");
  EXPECT_EQ(RowText(2), u"third");
  // A null table is refused.
  EXPECT_EQ(list->LoadItemsFromStringTable(nullptr), E_INVALIDARG);
}

TEST_F(ListBoxTest, AnItemCountIsReachedInOneExtentUpdateAndShrinksFromTheEnd) {
  Build();
  RCPtr<NotificationLog> log = NotificationLog::Create();
  log->Listen(list, VL::NID_CLIENT_EXTENT_CHANGE);
  // SetItemCount returns the new count. Five items give one extent change, 5 x 14 = 70 pixels
  // tall.
  EXPECT_EQ(list->SetItemCount(5), 5);
  EXPECT_EQ(list->GetItemCount(), 5u);
  EXPECT_EQ(list->GetItem(4).Get(), nullptr) << "items without values";
  EXPECT_EQ(log->Count(VL::NID_CLIENT_EXTENT_CHANGE), 1);
  EXPECT_EQ(list->GetClientExtent().y, 5 * 14);
  list->SetItem(0, VL::MakeStringable(u"kept"));
  // Shrinking drops items from the end, so item 0 keeps its value.
  EXPECT_EQ(list->SetItemCount(2), 2);
  EXPECT_EQ(list->GetItemCount(), 2u);
  EXPECT_EQ(Text(0), u"kept");
}

TEST_F(ListBoxTest, SortingCarriesSelectionAndFlagsWithTheirItemsAndKeepsTheCurrentItemInView) {
  Build();
  // Items b0 to b19 come first, then "C" at 20 and "a" at 21.
  Fill(20, u"b");
  Items({u"C", u"a"});
  // An end of -1 selects the start item alone, here "C".
  ASSERT_EQ(list->SelectRange(20, -1, true), 20);  // "C"
  list->SetItemMarked(21, true);    // "a"
  list->SetItemBlank(3, true);      // "b3"
  ASSERT_EQ(list->EnsureVisible(0), 0);
  ASSERT_EQ(list->GetTopRow(), 0);
  // Case is ignored when sorting: "a" comes first, then the "b" items, then "C" at 21. Selection,
  // anchor, current item, mark and blank flags all move with their items.
  list->SortItems();
  EXPECT_EQ(Text(0), u"a");
  EXPECT_TRUE(list->GetItemMarked(0));
  EXPECT_EQ(Text(21), u"C");
  EXPECT_EQ(Selected(), "21");
  EXPECT_EQ(list->GetSelectedCount(), 1);
  EXPECT_EQ(list->GetCurrentIndex(), 21);
  EXPECT_EQ(list->GetAnchorIndex(), 21);
  // With true the search matches case exactly; the blank flag is read from the record of wherever
  // "b3" ended up.
  const int blank = list->FindItemByText(u"b3", true);
  EXPECT_TRUE(list->GetItemRecord(static_cast<uint32_t>(blank)).blank);
  // The current item, 21, must lie among the six rows starting at the top row.
  EXPECT_GE(21, list->GetTopRow());
  EXPECT_LT(21, list->GetTopRow() + 6) << "the current item stays in view";
}

TEST_F(ListBoxTest, ASortedListSortsEveryInsertion) {
  Build();
  list->sorted = true;
  // Each insertion is sorted with case ignored: pear, Apple and fig become Apple, fig, pear.
  Items({u"pear", u"Apple", u"fig"});
  EXPECT_EQ(Text(0) + u"," + Text(1) + u"," + Text(2), u"Apple,fig,pear");
  // With false "FIG" matches "fig" at 1; with true case must match, and nothing does.
  EXPECT_EQ(list->FindItemByText(u"FIG", false), 1);
  EXPECT_EQ(list->FindItemByText(u"FIG", true), -1);
}

TEST_F(ListBoxTest, ASortedListFilledInOneBatchSortsOnceAndShowsWhatSortingEachInsertionWould) {
  Build([](const RCPtr<VL::LControlDescriptor>& d) { d->className = u"Test.CountingListBox"; });
  list->sorted = true;
  Items({u"pear", u"Apple"});
  // The two items added by SetItemCount have no text, so they sort before "Apple".
  ASSERT_EQ(list->SetItemCount(4), 4);
  EXPECT_EQ(Text(0) + u"," + Text(1) + u"," + Text(2) + u"," + Text(3), u",,Apple,pear") << "new items have no text";

  // From a string table the count is set first, then the texts in table order.
  constexpr int kItems = 400;
  VL::LStringTable::StringMap strings;
  for (int i = 0; i < kItems; ++i) {
    // ITEM.i gets the three-digit text of 400 - i, so ITEM.0 is "400" and ITEM.399 is "001"; table
    // order and text order run opposite.
    strings[VL::StringT<WCHAR, char>::Format(u"ITEM.%d", i)] = VL::StringT<WCHAR, char>::Format(u"%03d", kItems - i);
  }
  // The counter is reset so only the reads made by the load are counted.
  RCPtr<CountingListBox> counting(list);
  counting->reads = 0;
  ASSERT_EQ(list->LoadItemsFromStringTable(VL::LStringTable::Create(strings)), 0);
  ASSERT_EQ(list->GetItemCount(), static_cast<uint32_t>(kItems));
  EXPECT_EQ(Text(0), u"400");
  EXPECT_EQ(Text(kItems - 1), u"001");
  // About three reads per item; sorting the whole list at every insertion read it some 83,000 times.
  EXPECT_LT(counting->reads, 10 * kItems);
}

TEST_F(ListBoxTest, FixedRowsAreTheItemsWithoutATemplate) {
  Build([](const RCPtr<VL::LControlDescriptor>& d) {
    // With the template removed, the three fixed rows named item1 to item3, placed 14 pixels
    // apart, each become an item of their own.
    d->subControls.SetCount(0);
    for (int n = 1; n <= 3; ++n) {
      std::u16string name = u"item" + std::u16string(1, static_cast<char16_t>(u'0' + n));
      RCPtr<VL::LControlDescriptor> row = test::AddPart(d, name.c_str(), u"Framework.ListBoxItem", 0, 14.0 * (n - 1),
                                                        100, 14, std::vector<RCPtr<VL::LLookDescriptor>>(LListBoxItem::kLookCount, test::TextLook(0xFFFFFFFF)));
      // Clipping the text on the horizontal axis keeps the item text from resizing the row.
      row->layout->textOverflowX = VL::kOverflowClip;
    }
  });
  ASSERT_EQ(list->GetItemCount(), 3u);
  EXPECT_EQ(list->GetItemControlCount(), 3);
  // item2 is the second fixed row, so it shows item 1, and setting item 1 changes that row's text.
  EXPECT_EQ(list->GetItemIndexOfItemControl(list->FindChildByName(u"item2")), 1);
  list->SetItem(1, VL::MakeStringable(u"second"));
  EXPECT_EQ(list->FindChildByName(u"item2")->GetText(), u"second");
}

// ---- selection ----

TEST_F(ListBoxTest, AClickSelectsTheItemAloneAndRaisesOneChangeThatAClickAgainDoesNot) {
  Build();
  Fill(8);
  RCPtr<NotificationLog> log = NotificationLog::Create();
  log->Listen(list, VL::NID_SELECTION_CHANGE);
  Click(1);
  Click(3);
  EXPECT_EQ(Selected(), "3");
  // Clicks on two different items each raise one change.
  EXPECT_EQ(log->Count(VL::NID_SELECTION_CHANGE), 2);
  Click(3);
  EXPECT_EQ(log->Count(VL::NID_SELECTION_CHANGE), 2) << "no change, no notification";
  // A row's value is 1.0 while its item is selected and 0.0 otherwise.
  EXPECT_EQ(Row(3)->GetValue(), 1.0) << "the row shows the selection";
  EXPECT_EQ(Row(1)->GetValue(), 0.0);
}

// One click sequence per row, each with the selection that must follow it.
TEST_F(ListBoxTest, TheSelectionTableForSingleExtendedAndToggleLists) {
  struct Step {
    int item;
    int modifiers;
    const char* selected;
    int anchor, current;
  };
  struct Case {
    const char* name;
    bool multi;
    int mode;
    std::vector<Step> steps;
  };
  // Each step gives the clicked item, the modifiers, the selection expected after it, and the
  // expected anchor and current indices. multiSelect with mode 1 is the extended list, with mode 0
  // the toggle list.
  const Case cases[] = {
      {"single ignores modifiers", false, 1,
       {{2, 0, "2", 2, 2}, {5, kShiftClick, "5", 5, 5}, {4, kCtrlClick, "4", 4, 4}}},
      {"extended", true, 1,
       {{1, 0, "1", 1, 1},
        {4, kShiftClick, "1 2 3 4", 1, 4},
        // Control toggles 3 off; the anchor stays, the current item stays.
        {3, kCtrlClick, "1 2 4", 1, 4},
        // Control and Shift add 5 and make it anchor and current.
        {5, kCtrlClick | kShiftClick, "1 2 4 5", 5, 5},
        {0, 0, "0", 0, 0}}},
      {"toggle", true, 0,
       {{2, 0, "2", 2, 2}, {5, 0, "2 5", 5, 5}, {2, 0, "5", 5, 5}, {3, kShiftClick, "3 5", 3, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build();
    list->multiSelect = c.multi;
    list->selectMode = c.mode;
    Fill(8);
    for (const Step& s : c.steps) {
      Click(s.item, s.modifiers);
      EXPECT_EQ(Selected(), s.selected) << "click on " << s.item << " modifiers " << s.modifiers;
      EXPECT_EQ(list->GetAnchorIndex(), s.anchor) << "click on " << s.item;
      EXPECT_EQ(list->GetCurrentIndex(), s.current) << "click on " << s.item;
    }
    // The tree is dropped before the next case builds its own list.
    TearDown();
  }
}

TEST_F(ListBoxTest, DeselectingTheCurrentOrAnchorItemMovesItToASelectedNeighbour) {
  // Items 2 to 5 are selected, with anchor 2 and current 5. Deselecting 5 moves the current item
  // to its selected neighbour 4; deselecting 2 moves the anchor to 3.
  for (int deselected : {5, 2}) {
    SCOPED_TRACE(deselected);
    Build();
    list->multiSelect = true;
    Fill(8);
    Click(2);
    Click(5, kShiftClick);
    EXPECT_EQ(list->DeselectItem(deselected), 0);
    if (deselected == 5) {
      EXPECT_EQ(list->GetCurrentIndex(), 4);
      EXPECT_EQ(list->GetAnchorIndex(), 2);
    } else {
      EXPECT_EQ(list->GetAnchorIndex(), 3);
      EXPECT_EQ(list->GetCurrentIndex(), 5);
    }
    // Deselecting an item that is not selected returns 1.
    EXPECT_EQ(list->DeselectItem(deselected), 1) << "no longer selected";
    TearDown();
  }
}

TEST_F(ListBoxTest, RemovingASelectedItemRaisesAChangeAndTheLastSelectionClearsTheAnchor) {
  Build();
  Fill(4);
  Click(1);
  RCPtr<NotificationLog> log = NotificationLog::Create();
  log->Listen(list, VL::NID_SELECTION_CHANGE);
  // RemoveItem returns the count left, 3. Removing the only selected item raises one change and
  // clears anchor and current to -1.
  ASSERT_EQ(list->RemoveItem(1), 3);  // the item count left
  EXPECT_EQ(log->Count(VL::NID_SELECTION_CHANGE), 1);
  EXPECT_EQ(list->GetSelectedCount(), 0);
  EXPECT_EQ(list->GetAnchorIndex(), -1);
  EXPECT_EQ(list->GetCurrentIndex(), -1);
}

TEST_F(ListBoxTest, ADoubleClickSelectsFirstThenRaisesTheDoubleClick) {
  Build();
  Fill(4);
  RCPtr<NotificationLog> log = NotificationLog::Create();
  log->Listen(list, {VL::NID_SELECTION_CHANGE, VL::NID_ITEM_DOUBLE_CLICKED});
  Click(2, 0, true);
  // Take returns the logged notifications in order; the selection change comes before the double
  // click.
  EXPECT_EQ(log->Take(), "list NID_SELECTION_CHANGE; list NID_ITEM_DOUBLE_CLICKED");
}

TEST_F(ListBoxTest, SelectRangeAndEnsureVisibleRefuseNonItems) {
  Build();
  Fill(3);
  // Start 3 is past the last item and start -1 is no item; both are refused.
  EXPECT_EQ(list->SelectRange(3, -1, true), E_INVALIDARG);
  EXPECT_EQ(list->SelectRange(-1, 1, true), E_INVALIDARG);
  EXPECT_EQ(list->EnsureVisible(3), E_INVALIDARG);
  // The range 1 to 9 stops at item 2. The call returns the start, and the last selected item
  // becomes current.
  EXPECT_EQ(list->SelectRange(1, 9, true), 1) << "a range past the end stops at the end";
  EXPECT_EQ(Selected(), "1 2");
  EXPECT_EQ(list->GetCurrentIndex(), 2);
  // The search ignores case and starts after index 0; wrapping to the start finds item 0.
  EXPECT_EQ(list->SelectItemByText(u"ITEM 0", 0, false), 0) << "searched after 0, then from the start";
  EXPECT_EQ(Selected(), "0");
}

TEST_F(ListBoxTest, EnsureVisibleMakesAnItemBelowTheLastRowAndOneAboveTheTopRow) {
  Build();
  Fill(100);
  // To bring item 20 up from below, it becomes the last of six rows: top = 20 - 5 = 15. Item 3,
  // above the rows, becomes the top row. Item 99 gives 94, the lowest top row for 100 items.
  ASSERT_EQ(list->EnsureVisible(20), 0);
  EXPECT_EQ(list->GetTopRow(), 15) << "item 20 is the last of six rows";
  ASSERT_EQ(list->EnsureVisible(17), 0);
  EXPECT_EQ(list->GetTopRow(), 15) << "already visible";
  ASSERT_EQ(list->EnsureVisible(3), 0);
  EXPECT_EQ(list->GetTopRow(), 3);
  ASSERT_EQ(list->EnsureVisible(99), 0);
  EXPECT_EQ(list->GetTopRow(), 94);
}

// ---- keys ----

TEST_F(ListBoxTest, ArrowKeysMoveTheSelectionSkipUnselectableItemsAndIgnoreOtherModifiers) {
  Build([](const RCPtr<VL::LControlDescriptor>& d) { d->className = u"Test.SkippingListBox"; });
  // Item 1 is "-", which this list refuses to select.
  Items({u"a", u"-", u"b", u"c"});
  EXPECT_EQ(Key(kUp), 0) << "handled though nothing is current";
  EXPECT_EQ(Selected(), "");
  EXPECT_EQ(Key(kDown), 0);
  EXPECT_EQ(Selected(), "0") << "Down without a current item takes the first";
  EXPECT_EQ(Key(kUp), 0);
  EXPECT_EQ(Selected(), "0") << "nothing above the first";
  Key(kDown);
  EXPECT_EQ(Selected(), "2") << "the separator is skipped";
  Key(kUp);
  EXPECT_EQ(Selected(), "0");
  // Down or Up with Control, Enter with Shift and one other word are not handled (1) and leave the
  // selection as it was.
  for (int32_t modified : {kDown | kControl, kEnter | kShift, kUp | kControl, 0x20410000}) {
    EXPECT_EQ(Key(modified), 1) << std::hex << modified;
  }
  EXPECT_EQ(Selected(), "0");
}

TEST_F(ListBoxTest, ShiftArrowsExtendAMultipleSelectionFromTheAnchor) {
  Build();
  list->multiSelect = true;
  Fill(6);
  Click(1);
  // Two Shift+Down presses extend the selection from anchor 1 through 3. A plain Down then selects
  // 4 alone.
  Key(kDown | kShift);
  Key(kDown | kShift);
  EXPECT_EQ(Selected(), "1 2 3");
  EXPECT_EQ(list->GetAnchorIndex(), 1);
  Key(kDown);
  EXPECT_EQ(Selected(), "4");
}

TEST_F(ListBoxTest, EnterActivatesTheCurrentItemAndAPopupListHidesBeforeItSaysSo) {
  for (bool popup : {false, true}) {
    SCOPED_TRACE(popup);
    Build();
    Fill(4);
    list->SetPopupMode(popup);
    RCPtr<NotificationLog> log = NotificationLog::Create();
    log->Listen(list, {VL::NID_ITEM_ACTIVATED, VL::NID_SELECTION_CHANGE});
    // onReceive runs for each logged notification; after activation it holds the list's visibility
    // at the moment ITEM_ACTIVATED arrived.
    bool visibleWhenActivated = true;
    log->onReceive = [&](const VL::ConstRCPtr<VL::LNotification>&) { visibleWhenActivated = list->IsVisible(0); };
    // Enter is still handled (0) with no current item, but nothing is activated.
    EXPECT_EQ(Key(kEnter), 0);
    EXPECT_EQ(log->Count(VL::NID_ITEM_ACTIVATED), 0) << "no current item";
    ASSERT_EQ(list->SelectRange(2, -1, true), 2);
    // Take clears the selection change that SelectRange logged.
    log->Take();
    Key(kEnter);
    EXPECT_EQ(log->Take(), "list NID_ITEM_ACTIVATED");
    EXPECT_EQ(visibleWhenActivated, !popup);
    TearDown();
  }
}

// ---- popup mode ----

TEST_F(ListBoxTest, APopupListFollowsTheHoverSilentlyAndAReleaseOverAnItemActivatesIt) {
  Build();
  Fill(8);
  list->SetPopupMode(true);
  RCPtr<NotificationLog> log = NotificationLog::Create();
  log->Listen(list, {VL::NID_SELECTION_CHANGE, VL::NID_ITEM_ACTIVATED});
  // In popup mode, entering a row selects its item.
  Row(1)->OnMouseEnter();
  EXPECT_EQ(Selected(), "1") << "the hover selects";
  // The press on a row becomes the list's capture; the row itself never is pressed.
  services.mouseButtons = 1;
  Row(1)->OnMouseDown(VL::LMouseButtonParam::Create(1, {5, 5}, 0, false, 1));
  EXPECT_TRUE(list->HasCapture());
  EXPECT_FALSE(Row(1)->HasCapture());
  // Drag down to the fourth row (list point y = 3 * 14 + 5), then outside the items.
  list->OnMouseMove(VL::LPointWithModifiersParam::Create({20, 47}, 0));
  EXPECT_EQ(Selected(), "3");
  list->OnMouseMove(VL::LPointWithModifiersParam::Create({20, 200}, 0));
  EXPECT_EQ(Selected(), "");
  // y 33 lies in the third row (28 to 41), so the release lands on item 2.
  list->OnMouseMove(VL::LPointWithModifiersParam::Create({20, 33}, 0));
  services.mouseButtons = 0;
  list->OnMouseUp(VL::LMouseButtonParam::Create(1, {20, 33}, 0, false, 0));
  EXPECT_EQ(Selected(), "2");
  // Popup mode moves the selection without any selection change; the release raises only the
  // activation and hides the list.
  EXPECT_EQ(log->Take(), "list NID_ITEM_ACTIVATED") << "no selection change in popup mode";
  EXPECT_FALSE(list->IsVisible(0));
}

TEST_F(ListBoxTest, AReleaseOutsideThePopupItemsKeepsAListWhoseParentIsNoDropDown) {
  Build();
  Fill(3);
  list->SetPopupMode(true);
  services.mouseButtons = 1;
  Row(0)->OnMouseDown(VL::LMouseButtonParam::Create(1, {5, 5}, 0, false, 1));
  services.mouseButtons = 0;
  // The release at y 300 is outside every item; the list's parent is the plain root, so the list
  // stays shown.
  list->OnMouseUp(VL::LMouseButtonParam::Create(1, {20, 300}, 0, false, 0));
  EXPECT_TRUE(list->IsVisible(0));
}

// Measuring the rows again in popup mode (a skin re-read of a menu or a drop-down list) keeps the height the
// items give: the client height it asks for is the rows' alone, the frame adds the non-client part once.
TEST_F(ListBoxTest, APopupListMeasuredAgainCountsItsNonClientHeightOnce) {
  Build([](const RCPtr<VL::LControlDescriptor>& descriptor) {
    // The list's first three looks are replaced by flat looks with a 3-pixel border, which is the
    // non-client height the frame adds.
    for (uint32_t i = 0; i < 3; ++i) (*descriptor->skin->lookList)[i] = test::FlatLook(0xFF808080, 3);
  });
  list->SetPopupMode(true);
  Fill(3);
  // Three 14-pixel rows inside a 3-pixel border above and below.
  ASSERT_DOUBLE_EQ(list->GetFrame().height, 3 * 14 + 6);
  // Measuring again must keep both the row height and the frame height, with the border added
  // once.
  list->MeasureItemHeight(Row(0));
  EXPECT_EQ(list->GetItemHeight(), 14);
  EXPECT_DOUBLE_EQ(list->GetFrame().height, 3 * 14 + 6);
}

// ---- rows' looks ----

TEST_F(ListBoxTest, ARowChoosesItsLookFromPointerSelectionMarkAndState) {
  Build();
  Fill(8);
  RCPtr<LListBoxItem> row = Row(0);
  // A threshold of 2 makes the 4-pixel move from (5, 5) to (5, 9) count as a drag.
  ASSERT_EQ(row->SetDragThreshold(2), 0);
  row->OnMouseEnter();
  EXPECT_EQ(row->GetLookIndex(), LListBoxItem::kHoverLook) << "hovered";
  services.mouseButtons = 1;
  row->OnMouseDown(VL::LMouseButtonParam::Create(1, {5, 5}, 0, false, 1));
  row->OnMouseMove(VL::LPointWithModifiersParam::Create({5, 9}, 0));
  EXPECT_EQ(row->GetLookIndex(), LListBoxItem::kSelectedLooks + LListBoxItem::kPressedLook) << "selected by the press, dragged over it: pressed";
  row->OnMouseLeave();
  EXPECT_EQ(row->GetLookIndex(), LListBoxItem::kSelectedLooks + LListBoxItem::kHoverLook) << "dragged off while holding the capture: hover";
  services.mouseButtons = 0;
  row->OnMouseUp(VL::LMouseButtonParam::Create(1, {5, 40}, 0, false, 0));
  EXPECT_EQ(row->GetLookIndex(), LListBoxItem::kSelectedLooks + LListBoxItem::kNormalLook);
  EXPECT_EQ(row->GetActiveLookIndex(), LListBoxItem::kSelectedLooks + LListBoxItem::kNormalLook);
  list->SetItemMarked(0, true);
  EXPECT_EQ(row->GetLookIndex(), LListBoxItem::kSelectedLooks + LListBoxItem::kMarkedLooks + LListBoxItem::kNormalLook);
  list->SetEnabled(false);
  // Disabling the list gives even a selected, marked row the blank look.
  EXPECT_EQ(row->GetLookIndex(), LListBoxItem::kBlankLook) << "selected, marked and disabled";
  list->SetEnabled(true);
  list->SetItemBlank(1, true);
  EXPECT_EQ(Row(1)->GetLookIndex(), LListBoxItem::kBlankLook);
  EXPECT_EQ(RowText(1), u"") << "a blank row shows no text";
  EXPECT_FALSE(row->CanTakeFocus()) << "rows never take the focus";
}

TEST_F(ListBoxTest, RowsTellTheirConditionsWithTheirItem) {
  Build();
  Fill(8);
  // 28 pixels scroll two rows, so row 1 shows item 3, the index the notification carries.
  list->SetScrollOffset({0, 28});
  RCPtr<NotificationLog> log = NotificationLog::Create();
  log->Listen(list, VL::NID_ITEM_HOVER_CONDITION_CHANGE);
  Row(1)->OnMouseEnter();
  ASSERT_EQ(log->received.size(), 1u);
  VL::ConstRCPtr<VL::LItemConditionsParam> item(log->received[0].parameter);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->itemIndex, 3);
  EXPECT_TRUE(item->pointerOver);
  EXPECT_EQ(item->lookIndex, 1);
}

TEST_F(ListBoxTest, TheListsOwnLookFollowsFocusAndEnabledState) {
  Build();
  // The list is made focusable first so SetFocus can give it the focused look.
  list->SetNotFocusable(false);
  EXPECT_GE(list->SetFocus(true), 0);
  EXPECT_EQ(list->GetActiveLookIndex(), LListBox::kFocusedLook);
  list->SetEnabled(false);
  EXPECT_EQ(list->GetActiveLookIndex(), LListBox::kDisabledLook);
}

// ---- layout ----

TEST_F(ListBoxTest, TheRowHeightFollowsTheTemplatesTextAndATemplateWithoutHeightGivesFourteen) {
  test::FixedTextMeasurer measurer;
  struct Case {
    double rowHeight;
    int overflowY;
    int expected;
  };
  // A row of no height of its own that grows with its text takes the text's one line (12 pixels).
  for (const Case& c : {Case{0, VL::kOverflowExpand, 12}, Case{0, VL::kOverflowClip, 14}, Case{20, VL::kOverflowClip, 20}}) {
    Build([&](const RCPtr<VL::LControlDescriptor>& d) {
      const RCPtr<VL::LControlDescriptor>& row = d->subControls[0];
      // Axis 1 is the one the row height is set on, with the row placed at the client's start.
      row->layout->SetAxisRules(1, test::ClientPlacement(0), test::SelfSize(c.rowHeight));
      row->layout->textOverflowY = c.overflowY;
    });
    EXPECT_EQ(list->GetItemHeight(), c.expected) << "height " << c.rowHeight << " overflow " << c.overflowY;
    TearDown();
  }
}

TEST_F(ListBoxTest, AnExpandingTemplateWidensTheListToTheWidestItemAndNarrowsItAgain) {
  // 10 pixels a character: "a much longer item text" is 23 characters (230 pixels), "ab" 20, each
  // plus the text inset.
  test::FixedTextMeasurer measurer;
  Build([](const RCPtr<VL::LControlDescriptor>& d) { d->subControls[0]->layout->textOverflowX = VL::kOverflowExpand; });
  Items({u"ab"});
  const double narrow = list->GetFrame().width;
  Items({u"a much longer item text"});
  EXPECT_EQ(list->GetMaxItemWidth(), 230 + list->GetTextInset());
  // With no scroll bar shown, the frame is exactly the widest item.
  EXPECT_EQ(list->GetFrame().width, list->GetMaxItemWidth()) << "no bar: the widest item";
  // RemoveItem returns the count left. Removing the long item brings the widest width back down to
  // "ab".
  ASSERT_EQ(list->RemoveItem(1), 1);  // the item count left
  EXPECT_EQ(list->GetMaxItemWidth(), 20 + list->GetTextInset());
  EXPECT_LE(list->GetFrame().width, narrow);
}

TEST_F(ListBoxTest, EmptyingAnExpandingListNarrowsItOnceAndARefillMeasuresOnlyTheNewItems) {
  test::FixedTextMeasurer measurer;
  Build([](const RCPtr<VL::LControlDescriptor>& d) { d->subControls[0]->layout->textOverflowX = VL::kOverflowExpand; });
  Items({u"a much longer item text", u"ab", u"a much longer item text", u"abc"});
  // Item 2 is selected so that emptying the list has a selected item to remove.
  Click(2);
  const double wide = list->GetFrame().width;
  RCPtr<NotificationLog> log = NotificationLog::Create();
  log->Listen(list, VL::NID_SELECTION_CHANGE);
  EXPECT_EQ(list->RemoveAllItems(), 0);
  EXPECT_EQ(list->GetItemCount(), 0u);
  EXPECT_EQ(log->Count(VL::NID_SELECTION_CHANGE), 1) << "the selected item's removal still says so";
  EXPECT_EQ(list->GetAnchorIndex(), -1);
  EXPECT_EQ(list->GetCurrentIndex(), -1);
  // An empty list has no widest item, so the width is 0 and the frame narrows.
  EXPECT_EQ(list->GetMaxItemWidth(), 0);
  EXPECT_LT(list->GetFrame().width, wide);
  Items({u"ab"});
  // After the refill only "ab" is measured; the long items removed earlier no longer count.
  EXPECT_EQ(list->GetMaxItemWidth(), 20 + list->GetTextInset());
}

}  // namespace
