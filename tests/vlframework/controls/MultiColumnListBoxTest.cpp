// Multi-column list boxes headless in a root window: header clicks sort every column by one column's texts
// with only A to Z folded, ascending and descending in turn; rows keep their cells, marks and selection; a
// column's selection is mirrored with one notification of the whole; the columns scroll together; a sort
// that fails leaves every column heard.
#include <gtest/gtest.h>

#include <string>

#include "Application/FrameworkControlClasses.h"
#include "ControlFixture.h"
#include "Controls/MultiColumnListBox.h"
#include "Notification/NotificationId.h"
#include "Notification/NotificationNames.h"
#include "ObjectBase/WrapperStringable.h"
#include "Utilities/Exception.h"

namespace {

using test::NotificationLog;
using test::TestControl;
using VL::LMultiColumnListBox;
using VL::RCPtr;

// Two columns of four 14-pixel rows under two 20-pixel headers; a third column named with a gap (3) is
// not a column.
class MultiColumnListBoxTest : public test::WindowTest {
 protected:
  // Every control class is registered on the factory before test::Create builds the tree; the
  // descriptor names "Framework.listbox2ColumnSortable" and "Framework.listboxNoScroll", which the
  // factory could not otherwise make.
  void SetUp() override {
    VL::RegisterFrameworkControlClasses(*app->factory);
    RCPtr<VL::LControlDescriptor> descriptor = test::Describe(u"root", {test::OpaqueLook()});
    // The 180 x 76 panel fits the parts added below: three 60-pixel columns side by side (3 x 60 =
    // 180), 20-pixel headers on top, and 56-pixel lists under them (20 + 56 = 76).
    RCPtr<VL::LControlDescriptor> panel =
        test::AddPart(descriptor, u"table", u"Framework.listbox2ColumnSortable", 10, 10, 180, 76);
    for (int n : {1, 2, 3}) {
      const std::u16string digit(1, static_cast<char16_t>(u'0' + n));
      test::AddListBox(panel, (u"listboxNoScroll" + digit).c_str(), 60.0 * (n - 1), 20, 60, 56)->className =
          u"Framework.listboxNoScroll";
      // The name applies to the list box just appended, which is the panel's last sub-control. The
      // names then run 1, 2, 4.
      if (n == 3) panel->subControls[panel->subControls.GetCount() - 1]->name = u"listboxNoScroll4";
      // Only the first two columns get a header. Each header is a button given kLookCount opaque
      // looks.
      if (n < 3) {
        test::AddPart(panel, (u"buttonColumnHeader" + digit).c_str(), u"Framework.Button", 60.0 * (n - 1), 0, 60, 20,
                      std::vector<RCPtr<VL::LLookDescriptor>>(VL::LListBoxItem::kLookCount, test::OpaqueLook()));
      }
    }
    root = test::Create(descriptor);
    Attach(root, 200, 200);
    // The part named "table" is held as a multi-column list box; the ASSERT stops the test when
    // that holder comes out empty.
    table = RCPtr<LMultiColumnListBox>(root->FindChildByName(u"table"));
    ASSERT_TRUE(table);
  }
  void TearDown() override {
    // The fixture drops its holds on the controls before the base teardown runs.
    table = nullptr;
    root = nullptr;
    WindowTest::TearDown();
  }
  // Each pair becomes one row: its first text is appended to column 0 and its second to column 1.
  // Each ASSERT checks that the item landed at the column's old end. Because this is a void
  // helper, a failed ASSERT leaves only the helper.
  void Rows(std::initializer_list<std::pair<const char16_t*, const char16_t*>> rows) {
    for (const auto& [first, second] : rows) {
      for (int c = 0; c < 2; ++c) {
        VL::LListBox& column = *table->GetColumn(c);
        const int end = static_cast<int>(column.GetItemCount());
        ASSERT_EQ(column.InsertItem(end, VL::MakeStringable(c == 0 ? first : second)), end);
      }
    }
  }
  // The rows as "first/second" joined by spaces.
  std::u16string Table() const {
    std::u16string out;
    // The row count is read from column 0 alone; the columns are expected to stay the same length.
    for (int r = 0; r < static_cast<int>(table->GetColumn(0)->GetItemCount()); ++r) {
      out += (out.empty() ? u"" : u" ") + std::u16string(table->GetCellText(0, r).GetText()) + u"/" +
             table->GetCellText(1, r).GetText();
    }
    return out;
  }
  void ClickHeader(int index) {
    // A left click at (5, 5) lands inside the 60 x 20 header.
    table->GetHeader(index)->OnLeftClick(VL::LMouseButtonParam::Create(1, {5, 5}, 0, false, 0));
  }

