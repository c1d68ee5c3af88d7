// Combo menus side by side in a 300 x 200 root, driven through the root window's mouse input: the menu
// kept inside the top control, press-drag-release onto an item, the pointer moving the open menu to a
// sibling, a press-drag carried from one field's menu onto a sibling field and into its menu, and a disabled
// field that never opens.
#include <gtest/gtest.h>

#include "Application/FrameworkControlClasses.h"
#include "ControlFixture.h"
#include "Controls/ComboMenu.h"
#include "Controls/MenuItemDescriptor.h"
#include "Notification/NotificationNames.h"

namespace {

using test::TestControl;
using test::WindowTest;
using VL::LComboMenu;
using VL::LMenuDescriptor;
using VL::LPopupMenu;
using VL::RCPtr;

// Fixture with the framework's classes registered, "file" at x 0 and "edit" at x 200, each given a
// three-item menu before every test; tests feed points in root coordinates through
// WindowLeftButton and WindowMove.
class ComboMenuTest : public WindowTest {
 protected:
  void SetUp() override {
    // The factory must know the framework classes before test::Create builds the descriptor that
    // names them.
    VL::RegisterFrameworkControlClasses(*app->factory);
    RCPtr<VL::LControlDescriptor> descriptor = test::Describe(u"root", {test::OpaqueLook()});
    test::AddComboMenu(descriptor, u"file", 0);
    test::AddComboMenu(descriptor, u"edit", 200);
    root = test::Create(descriptor);
    Attach(root, 300, 200);
    file = RCPtr<LComboMenu>(root->FindChildByName(u"file"));
    edit = RCPtr<LComboMenu>(root->FindChildByName(u"edit"));
    // Every test dereferences both fields and their popups, so a missing one stops setup here.
    ASSERT_TRUE(file && edit && file->GetPopupMenu() && edit->GetPopupMenu());
    for (const RCPtr<LComboMenu>& menu : {file, edit}) {
      RCPtr<LMenuDescriptor> items = LMenuDescriptor::Create();
      for (int i = 0; i < 3; ++i) {
        // Appending at i in order makes InsertNewItem return 0, 1, 2; item i reads "item i" and
        // carries the command "CMD_i".
        ASSERT_EQ(items->InsertNewItem(static_cast<uint32_t>(i), VL::StringT<WCHAR, char>::Format(u"item %d", i),
                                       VL::StringT<WCHAR, char>::Format(u"CMD_%d", i), true, false),
                  i);
      }
      ASSERT_EQ(Popup(menu)->SetMenu(items), 0);
    }
  }
  void TearDown() override {
    // The fields are released before the root, and the base tears down the window last.
    file = edit = nullptr;
    root = nullptr;
    WindowTest::TearDown();
  }
  // Narrows a field's popup to LPopupMenu for the frame, current index, capture and focus checks.
  static RCPtr<LPopupMenu> Popup(const RCPtr<LComboMenu>& menu) { return RCPtr<LPopupMenu>(menu->GetPopupMenu()); }
  // Action 0 is a press and 1 a release.
  void Button(int action, VL::PointT<LONG> point) { WindowLeftButton(action, point); }
  void Move(VL::PointT<LONG> point) { WindowMove(point); }

