// Checked list boxes headless in a root window: a click on a row's check box checks, selects and tells
// the item; checks set by the program stay quiet; counts follow removals, item counts and swaps; rows past
// the end hide their check box.
#include <gtest/gtest.h>

#include "Application/FrameworkControlClasses.h"
#include "ControlFixture.h"
#include "Controls/CheckedListBox.h"
#include "Controls/IndexedDataWithValueParam.h"
#include "Notification/NotificationNames.h"
#include "ObjectBase/WrapperStringable.h"

namespace {

using test::NotificationLog;
using test::TestControl;
using VL::LButton;
using VL::LCheckedListBox;
using VL::RCPtr;

// A checked list "list" of six 14-pixel rows at (10, 10), each row with a 12 x 12 "checkBox" at its left.
class CheckedListBoxTest : public test::WindowTest {
 protected:
  // Framework classes are registered first; then the list descriptor and its row template
  // (subControls[0]) are switched to the checked classes before Create, since the factory builds
  // each control by its descriptor's class name.
  void SetUp() override {
    VL::RegisterFrameworkControlClasses(*app->factory);
    RCPtr<VL::LControlDescriptor> descriptor = test::Describe(u"root", {test::OpaqueLook()});
    RCPtr<VL::LControlDescriptor> listDescriptor = test::AddListBox(descriptor, u"list", 10, 10, 100, 84);
    listDescriptor->className = u"Framework.CheckedListBox";
    const RCPtr<VL::LControlDescriptor>& row = listDescriptor->subControls[0];
    row->className = u"Framework.CheckedListBoxItem";
    // Each row gets a 12 x 12 button part at (0, 1), inside the 14-pixel row, with one opaque look
    // per LListBoxItem::kLookCount.
    test::AddPart(row, u"checkBox", u"Framework.Button", 0, 1, 12, 12,
                  std::vector<RCPtr<VL::LLookDescriptor>>(VL::LListBoxItem::kLookCount, test::OpaqueLook()));
    root = test::Create(descriptor);
    Attach(root, 200, 200);
    list = RCPtr<LCheckedListBox>(root->FindChildByName(u"list"));
    ASSERT_TRUE(list);
  }
  void TearDown() override {
    list = nullptr;
    root = nullptr;
    WindowTest::TearDown();
  }
  // InsertItem is expected to return the index it inserted at; an ASSERT in this void helper only
  // leaves Fill, so the calling test goes on after a failure.
  void Fill(int count) {
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(list->InsertItem(i, VL::MakeStringable(VL::StringT<WCHAR, char>::Format(u"item %d", i))), i);
    }
  }
  // The row index is a display row; GetCheckedItemControl gives that row's item control and
  // GetCheckBox its button.
  RCPtr<LButton> Box(int row) const { return RCPtr<LButton>(list->GetCheckedItemControl(row)->GetCheckBox()); }
  // A full pointer sequence at (4, 4), inside the 12 x 12 box, with services.mouseButtons kept in
  // step with each event.
  void ClickBox(int row) {
    RCPtr<LButton> box = Box(row);
    box->OnMouseEnter();
    services.mouseButtons = 1;
    box->OnMouseDown(VL::LMouseButtonParam::Create(1, {4, 4}, 0, false, 1));
    services.mouseButtons = 0;
    box->OnMouseUp(VL::LMouseButtonParam::Create(1, {4, 4}, 0, false, 0));
    box->OnMouseLeave();
  }

  RCPtr<TestControl> root;
  RCPtr<LCheckedListBox> list;
};

// The whole list is selected first, so the click is seen to leave row 2 selected alone; the
// selection change is logged before the check change, whose parameter carries index 2 and value
// 1.0, and a second click reports 0.0.
TEST_F(CheckedListBoxTest, ClickingACheckBoxChecksSelectsAndThenTellsTheItemAndItsValue) {
  Fill(4);
  ASSERT_EQ(list->SelectRange(0, -1, true), 0);
  RCPtr<NotificationLog> log = NotificationLog::Create();
  log->Listen(list, {VL::NID_SELECTION_CHANGE, VL::NID_ITEM_CHECK_CHANGE});
  ClickBox(2);
  EXPECT_TRUE(list->IsItemChecked(2));
  EXPECT_EQ(list->GetCheckedCount(), 1);
  EXPECT_EQ(list->GetSelectedIndices(), std::vector<uint32_t>{2}) << "selected alone";
  EXPECT_EQ(log->Take(), "list NID_SELECTION_CHANGE; list NID_ITEM_CHECK_CHANGE");
  VL::ConstRCPtr<VL::LIndexedDataWithValueParam> change(log->received.back().parameter);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->index, 2);
  EXPECT_EQ(change->value, 1.0);
  ClickBox(2);
  EXPECT_FALSE(list->IsItemChecked(2));
  VL::ConstRCPtr<VL::LIndexedDataWithValueParam> again(log->received.back().parameter);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->value, 0.0);
  EXPECT_EQ(list->GetCheckedCount(), 0);
}

