// Combo boxes on a real list box, with synthetic input through the root window: the press-drag-release
// gesture, the second press that closes, the list opening below or above within the window, keys, the
// selection and text rules, items from the string table, and the looks.
#include <gtest/gtest.h>

#include "Application/GlobalHotKeyManager.h"
#include "ControlFixture.h"
#include "Controls/ComboBox.h"
#include "Controls/ListBox.h"
#include "Controls/ListBoxItem.h"
#include "Controls/TextBox.h"
#include "Controls/TextValidationParams.h"
#include "Notification/NotificationNames.h"
#include "ObjectBase/WrapperStringable.h"

namespace {

using test::NotificationLog;
using test::Place;
using test::TestControl;
using test::WindowTest;
using VL::ConstRCPtr;
using VL::KeyCode;
using VL::LComboBox;
using VL::LListBox;
using VL::RCPtr;

constexpr char16_t kComboClass[] = u"Framework.ComboBox";
constexpr char16_t kListClass[] = u"Framework.ListBox";
constexpr char16_t kItemClass[] = u"Framework.ListBoxItem";
constexpr char16_t kTextBoxClass[] = u"Framework.TextBox";

constexpr int kVirtualKeyEscape = 0x1B;
constexpr int kVirtualKeyDown = 0x28;
constexpr int kVirtualKeyEnter = 0x0D;
constexpr int kVirtualKeyF5 = 0x74;
constexpr int kRowHeight = 14;

// A root of 300 x 140 (the window's client height too) holding the combo box "combo", 100 x 20, whose
// list hangs from its bottom edge as the shipped skin places it, with rows of 14 pixels.
class ComboBoxTest : public WindowTest {
 protected:
  void SetUp() override {
    app->factory->RegisterControlClass(kComboClass, &VL::CreateControl<LComboBox>);
    app->factory->RegisterControlClass(kListClass, &VL::CreateControl<LListBox>);
    app->factory->RegisterControlClass(kItemClass, &VL::CreateControl<VL::LListBoxItem>);
    app->factory->RegisterControlClass(kTextBoxClass, &VL::CreateControl<VL::LTextBox>);
    descriptor = test::Describe(u"root", {test::OpaqueLook()});
    combo = test::AddPart(descriptor, u"combo", kComboClass, 20, 60, 100, 20, test::OpaqueLooks(7));
    test::AddDropDownList(combo, kListClass, kItemClass, kRowHeight);
  }
  // Builds the tree; the combo's top at comboTop in a window whose client area is windowHeight high.
  void Make(double comboTop = 60, LONG windowHeight = 140) {
    combo->layout->SetAxisRules(1, test::ClientPlacement(comboTop), test::SelfSize(20));
    root = test::Create(descriptor);
    ASSERT_TRUE(root);
    Attach(root, 300, windowHeight);
    window->SetClientRect({100, 50, 300, windowHeight});
    box = RCPtr<LComboBox>(root->FindChildByName(u"combo"));
    ASSERT_TRUE(box);
    list = RCPtr<LListBox>(box->GetListBox());
    ASSERT_TRUE(list);
    log = NotificationLog::Create();
    log->Listen(box, {VL::NID_SELECTION_CHANGE, VL::NID_DROPDOWN_OPENING});
  }
  void TearDown() override {
    log = nullptr;
    list = nullptr;
    box = nullptr;
    root = nullptr;
    WindowTest::TearDown();
  }

  void Items(std::initializer_list<const char16_t*> texts) {
    box->SetItemCount(static_cast<uint32_t>(texts.size()));
    int i = 0;
    for (const char16_t* text : texts) EXPECT_EQ(box->SetItemByValue(i++, text), 0);
  }
  int Selections() const { return log->Count(VL::NID_SELECTION_CHANGE); }
  std::u16string Text() const { return std::u16string(box->GetText().GetText()); }

