// Checked combo boxes on a real checked list: the second look set while an item is checked, the check
// box of the field showing the selected item's state and icon, the list's "NID_ITEM_CHECK_CHANGE" passed on
// with its own parameter, and a list of the wrong class refused.
#include <gtest/gtest.h>

#include "ControlFixture.h"
#include "Controls/Button.h"
#include "Controls/CheckedComboBox.h"
#include "Controls/CheckedListBox.h"
#include "Notification/NotificationNames.h"

namespace {

using test::NotificationLog;
using test::TestControl;
using test::WindowTest;
using VL::ConstRCPtr;
using VL::LCheckedComboBox;
using VL::RCPtr;

constexpr char16_t kCheckedComboClass[] = u"Framework.CheckedComboBox";
constexpr char16_t kCheckedListClass[] = u"Framework.CheckedListBox";
constexpr char16_t kPlainListClass[] = u"Framework.ListBox";
constexpr char16_t kCheckedItemClass[] = u"Framework.CheckedListBoxItem";

// A checked combo box 100 x 20 with a "checkBox" part, its checked list hanging below it with rows of 14
// pixels whose items carry a check box.
class CheckedComboBoxTest : public WindowTest {
 protected:
  void SetUp() override {
    app->factory->RegisterControlClass(kCheckedComboClass, &VL::CreateControl<LCheckedComboBox>);
    app->factory->RegisterControlClass(kCheckedListClass, &VL::CreateControl<VL::LCheckedListBox>);
    app->factory->RegisterControlClass(kPlainListClass, &VL::CreateControl<VL::LListBox>);
    app->factory->RegisterControlClass(kCheckedItemClass, &VL::CreateControl<VL::LCheckedListBoxItem>);
    app->factory->RegisterControlClass(u"Framework.Button", &VL::CreateControl<VL::LButton>);
  }
  void Make(const char16_t* listClass = kCheckedListClass) {
    RCPtr<VL::LControlDescriptor> descriptor = test::Describe(u"root", {test::OpaqueLook()});
    RCPtr<VL::LControlDescriptor> combo =
        test::AddPart(descriptor, u"combo", kCheckedComboClass, 20, 20, 100, 20, test::OpaqueLooks(14));
    test::SetRules(test::AddButton(combo, u"checkBox"), 0, 0, 16, 16);
    RCPtr<VL::LControlDescriptor> item = test::AddDropDownList(combo, listClass, kCheckedItemClass, 14);
    test::SetRules(test::AddButton(item, u"checkBox"), 0, 0, 12, 12);
    root = test::Create(descriptor);
    ASSERT_TRUE(root);
    Attach(root, 300, 200);
    box = RCPtr<LCheckedComboBox>(root->FindChildByName(u"combo"));
  }
  void TearDown() override {
    box = nullptr;
    root = nullptr;
    WindowTest::TearDown();
  }
  void Items(int count) {
    box->SetItemCount(static_cast<uint32_t>(count));
    for (int i = 0; i < count; ++i) EXPECT_EQ(box->SetItemByValue(i, VL::LControl::String::Format(u"item %d", i)), 0);
  }
  RCPtr<VL::LCheckedListBox> List() const { return RCPtr<VL::LCheckedListBox>(box->GetCheckedList()); }
  // A click on the check box of the row showing the item toggles it, as the user's click does.
  void ToggleByRow(int row) {
    ConstRCPtr<VL::LCheckedListBoxItem> item = List()->GetCheckedItemControl(row);
    ASSERT_TRUE(item);
    RCPtr<VL::LControl> check(item->GetCheckBox());
    ASSERT_TRUE(check);
    check->SetValue(check->GetValue() >= 0.5 ? 0.0 : 1.0);
  }

  RCPtr<TestControl> root;
  RCPtr<LCheckedComboBox> box;
};

TEST_F(CheckedComboBoxTest, AnItemCheckedSwitchesToTheSecondLooksAndTheChangeIsPassedOn) {
  Make();
  ASSERT_TRUE(box);
  Items(3);
  box->ShowDropDown(true);
  box->ShowDropDown(false);
  RCPtr<NotificationLog> log = NotificationLog::Create();
  log->Listen(box, VL::NID_ITEM_CHECK_CHANGE);
  RCPtr<NotificationLog> fromList = NotificationLog::Create();
  fromList->Listen(List(), VL::NID_ITEM_CHECK_CHANGE);
  EXPECT_EQ(box->GetActiveLookIndex(), VL::LCheckedComboBox::kFocusLook) << "closed, the focus back from the list";
  ToggleByRow(0);
  EXPECT_EQ(List()->GetCheckedCount(), 1);
  EXPECT_EQ(box->GetActiveLookIndex(), VL::LCheckedComboBox::kCheckedLooks + int{VL::LCheckedComboBox::kFocusLook}) << "the same, with an item checked";
  ASSERT_EQ(log->received.size(), 1u);
  ASSERT_EQ(fromList->received.size(), 1u);
  EXPECT_EQ(log->received[0].parameter.Get(), fromList->received[0].parameter.Get()) << "the list's own parameter";
  ToggleByRow(0);
  EXPECT_EQ(box->GetActiveLookIndex(), VL::LCheckedComboBox::kFocusLook);
  EXPECT_EQ(log->received.size(), 2u);
}

TEST_F(CheckedComboBoxTest, TheFieldsCheckBoxShowsTheSelectedItemsStateAndOutOfRangeKeepsItsValue) {
  Make();
  ASSERT_TRUE(box);
  Items(3);
  List()->SetItemChecked(1, true);
  RCPtr<VL::LButton> check(box->GetCheckBox());
  ASSERT_TRUE(check);
  EXPECT_TRUE(check->UsesParentToolTip());
  box->SetSelectedIndex(1);
  EXPECT_EQ(check->GetValue(), 1.0);
  box->SetSelectedIndex(0);
  EXPECT_EQ(check->GetValue(), 0.0);
  box->SetSelectedIndex(1);
  box->SetSelectedIndex(9);
  EXPECT_EQ(check->GetValue(), 1.0) << "an index out of range leaves the value";
  EXPECT_EQ(box->GetSelectedIndex(), -1);
  box->SetCheckBoxPassive(true);
  EXPECT_TRUE(check->passive);
}

TEST_F(CheckedComboBoxTest, APlainListIsRefused) {
  Make(kPlainListClass);
  EXPECT_FALSE(box) << "Initialize failed: the list is no checked list";
}

}  // namespace