// Traced: rows 2 and 3 are checked; the swap gives the order item 2 (checked), item 1, item 0,
// item 3 (checked); removing row 0 drops a checked item, leaving 3 items and 1 check (item 3 at
// index 2); cutting the count to 2 drops that one, leaving none.
TEST_F(CheckedListBoxTest, AProgramsCheckShowsQuietlyAndCountsFollowRemovalsItemCountsAndSwaps) {
  Fill(4);
  RCPtr<NotificationLog> log = NotificationLog::Create();
  log->Listen(list, VL::NID_ITEM_CHECK_CHANGE);
  // Checks set by the program move the box's value but send no NID_ITEM_CHECK_CHANGE.
  list->SetItemChecked(2, true);
  list->SetItemChecked(3, true);
  EXPECT_EQ(Box(2)->GetValue(), 1.0);
  EXPECT_EQ(log->Count(VL::NID_ITEM_CHECK_CHANGE), 0);
  EXPECT_EQ(list->GetCheckedCount(), 2);
  list->SwapItems(0, 2);
  list->RefreshRowsFrom(0);
  EXPECT_TRUE(list->IsItemChecked(0));
  EXPECT_FALSE(list->IsItemChecked(2));
  EXPECT_EQ(list->GetItemText(0), u"item 2") << "the check went with its item";
  ASSERT_EQ(list->RemoveItem(0), 3);  // the item count left
  EXPECT_EQ(list->GetCheckedCount(), 1);
  EXPECT_EQ(list->SetItemCount(2), 2);
  EXPECT_EQ(list->GetCheckedCount(), 0) << "the checked item 3 went with the count";
  // With two items, row 1 keeps a visible box and row 2, past the end, hides it.
  EXPECT_TRUE(Box(1)->IsVisible(0));
  EXPECT_FALSE(Box(2)->IsVisible(0)) << "rows past the end show no check box";
  // Index 5 is past the count: it reads as not checked and with no icon.
  EXPECT_FALSE(list->IsItemChecked(5));
  EXPECT_FALSE(list->GetItemIcon(5));
}

// With checkBoxesToggle off, the click is reported as NID_ITEM_CHECKBOX_CLICKED with the row index
// and the box's unchanged value 0.0, and no check change follows.
TEST_F(CheckedListBoxTest, WithoutToggleTheClickIsToldAndTheBoxKeepsItsValue) {
  list->checkBoxesToggle = false;
  Fill(3);
  RCPtr<NotificationLog> log = NotificationLog::Create();
  log->Listen(list, {VL::NID_ITEM_CHECKBOX_CLICKED, VL::NID_ITEM_CHECK_CHANGE});
  ClickBox(1);
  EXPECT_EQ(log->Take(), "list NID_ITEM_CHECKBOX_CLICKED");
  VL::ConstRCPtr<VL::LIndexedDataWithValueParam> click(log->received.back().parameter);
  ASSERT_TRUE(click);
  EXPECT_EQ(click->index, 1);
  EXPECT_EQ(click->value, 0.0);
  EXPECT_FALSE(list->IsItemChecked(1));
}

// The pointer entering the check box keeps its row in kHoverLook and leaving returns it to
// kNormalLook; the check box itself cannot take focus.
TEST_F(CheckedListBoxTest, TheRowStaysHoveredWhileThePointerIsOnItsCheckBox) {
  Fill(2);
  RCPtr<VL::LCheckedListBoxItem> row(list->GetCheckedItemControl(0));
  Box(0)->OnMouseEnter();
  EXPECT_EQ(row->GetLookIndex(), VL::LListBoxItem::kHoverLook);
  Box(0)->OnMouseLeave();
  EXPECT_EQ(row->GetLookIndex(), VL::LListBoxItem::kNormalLook);
  EXPECT_FALSE(Box(0)->CanTakeFocus());
}

}  // namespace