  RCPtr<TestControl> root;
  RCPtr<LComboMenu> file;
  RCPtr<LComboMenu> edit;
};

TEST_F(ComboMenuTest, AMenuThatWouldPassTheTopControlsRightEdgeMovesLeft) {
  ASSERT_EQ(edit->ShowDropDown(true), 0);
  // The relayout applies the opened menu's place so that GetFrame reads it.
  ASSERT_GE(root->RelayoutFromRules(), 0);
  // A frame x of -50 from the field at 200 puts the menu at 150 in the root, as the drag test
  // below confirms.
  EXPECT_EQ(Popup(edit)->GetFrame().x, -50) << "ends at the top control's right edge (300)";
  ASSERT_EQ(file->ShowDropDown(true), 0);
  ASSERT_GE(root->RelayoutFromRules(), 0);
  EXPECT_EQ(Popup(file)->GetFrame().x, 10) << "fits: the skin's place";
  EXPECT_EQ(file->GetActiveLookIndex(), LComboMenu::kOpenLook);
}

TEST_F(ComboMenuTest, PressDragOntoTheThirdItemAndReleaseActivatesItAndCloses) {
  Button(0, {20, 10});
  ASSERT_TRUE(file->IsDropDownOpen());
  EXPECT_EQ(file->GetActiveLookIndex(), LComboMenu::kOpenLook);
  const VL::PointT<double> at = Popup(file)->GetPositionInRoot();
  // Rows are 20 high, so the third spans at.y + 40 to at.y + 60 and +45 lands inside it.
  const VL::PointT<LONG> third{static_cast<LONG>(at.x + 20), static_cast<LONG>(at.y + 2 * 20 + 5)};
  // Passing over the first row first makes the pointer enter the menu before reaching the third.
  Move({static_cast<LONG>(at.x + 20), static_cast<LONG>(at.y + 5)});
  Move(third);
  EXPECT_EQ(Popup(file)->GetCurrentIndex(), 2);
  Button(1, third);
  EXPECT_FALSE(file->IsDropDownOpen());
  EXPECT_EQ(file->GetActiveLookIndex(), LComboMenu::kNormalLook) << "the pointer is not over the field";
  // Closing hides the popup; the field still holds it as the child "popupMenu".
  EXPECT_TRUE(root->FindChildByName(u"file")->FindChildByName(u"popupMenu")) << "a field's menu is never removed";
}

TEST_F(ComboMenuTest, ThePointerEnteringASiblingMovesTheOpenMenuToIt) {
  ASSERT_EQ(file->ShowDropDown(true), 0);
  ASSERT_TRUE(file->IsDropDownOpen());
  // (220, 10) lies over "edit": a plain move, with no press, carries the open menu across.
  Move({220, 10});
  EXPECT_FALSE(file->IsDropDownOpen());
  EXPECT_TRUE(edit->IsDropDownOpen());
  EXPECT_TRUE(Popup(edit)->HasFocus());
  EXPECT_EQ(file->GetActiveLookIndex(), LComboMenu::kNormalLook);
}

// "file" opens its menu at (10, 20) of the root; "edit" (at 200) opens its own at 150, its right edge on the
// root's 300. Rows are 20 high.
TEST_F(ComboMenuTest, APressDragFromOneMenuOntoASiblingFieldOpensThatMenuAndAReleaseThereChooses) {
  RCPtr<test::NotificationLog> log = test::NotificationLog::Create();
  log->Listen(Popup(edit), VL::NID_ITEM_ACTIVATED);
  Button(0, {20, 10});
  ASSERT_TRUE(file->IsDropDownOpen());
  // With the menu's top at root y 20, row 0 spans 20 to 40, so y 35 makes item 0 current.
  Move({40, 35});
  EXPECT_EQ(Popup(file)->GetCurrentIndex(), 0);
  Move({220, 10});
  EXPECT_TRUE(edit->IsDropDownOpen());
  EXPECT_FALSE(file->IsDropDownOpen()) << "one menu of the bar open at a time";
  EXPECT_TRUE(Popup(edit)->HasCapture()) << "the press goes on in the sibling's menu";
  EXPECT_TRUE(Popup(edit)->HasFocus());
  ASSERT_GE(root->RelayoutFromRules(), 0);
  ASSERT_EQ(Popup(edit)->GetPositionInRoot().x, 150);
  // Edit's menu also starts at y 20, so y 45 falls in row 1 (40 to 60) and y 65 in row 2 (60 to
  // 80).
  Move({200, 45});
  Move({200, 65});
  EXPECT_EQ(Popup(edit)->GetCurrentIndex(), 2);
  Button(1, {200, 65});
  // One release yields two NID_ITEM_ACTIVATED notifications at the edit popup.
  EXPECT_EQ(log->Count(VL::NID_ITEM_ACTIVATED), 2) << "the popup's and the list's";
  EXPECT_FALSE(edit->IsDropDownOpen());
  EXPECT_FALSE(file->IsDropDownOpen());
}

// Over its own field the menu keeps the drag; from a sibling's menu the drag comes back to the first field.
TEST_F(ComboMenuTest, APressDragOverItsOwnFieldKeepsTheMenuAndReturnsFromASibling) {
  Button(0, {20, 10});
  ASSERT_TRUE(file->IsDropDownOpen());
  Move({40, 35});
  // (30, 10) is back over "file" itself, which keeps its menu and capture rather than reopening.
  Move({30, 10});
  EXPECT_TRUE(file->IsDropDownOpen());
  EXPECT_TRUE(Popup(file)->HasCapture());
  // y 55 lies in row 1, 40 to 60.
  Move({40, 55});
  EXPECT_EQ(Popup(file)->GetCurrentIndex(), 1);
  Move({220, 10});
  EXPECT_TRUE(edit->IsDropDownOpen());
  EXPECT_FALSE(file->IsDropDownOpen());
  Move({200, 45});
  // The drag returns from edit's menu to "file", which reopens its own menu and takes the capture
  // back.
  Move({20, 10});
  EXPECT_TRUE(file->IsDropDownOpen());
  EXPECT_FALSE(edit->IsDropDownOpen());
  EXPECT_TRUE(Popup(file)->HasCapture());
  Move({40, 55});
  EXPECT_EQ(Popup(file)->GetCurrentIndex(), 1);
  Button(1, {40, 55});
  EXPECT_FALSE(file->IsDropDownOpen());
}

TEST_F(ComboMenuTest, ADisabledFieldShowsItsLookAndNeverOpens) {
  file->SetEnabled(false);
  EXPECT_EQ(file->GetActiveLookIndex(), LComboMenu::kDisabledLook);
  // A full press and release over the disabled field.
  Button(0, {20, 10});
  Button(1, {20, 10});
  EXPECT_FALSE(file->IsDropDownOpen());
}

}  // namespace