  RCPtr<TestControl> root;
  RCPtr<LMultiColumnListBox> table;
};

TEST_F(MultiColumnListBoxTest, ColumnsStopAtTheFirstGapAndOnlyTheFirstTakesTheFocus) {
  // Two columns, because the third list box's name skips 3.
  EXPECT_EQ(table->GetColumnCount(), 2);
  EXPECT_FALSE(table->GetColumn(1)->CanTakeFocus());
  EXPECT_TRUE(table->GetColumn(0)->CanTakeFocus());
}

TEST_F(MultiColumnListBoxTest, HeaderClicksSortByTheirColumnAscendingThenDescendingWithOnlyAToZFolded) {
  Rows({{u"b", u"1"}, {u"a2", u"2"}, {u"B1", u"3"}, {u"\u00C9", u"4"}, {u"a", u"5"}});
  struct Step {
    int header;
    const char16_t* rows;
  };
  // A prefix comes first ("a" before "a2", "b" before "B1"); "É" (U+00C9) is no ASCII letter and sorts
  // after every one of them by its code.
  for (const Step& s : {Step{0, u"a/5 a2/2 b/1 B1/3 \u00C9/4"}, Step{0, u"\u00C9/4 B1/3 b/1 a2/2 a/5"},
                        Step{1, u"b/1 a2/2 B1/3 \u00C9/4 a/5"}, Step{0, u"a/5 a2/2 b/1 B1/3 \u00C9/4"}}) {
    ClickHeader(s.header);
    EXPECT_EQ(Table(), s.rows) << "after a click on header " << s.header;
  }
}

TEST_F(MultiColumnListBoxTest, ASortCarriesEachRowsMarkAndSelectionAcrossAllColumns) {
  Rows({{u"c", u"x"}, {u"a", u"y"}, {u"b", u"z"}});
  // Row 0 ("c") is marked in column 0. Row 1 ("a/y") is selected through column 1, and the next
  // line checks that column 0 mirrors it.
  table->GetColumn(0)->SetItemMarked(0, true);
  ASSERT_EQ(table->GetColumn(1)->SelectRange(1, -1, true), 1);
  ASSERT_EQ(table->GetColumn(0)->GetSelectedIndices(), std::vector<uint32_t>{1});
  ASSERT_EQ(table->PerformSort(0), 0);
  // After the sort, "a/y" is at row 0, so the selection follows it there; "c/x" is at row 2, so
  // the mark follows it there.
  EXPECT_EQ(Table(), u"a/y b/z c/x");
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(table->GetColumn(c)->GetSelectedIndices(), std::vector<uint32_t>{0}) << "column " << c;
    EXPECT_TRUE(table->GetColumn(c)->GetItemMarked(2)) << "column " << c;
  }
  EXPECT_EQ(table->PerformSort(2), E_INVALIDARG) << "no such column";
}

TEST_F(MultiColumnListBoxTest, AColumnsSelectionIsMirroredWithOneNotificationOfTheWhole) {
  Rows({{u"a", u"1"}, {u"b", u"2"}, {u"c", u"3"}});
  // Column 0 selects row 0 before the log starts, so only the next change is counted.
  ASSERT_EQ(table->GetColumn(0)->SelectRange(0, -1, true), 0);
  RCPtr<NotificationLog> log = NotificationLog::Create();
  log->Listen(table, VL::NID_SELECTION_CHANGE);
  // A single new selection in column 1 gives the table one NID_SELECTION_CHANGE and moves column 0
  // from row 0 to row 2.
  ASSERT_EQ(table->GetColumn(1)->SelectRange(2, -1, true), 2);
  EXPECT_EQ(log->Count(VL::NID_SELECTION_CHANGE), 1);
  EXPECT_EQ(table->GetColumn(0)->GetSelectedIndices(), std::vector<uint32_t>{2}) << "the old row deselected";
}