  // ---- input through the root window, as the system window hands it on (client coordinates) ----
  void Press(VL::PointT<LONG> point) { Button(0, point); }
  void Release(VL::PointT<LONG> point) { Button(1, point); }
  void Button(int action, VL::PointT<LONG> point) { WindowLeftButton(action, point); }
  void Move(VL::PointT<LONG> point) { WindowMove(point); }
  void Key(int virtualKey) {
    ASSERT_TRUE(window->GetFocusControl());
    window->OnKey(VL::LKeyParam::Create(KeyCode::FromVirtualKey(virtualKey, true, 0, 0), 0));
  }

  RCPtr<VL::LControlDescriptor> descriptor;
  RCPtr<VL::LControlDescriptor> combo;
  RCPtr<TestControl> root;
  RCPtr<LComboBox> box;
  RCPtr<LListBox> list;
  RCPtr<NotificationLog> log;
};

TEST_F(ComboBoxTest, PressDragToAnItemAndReleaseSelectsItWithOneSelectionChange) {
  Make();
  Items({u"44100", u"48000", u"88200", u"96000"});
  ASSERT_EQ(box->SetSelectedIndex(0), 0);
  log->Take();
  log->received.clear();
  Press({30, 65});
  ASSERT_TRUE(box->IsDropDownOpen()) << "the press opened the list";
  EXPECT_EQ(log->Count(VL::NID_DROPDOWN_OPENING), 1);
  EXPECT_EQ(window->GetCaptureControl().Get(), list.Get()) << "the press goes on as the list's";
  EXPECT_TRUE(list->HasFocus());
  EXPECT_EQ(box->GetActiveLookIndex(), VL::LComboBox::kOpenHoverLook) << "open, the pointer over it";
  // The list hangs from the combo's bottom (root y 80): the third row spans 108 .. 122.
  EXPECT_EQ(list->GetPositionInRoot().y, 80);
  Move({30, 90});
  Move({30, 112});
  EXPECT_EQ(list->GetCurrentIndex(), 2) << "the selection follows the drag";
  EXPECT_EQ(Selections(), 0) << "a popup list raises nothing while it follows";
  Release({30, 112});
  EXPECT_FALSE(box->IsDropDownOpen());
  EXPECT_EQ(box->GetSelectedIndex(), 2);
  EXPECT_EQ(Text(), u"88200");
  EXPECT_EQ(Selections(), 1);
  EXPECT_FALSE(window->GetCaptureControl());
  EXPECT_TRUE(box->HasFocus()) << "the focus came back from the hidden list";
}

TEST_F(ComboBoxTest, ASecondPressClosesTheListWithoutReopeningIt) {
  Make();
  Items({u"a", u"b"});
  Press({30, 65});
  Release({30, 65});
  ASSERT_TRUE(box->IsDropDownOpen()) << "a release over the combo keeps the list open";
  Press({30, 65});
  EXPECT_FALSE(box->IsDropDownOpen());
  Release({30, 65});
  EXPECT_FALSE(box->IsDropDownOpen());
  EXPECT_EQ(Selections(), 0);
  Press({30, 65});
  EXPECT_TRUE(box->IsDropDownOpen()) << "the next press opens it again";
  Release({30, 65});
  Release({200, 130});
}

TEST_F(ComboBoxTest, AReleaseAwayFromTheComboAndTheItemsClosesTheList) {
  Make();
  Items({u"a", u"b"});
  Press({30, 65});
  Move({250, 20});
  Release({250, 20});
  EXPECT_FALSE(box->IsDropDownOpen());
  EXPECT_EQ(Selections(), 0);
}

// Where the list opens: the combo's top and the window's height against the rows the list needs.
// below = window - (top + 20) - 5, above = top - 5; the list takes the side that fits the rows, else the
// larger; its height is the rows' or the room's, snapped down to whole 14-pixel rows.
TEST_F(ComboBoxTest, TheListOpensBelowOrAboveWithinTheWindow) {
  struct Case {
    const char* what;
    double top;
    LONG window;
    int items;
    bool below;
    double size, maximum;  // the size rule's and the maximum's absolute parts after snapping
    double height;         // the list's frame height
  };
  const Case cases[] = {
      // below 15, above 95, rows 140: above; 95 snaps to 6 rows.
      {"no room below", 100, 140, 10, false, 84, 84, 84},
      // rows 14 <= below 15: below, no maximum.
      {"one row fits below", 100, 140, 1, true, 14, 0, 14},
      // below 95 > above 15.
      {"room below", 20, 140, 10, true, 84, 84, 84},
      // below -5, above -3 (the combo fills the window): neither side has room; the room is taken as
      // none, not as a huge unsigned distance: no negative height, and the list keeps its one-row minimum.
      {"no room anywhere", 2, 22, 10, false, 0, 0, 14},
      // The combo below the window's bottom: below -45, above 105.
      {"combo past the bottom", 110, 100, 3, false, 42, 0, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Make(c.top, c.window);
    box->SetItemCount(static_cast<uint32_t>(c.items));
    ASSERT_EQ(box->ShowDropDown(true), 0);
    VL::LLayoutPlacementRule placement;
    VL::LLayoutRule size;
    list->GetLayoutRules()->GetAxisRules(1, placement, size);
    EXPECT_EQ(placement.anchor, c.below ? 0.0f : 1.0f);
    EXPECT_EQ(placement.relative, c.below ? 1.0f : 0.0f);
    EXPECT_EQ(size.absolute, c.size);
    EXPECT_EQ(list->GetLayoutRules()->yMaximum.absolute, c.maximum);
    EXPECT_EQ(list->GetFrame().height, c.height);
    const double listTop = list->GetPositionInRoot().y;
    EXPECT_EQ(listTop, c.below ? c.top + 20 : c.top - c.height);
    box->ShowDropDown(false);
  }
}

TEST_F(ComboBoxTest, AComboWithoutItemsOpensNothingByPressOrKey) {
  // Near the window's bottom an empty row would hang outside the window.
  Make(100, 140);
  Press({30, 110});
  Release({30, 110});
  EXPECT_FALSE(box->IsDropDownOpen());
  EXPECT_FALSE(list->GetLayoutRules()->visible);
  Key(kVirtualKeyDown);
  EXPECT_FALSE(box->IsDropDownOpen());
  EXPECT_EQ(log->Count(VL::NID_DROPDOWN_OPENING), 2) << "each try told the owner, who left the list empty";
  // With an item it opens, inside the window.
  Items({u"one"});
  ASSERT_EQ(box->ShowDropDown(true), 0);
  EXPECT_TRUE(box->IsDropDownOpen());
  EXPECT_GE(list->GetPositionInRoot().y, 0);
  EXPECT_LE(list->GetPositionInRoot().y + list->GetFrame().height, 140);
}

// An owner whose list is empty until it opens fills it on the opening notification: a press, a key and
// ShowDropDown each open the list with the new items, placed for them (near the window's bottom two rows
// have no room below, so the list stands above the field).
TEST_F(ComboBoxTest, AnOwnerFillingTheListOnOpeningOpensIt) {
  enum class Way { kPress, kKey, kShow };
  for (Way way : {Way::kPress, Way::kKey, Way::kShow}) {
    SCOPED_TRACE(way == Way::kPress ? "press" : way == Way::kKey ? "key" : "ShowDropDown");
    TearDown();
    SetUp();
    Make(100, 140);
    log->onReceive = [this](const ConstRCPtr<VL::LNotification>& notification) {
      const bool opening = notification->GetId() == VL::NotificationIdFromName(VL::NID_DROPDOWN_OPENING);
      if (opening && box->GetItemCount() == 0) Items({u"44100", u"48000"});
    };
    switch (way) {
      case Way::kPress:
        Press({30, 110});
        Release({30, 110});
        break;
      case Way::kKey:
        EXPECT_GE(box->SetFocus(true), 0);
        Key(kVirtualKeyDown);
        break;
      case Way::kShow:
        ASSERT_EQ(box->ShowDropDown(true), 0);
        break;
    }
    EXPECT_EQ(log->Count(VL::NID_DROPDOWN_OPENING), 1);
    EXPECT_TRUE(box->IsDropDownOpen());
    EXPECT_EQ(box->GetItemCount(), 2u);
    EXPECT_EQ(list->GetFrame().height, 2 * kRowHeight);
    EXPECT_EQ(list->GetPositionInRoot().y, 100 - 2 * kRowHeight);
    EXPECT_EQ(list->GetCurrentIndex(), 0);
    log->onReceive = nullptr;
  }
}

// An owner that fills the list on the opening notification is told once per opening, however the opening
// comes: a list emptied while open is refilled and stays open, and an owner that rebuilds the list there
// (empty, then fill) is not told again of the reopening its own rebuild causes, whether the list was open
// or closed.
TEST_F(ComboBoxTest, AnOwnerRebuildingTheListOnOpeningIsToldOnce) {
  enum class Owner { kFillsWhenEmpty, kRebuilds };
  const struct Row {
    const char* what;
    Owner owner;
    bool open;  // the list is open before
    int count;  // the new count given the list; -1: ShowDropDown (true) instead
  } rows[] = {
      {"fills when empty, the open list emptied", Owner::kFillsWhenEmpty, true, 0},
      {"rebuilds, the open list given a new count", Owner::kRebuilds, true, 3},
      {"rebuilds, the closed list opened", Owner::kRebuilds, false, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TearDown();
    SetUp();
    Make();
    Items({u"44100", u"48000"});
    if (row.open) {
      ASSERT_EQ(box->ShowDropDown(true), 0);
    }
    ASSERT_EQ(box->IsDropDownOpen(), row.open);
    log->received.clear();
    int told = 0;
    log->onReceive = [&](const ConstRCPtr<VL::LNotification>& notification) {
      if (notification->GetId() != VL::NotificationIdFromName(VL::NID_DROPDOWN_OPENING)) return;
      if (++told > 8) return;  // ends what would otherwise recurse until the stack is gone
      if (row.owner == Owner::kRebuilds) (void)box->SetItemCount(0);
      if (box->GetItemCount() == 0) Items({u"32000", u"88200"});
    };
    if (row.count < 0) {
      ASSERT_EQ(box->ShowDropDown(true), 0);
    } else {
      (void)box->SetItemCount(static_cast<uint32_t>(row.count));
    }
    log->onReceive = nullptr;
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(box->IsDropDownOpen());
    ASSERT_EQ(box->GetItemCount(), 2u);
    EXPECT_EQ(std::u16string(box->GetItemText(0).GetText()), u"32000");
    EXPECT_EQ(list->GetFrame().height, 2 * kRowHeight) << "placed for the items the owner gave";
    EXPECT_TRUE(list->HasFocus());
  }
}

TEST_F(ComboBoxTest, KeysOpenAndCloseTheListAndStayInsideTheCombo) {
  Make();
  Items({u"a", u"b", u"c"});
  RCPtr<NotificationLog> commands = NotificationLog::Create();
  ConstRCPtr<VL::LGlobalHotKeyManager> keys = VL::LGlobalHotKeyManager::Create(commands);
  RCPtr<VL::LGlobalHotKeyManager>(keys)->GetTable().AddBinding(KeyCode::FromVirtualKey(kVirtualKeyF5, true, 0, 0),
                                                               u"NID_WINDOW_COMMAND");
  window->SetHotKeyManager(keys);
  EXPECT_GE(box->SetFocus(true), 0);
  Key(kVirtualKeyDown);
  ASSERT_TRUE(box->IsDropDownOpen());
  EXPECT_FALSE(window->GetCaptureControl()) << "no press to continue";
  EXPECT_TRUE(list->HasFocus());
  Key(kVirtualKeyDown);
  Key(kVirtualKeyF5);
  EXPECT_TRUE(commands->entries.empty()) << "a key the list leaves goes no further than the combo";
  Key(kVirtualKeyEscape);
  EXPECT_FALSE(box->IsDropDownOpen());
  EXPECT_TRUE(box->HasFocus());
  EXPECT_EQ(box->GetSelectedIndex(), -1) << "Escape chooses nothing";
  Key(kVirtualKeyEnter);
  ASSERT_TRUE(box->IsDropDownOpen());
  Key(kVirtualKeyDown);
  Key(kVirtualKeyEnter);
  EXPECT_FALSE(box->IsDropDownOpen());
  EXPECT_EQ(box->GetSelectedIndex(), 1) << "Enter in the list chose the current item";
  EXPECT_EQ(Selections(), 1);
}

TEST_F(ComboBoxTest, SelectionAndTextFollowTheirRules) {
  Make();
  Items({u"Low", u"Mid", u"High", u"Mid"});
  EXPECT_EQ(box->SetSelectedIndex(1), 1);
  EXPECT_EQ(Selections(), 1);
  box->SetTextImpl(u"stale", true);
  EXPECT_EQ(box->SetSelectedIndex(1), 1);
  EXPECT_EQ(Text(), u"Mid") << "the same index writes the text again";
  EXPECT_EQ(Selections(), 1) << "but raises nothing";
  EXPECT_EQ(box->SetSelectedIndex(-1), -1);
  EXPECT_EQ(Text(), u"Mid") << "no selection keeps the text";
  EXPECT_EQ(box->SetSelectedIndex(9), -1);
  EXPECT_EQ(Selections(), 1) << "an invalid index raises nothing";

  EXPECT_EQ(box->SetText(u"HIGH"), 0);
  EXPECT_EQ(box->GetSelectedIndex(), 2) << "matched ignoring case";
  EXPECT_EQ(Text(), u"HIGH") << "the given text stays";
  EXPECT_EQ(box->SetText(u"none"), 0);
  EXPECT_EQ(box->GetSelectedIndex(), -1);
  EXPECT_EQ(Text(), u"none");

  box->SetTextImpl(u"Mid", true);
  box->ShowDropDown(true);
  EXPECT_EQ(list->GetCurrentIndex(), 1) << "of two items with the text, the first";
  box->ShowDropDown(false);
  box->SetTextImpl(u"mid", true);
  box->ShowDropDown(true);
  EXPECT_EQ(list->GetCurrentIndex(), 0) << "an opening list matches exactly, else shows item 0";
  box->ShowDropDown(false);

  box->SetSelectedIndex(3);
  const int before = Selections();
  EXPECT_EQ(box->SetItemCount(2), 2);
  EXPECT_EQ(box->GetSelectedIndex(), -1);
  EXPECT_EQ(Selections(), before) << "cut off silently";
}

TEST_F(ComboBoxTest, SetItemRefusesBadArgumentsAndKeepsTheFieldInStep) {
  Make();
  Items({u"a", u"b"});
  EXPECT_EQ(box->SetItemByValue(2, u"c"), E_INVALIDARG);
  EXPECT_EQ(box->SetItemByValue(-1, u"c"), E_INVALIDARG);
  EXPECT_EQ(box->SetItem(0, nullptr), E_INVALIDARG);
  box->SetSelectedIndex(1);
  EXPECT_EQ(box->SetItemByValue(1, u"B2"), 0);
  EXPECT_EQ(Text(), u"B2");
  EXPECT_EQ(box->GetSelectedIndex(), 1);
  EXPECT_TRUE(box->GetItemText(1) == u"B2");
}

TEST_F(ComboBoxTest, StringTableItemsStartWithTheInitialItemSelected) {
  app->LoadStrings(
      "<StringTable ID=\"Test.Control|combo\">"
      "<String ID=\"ITEM.0\"><Locale LCID=\"0x0009\">Internal</Locale></String>"
      "<String ID=\"ITEM.1\"><Locale LCID=\"0x0009\">External</Locale></String></StringTable>");
  for (const char16_t* initial : {static_cast<const char16_t*>(nullptr), u"1", u"x", u"7"}) {
    SCOPED_TRACE(initial ? "given" : "absent");
    TearDown();
    SetUp();
    if (initial) test::SetProperty(combo, u"INITIAL_SELECTED_INDEX", initial);
    Make();
    const bool second = initial && std::u16string(initial) == u"1";
    const bool outside = initial && std::u16string(initial) == u"7";
    EXPECT_EQ(box->GetItemCount(), 2u);
    EXPECT_EQ(box->GetSelectedIndex(), outside ? -1 : second ? 1 : 0);
    EXPECT_EQ(Text(), outside ? u"" : second ? u"External" : u"Internal");
    EXPECT_EQ(Selections(), 0) << "the skin's selection raises nothing";
    EXPECT_FALSE(box->IsDropDownOpen());
    EXPECT_GE(list->GetLayoutRules()->xMinimum.absolute, 100) << "at least as wide as the combo";
    EXPECT_EQ(list->GetLayoutRules()->yMinimum.absolute, kRowHeight) << "at least one row";
  }
}

TEST_F(ComboBoxTest, LooksFollowFocusHoverOpeningAndEnabling) {
  Make();
  Items({u"a"});
  EXPECT_EQ(box->GetActiveLookIndex(), VL::LComboBox::kNormalLook);
  EXPECT_GE(box->SetFocus(true), 0);
  EXPECT_EQ(box->GetActiveLookIndex(), VL::LComboBox::kFocusLook);
  Move({30, 65});
  EXPECT_EQ(box->GetActiveLookIndex(), VL::LComboBox::kFocusHoverLook) << "hover with focus";
  box->ShowDropDown(true);
  EXPECT_EQ(box->GetActiveLookIndex(), VL::LComboBox::kOpenHoverLook) << "open with hover";
  box->ShowDropDown(false);
  Move({250, 20});
  EXPECT_EQ(box->GetActiveLookIndex(), VL::LComboBox::kFocusLook);
  box->SetEnabled(false);
  EXPECT_EQ(box->GetActiveLookIndex(), VL::LComboBox::kDisabledLook);
}

TEST_F(ComboBoxTest, TheTextBoxsValidatedTextSelectsAndItsRecordIsShared) {
  test::AddPart(combo, u"textBox", kTextBoxClass, 0, 0, 80, 20, test::OpaqueLooks(3));
  Make();
  Items({u"Low", u"Mid", u"High"});
  RCPtr<VL::LTextBox> textBox(box->GetTextBox());
  ASSERT_TRUE(textBox);
  log->Listen(box, {VL::NID_TEXTBOX_VALIDATING, VL::NID_TEXTBOX_VALIDATED});
  // A receiver of the combo's notification corrects the text box's own record.
  log->onReceive = [](const ConstRCPtr<VL::LNotification>& notification) {
    RCPtr<VL::LTextValidationParams> record(ConstRCPtr<VL::LTextValidationParams>(notification->GetParameter()));
    if (record && notification->GetId() == VL::NotificationIdFromName(VL::NID_TEXTBOX_VALIDATING)) {
      record->text = u"hIGH";
    }
  };
  textBox->SetText(u"typed");
  textBox->Validate();
  EXPECT_EQ(log->Count(VL::NID_TEXTBOX_VALIDATED), 1);
  EXPECT_EQ(box->GetSelectedIndex(), 2) << "the corrected text matched ignoring case";
  EXPECT_EQ(Text(), u"High");
  EXPECT_TRUE(textBox->GetText() == u"High") << "the text box shows the item";
  EXPECT_EQ(Selections(), 1);

  box->ShowDropDown(true);
  ASSERT_TRUE(box->IsDropDownOpen());
  EXPECT_GE(textBox->SetFocus(true), 0);
  EXPECT_FALSE(box->IsDropDownOpen()) << "the text box taking the focus closes the list";
}

TEST_F(ComboBoxTest, WithoutAListTheComboRefusesItsWork) {
  RCPtr<VL::LControlDescriptor> bare = test::Describe(u"root", {test::OpaqueLook()});
  RCPtr<VL::LControlDescriptor> lone = test::AddChild(bare, u"combo", test::OpaqueLooks(7));
  lone->className = kComboClass;
  app->factory->RegisterControlClass(kComboClass, &VL::CreateControl<LComboBox>);
  root = test::Create(bare);
  ASSERT_TRUE(root);
  EXPECT_FALSE(root->FindChildByName(u"combo")) << "Initialize failed without \"listBox\"";
}

}  // namespace