TEST_F(MultiColumnListBoxTest, TheColumnsScrollTogetherWhileTheHeadersStay) {
  Rows({{u"a", u"1"}, {u"b", u"2"}, {u"c", u"3"}, {u"d", u"4"}, {u"e", u"5"}, {u"f", u"6"}});
  const double headerY = table->GetHeader(0)->GetFrame().y - table->GetScrollOffset().y;
  // 28 pixels is two 14-pixel rows, so both columns show row 2 at the top. The header's y minus
  // the panel offset stays the same, so the header does not move with the rows.
  table->SetScrollOffset({0, 28});
  EXPECT_EQ(table->GetColumn(0)->GetTopRow(), 2);
  EXPECT_EQ(table->GetColumn(1)->GetTopRow(), 2);
  EXPECT_EQ(table->GetHeader(0)->GetFrame().y - table->GetScrollOffset().y, headerY);
  // Bringing row 5 into view through column 0 moves the panel to column 0's offset, and column 1
  // follows the panel.
  ASSERT_EQ(table->GetColumn(0)->EnsureVisible(5), 0);
  EXPECT_EQ(table->GetScrollOffset().y, table->GetColumn(0)->GetScrollOffset().y) << "column 1 leads the panel";
  EXPECT_EQ(table->GetColumn(1)->GetTopRow(), table->GetColumn(0)->GetTopRow());
}

TEST_F(MultiColumnListBoxTest, ARowHoveredInOneColumnShowsHoveredInEveryColumnUntilThePointerLeaves) {
  Rows({{u"a", u"1"}, {u"b", u"2"}, {u"c", u"3"}});
  RCPtr<VL::LListBoxItem> first(table->GetColumn(0)->GetItemControl(2));
  RCPtr<VL::LListBoxItem> second(table->GetColumn(1)->GetItemControl(2));
  // Entering row 2 of column 1 gives row 2 of column 0 the hover look too, while row 1 keeps the
  // normal look. Leaving clears both.
  second->OnMouseEnter();
  EXPECT_EQ(first->GetLookIndex(), VL::LListBoxItem::kHoverLook) << "hovered through the override";
  EXPECT_EQ(second->GetLookIndex(), VL::LListBoxItem::kHoverLook);
  EXPECT_EQ(table->GetColumn(1)->GetItemControl(1)->GetLookIndex(), VL::LListBoxItem::kNormalLook) << "other rows stay";
  second->OnMouseLeave();
  EXPECT_EQ(first->GetLookIndex(), VL::LListBoxItem::kNormalLook);
}

TEST_F(MultiColumnListBoxTest, ASortThatFailsLeavesEveryColumnHeard) {
  Rows({{u"b", u"1"}, {u"a", u"2"}});
  // A column no longer heard makes the sort's unsubscription fail.
  table->OnUnregister(table->GetColumn(1), VL::NotificationIdFromName(VL::NID_SELECTION_CHANGE));
  EXPECT_THROW((void)table->PerformSort(0), VL::FailedResultException);
  RCPtr<NotificationLog> log = NotificationLog::Create();
  log->Listen(table, VL::NID_SELECTION_CHANGE);
  // After the throw, a selection in either column still notifies the table and is mirrored, which
  // shows that both columns are heard again.
  ASSERT_EQ(table->GetColumn(1)->SelectRange(1, -1, true), 1);
  EXPECT_EQ(log->Count(VL::NID_SELECTION_CHANGE), 1);
  EXPECT_EQ(table->GetColumn(0)->GetSelectedIndices(), std::vector<uint32_t>{1});
  ASSERT_EQ(table->GetColumn(0)->SelectRange(0, -1, true), 0);
  EXPECT_EQ(log->Count(VL::NID_SELECTION_CHANGE), 2);
}

}  // namespace
