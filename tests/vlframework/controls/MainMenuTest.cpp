// A menu bar in a 400 x 300 root: the template taken from the skin, menus added from the string table (one
// the menu model refuses added empty) and by insertion, the window's shortcuts in their items, commands
// posted to the window's queue with the focus given back (also after a press-drag across entries), and
// added menus kept through a re-read of the skin.
#include <gtest/gtest.h>

#include "Application/FrameworkControlClasses.h"
#include "ControlFixture.h"
#include "Controls/MainMenu.h"
#include "Controls/MenuItemDescriptor.h"
#include "Notification/NotificationQueue.h"
#include "System/RootWindow.h"

namespace {

using test::NotificationLog;
using test::TestControl;
using test::WindowTest;
using VL::LComboMenu;
using VL::LMainMenu;
using VL::LMenuDescriptor;
using VL::LPopupMenu;
using VL::RCPtr;
using String = VL::StringT<WCHAR, char>;
using RCPtrArray = VL::RCPtrArray<LMenuDescriptor>;

// Builds one string-table entry with a single Locale child; id and text are pasted in as they are,
// so neither may hold quotes or angle brackets without breaking the markup.
std::string Entry(const char* id, const char* text) {
  return std::string("<String ID=\"") + id + "\"><Locale LCID=\"0x0009\">" + text + "</Locale></String>";
}

// Passes the command for both string arguments, so the item's commandId is that command (Command()
// reads it back); a failed insert is only recorded by EXPECT_EQ, and the menu is returned either
// way.
RCPtr<LMenuDescriptor> OneItem(const char16_t* command) {
  RCPtr<LMenuDescriptor> menu = LMenuDescriptor::Create();
  EXPECT_EQ(menu->InsertNewItem(0, command, command, true, false), 0);
  return menu;
}

class MainMenuTest : public WindowTest {
 protected:
  // The framework classes must be registered before Build, or "Framework.MainMenu" in the
  // descriptor cannot be made into a bar.
  void SetUp() override { VL::RegisterFrameworkControlClasses(*app->factory); }
  void TearDown() override {
    // The fixture's own references to the bar and root are dropped before the base class tears
    // down the window.
    bar = nullptr;
    root = nullptr;
    WindowTest::TearDown();
  }
  // A bar "bar" holding "file", "templateMenu" and "help" (the strings, when given, are the bar's table),
  // beside a focusable "editor".
  void Build(const std::string& strings = "") {
    // Strings are loaded before the root is created, because the bar reads its table while it is
    // being built; no later call adds the menus.
    if (!strings.empty()) app->LoadStrings("<StringTable ID=\"Test.Control|bar\">" + strings + "</StringTable>");
    descriptor = test::Describe(u"root", {test::OpaqueLook()});
    RCPtr<VL::LControlDescriptor> barDescriptor = test::AddPart(descriptor, u"bar", u"Framework.MainMenu", 0, 0, 400, 20);
    test::AddComboMenu(barDescriptor, u"file", 0);
    // This entry is the one the bar takes as its template: it never appears in Names(), and the
    // first added menu takes its x of 100.
    test::AddComboMenu(barDescriptor, u"templateMenu", 100);
    test::AddComboMenu(barDescriptor, u"help", 300);
    test::AddChild(descriptor, u"editor", {test::OpaqueLook()});
    // Create returns null on failure, so the assert stops the test before Attach and the name
    // lookup.
    root = test::Create(descriptor);
    ASSERT_TRUE(root);
    Attach(root, 400, 300);
    bar = RCPtr<LMainMenu>(root->FindChildByName(u"bar"));
    ASSERT_TRUE(bar);
  }
  // Joins the entry names in bar order with single spaces, e.g. "file help Edit", and gives ""
  // when the bar has no entries.
  std::string Names() const {
    std::string out;
    for (int i = 0; i < bar->GetMenuControlCount(); ++i) {
      out += (out.empty() ? "" : " ") + std::string(bar->GetMenuControl(i)->GetName().ToNarrow().GetText());
    }
    return out;
  }
  // Gives the command of the entry menu's first item, or "" when the entry has no menu or the menu
  // has no items.
  std::string Command(int entry) const {
    VL::ConstRCPtr<LMenuDescriptor> menu = LMainMenu::GetMenuOfControl(bar->GetMenuControl(entry));
    return menu && menu->GetItemCount() > 0 ? menu->GetItem(0)->commandId.ToNarrow().GetText() : "";
  }

  RCPtr<VL::LControlDescriptor> descriptor;
  RCPtr<TestControl> root;
  RCPtr<LMainMenu> bar;
};

TEST_F(MainMenuTest, TheTemplateLeavesTheBarAndTheSkinEntriesAskTheBarForItemStates) {
  Build();
  // Three skin entries minus the template leave a skin count of 2.
  EXPECT_EQ(bar->GetSkinMenuCount(), 2);
  EXPECT_TRUE(bar->TemplateFound());
  EXPECT_EQ(Names(), "file help");
  VL::ConstRCPtr<LPopupMenu> popup = bar->GetMenuControl(0)->GetPopupMenu();
  ASSERT_TRUE(popup);
  // The const popup is wrapped in a mutable pointer only to reach GetItemUpdater, which must be
  // the bar's own updater.
  EXPECT_EQ(RCPtr<LPopupMenu>(popup)->GetItemUpdater(), bar->GetMenuItemUpdater());
}

TEST_F(MainMenuTest, StringTableMenusAreAddedOnlyWhenTitlesAndMenusMatchInNumber) {
  // Two titles and two CONTEXT_MENU groups match in number, so Edit and View follow the skin
  // entries; "CONTEXT_MENUEdit.0.CUT" gives Edit's item 0 the command CUT.
  Build(Entry("MENU_LABEL.0", "Edit") + Entry("MENU_LABEL.1", "View") + Entry("CONTEXT_MENUEdit.0.CUT", "Cut") +
        Entry("CONTEXT_MENUView.0.ZOOM", "Zoom"));
  ASSERT_EQ(Names(), "file help Edit View");
  EXPECT_EQ(bar->GetMenuControl(2)->GetText().GetText(), std::u16string(u"Edit"));
  EXPECT_EQ(Command(2), "CUT");
  EXPECT_EQ(Command(3), "ZOOM");
  ASSERT_GE(root->RelayoutFromRules(), 0);
  EXPECT_EQ(bar->GetMenuControl(2)->GetFrame().x, 100) << "the template's own place";
  // 150 is the template's 100 plus the width the Edit entry is laid out with.
  EXPECT_EQ(bar->GetMenuControl(3)->GetFrame().x, 150) << "right of the entry before it";
}

TEST_F(MainMenuTest, AMenuTheModelRefusesIsAddedEmptyAndTheOthersKeepTheirs) {
  // B's groups open one another 17 levels deep.
  std::string nested = Entry("CONTEXT_MENUB.0.G0.", "B");
  for (int k = 0; k < LMenuDescriptor::kMaxDepth; ++k) {
    // For k = 0 this gives "CONTEXT_MENUB.G0.0.G1.": item 0 of group G0 opens group G1, so the
    // chain reaches one level past kMaxDepth.
    const std::string id = "CONTEXT_MENUB.G" + std::to_string(k) + ".0.G" + std::to_string(k + 1) + ".";
    nested += Entry(id.c_str(), "deeper");
  }
  // Only the deepest group, G<kMaxDepth>, holds a command item.
  nested += Entry(("CONTEXT_MENUB.G" + std::to_string(LMenuDescriptor::kMaxDepth) + ".0.CMD").c_str(), "last");
  Build(Entry("MENU_LABEL.0", "A") + Entry("MENU_LABEL.1", "B") + Entry("MENU_LABEL.2", "C") +
        Entry("CONTEXT_MENUA.0.X", "X") + nested + Entry("CONTEXT_MENUC.0.Z", "Z"));
  ASSERT_EQ(Names(), "file help A B C");
  EXPECT_EQ(Command(2), "X");
  // B still gets an entry, but its menu has no items, while A and C keep theirs.
  EXPECT_EQ(LMainMenu::GetMenuOfControl(bar->GetMenuControl(3))->GetItemCount(), 0);
  EXPECT_EQ(Command(4), "Z");
  RCPtrArray menus;
  // The read reports kTooDeep yet still fills one descriptor per title, which is how B is kept in
  // place as an empty menu.
  EXPECT_EQ(bar->ReadMenuDescriptors(menus), LMenuDescriptor::kTooDeep);
  EXPECT_EQ(menus.GetCount(), 3);
}

TEST_F(MainMenuTest, ThreeTitlesForTwoMenusAddNothing) {
  // Three titles against the two groups A and B do not match in number, so no menu is added at
  // all.
  Build(Entry("MENU_LABEL.0", "A") + Entry("MENU_LABEL.1", "B") + Entry("MENU_LABEL.2", "C") +
        Entry("CONTEXT_MENUA.0.X", "X") + Entry("CONTEXT_MENUB.0.Y", "Y"));
  EXPECT_EQ(Names(), "file help");
}

TEST_F(MainMenuTest, InsertingBeforeTheFirstAddedMenuMovesTheOthersRight) {
  Build();
  // Insert indexes count added menus only: index 0 lands at control 2, after the two skin entries.
  // Trace: [one], then [one two], then [zero one two].
  ASSERT_EQ(bar->InsertMenu(0, u"one", u"One", OneItem(u"CMD_ONE")), 0);
  ASSERT_EQ(bar->InsertMenu(1, u"two", u"Two", OneItem(u"CMD_TWO")), 1);
  ASSERT_EQ(bar->InsertMenu(0, u"zero", u"Zero", OneItem(u"CMD_ZERO")), 0);
  EXPECT_EQ(Names(), "file help zero one two");
  EXPECT_EQ(Command(2) + " " + Command(3) + " " + Command(4), "CMD_ZERO CMD_ONE CMD_TWO");
  EXPECT_EQ(bar->GetMenuControl(3)->GetText().GetText(), std::u16string(u"One"));
  // With three added menus, index 4 is refused, as is a name that is not on the bar and a second
  // control named "one"; none of them changes the count of 5.
  EXPECT_EQ(bar->InsertMenu(4, u"x", u"X", OneItem(u"X")), E_INVALIDARG);
  EXPECT_EQ(bar->InsertMenuBefore(u"nothing", u"x", u"X", OneItem(u"X")), E_INVALIDARG);
  EXPECT_EQ(bar->AddMenuControl(u"one"), E_INVALIDARG);
  EXPECT_EQ(bar->GetMenuControlCount(), 5);
}

TEST_F(MainMenuTest, AChosenCommandIsPostedToTheWindowAndTheFocusGoesBack) {
  Build();
  ASSERT_EQ(bar->InsertMenu(0, u"tools", u"Tools", OneItem(u"CMD_TOOL")), 0);
  RCPtr<VL::LControl> editor(root->FindChildByName(u"editor"));
  // The editor holds the focus first, so that the bar has a control to hand the focus back to.
  ASSERT_EQ(editor->SetFocus(true), 0);
  RCPtr<NotificationLog> log = NotificationLog::Create();
  log->Listen(window->GetQueueDistributor(), u"CMD_TOOL");
  RCPtr<LComboMenu> tools(bar->GetMenuControl(2));
  // Opening the drop-down takes the focus and records the editor as the control it returns to.
  ASSERT_EQ(tools->ShowDropDown(true), 0);
  EXPECT_FALSE(editor->HasFocus());
  EXPECT_EQ(bar->GetFocusReturnControl(), editor);
  RCPtr<LPopupMenu> popup(tools->GetPopupMenu());
  // Item 0 is selected before it is activated; activation closes the drop-down, gives the focus
  // back and queues the command.
  ASSERT_EQ(popup->SelectRange(0, 0, true), 0);
  popup->ActivateItem(0);
  EXPECT_TRUE(editor->HasFocus());
  EXPECT_FALSE(tools->IsDropDownOpen());
  // The command only reaches listeners when the queue is processed.
  EXPECT_EQ(log->Count(u"CMD_TOOL"), 0) << "posted, not sent";
  window->ProcessNotifications(true);
  EXPECT_EQ(log->Count(u"CMD_TOOL"), 1);
}

// "file" sits at 0 and "help" at 300 of the bar; help's menu moves left to end at the root's 400.
TEST_F(MainMenuTest, APressDragFromOneEntrysMenuOntoAnotherEntryChoosesThereAndPostsTheCommand) {
  Build();
  // Entry 0 ("file") gets CMD_OPEN and entry 1 ("help") gets CMD_ABOUT.
  for (int entry : {0, 1}) {
    ASSERT_GE(RCPtr<LPopupMenu>(bar->GetMenuControl(entry)->GetPopupMenu())
                  ->SetMenu(OneItem(entry ? u"CMD_ABOUT" : u"CMD_OPEN")),
              0);
  }
  RCPtr<VL::LControl> editor(root->FindChildByName(u"editor"));
  ASSERT_EQ(editor->SetFocus(true), 0);
  RCPtr<NotificationLog> log = NotificationLog::Create();
  log->Listen(window->GetQueueDistributor(), {u"CMD_OPEN", u"CMD_ABOUT"});
  // At (20,10) the press is on "file" and opens its menu; (40,30) lies below the 20-high bar,
  // inside that menu.
  WindowLeftButton(0, {20, 10});
  ASSERT_TRUE(bar->GetMenuControl(0)->IsDropDownOpen());
  WindowMove({40, 30});
  // Dragging onto "help" at x 320 switches the open drop-down from file to help.
  WindowMove({320, 10});
  ASSERT_TRUE(bar->GetMenuControl(1)->IsDropDownOpen());
  EXPECT_FALSE(bar->GetMenuControl(0)->IsDropDownOpen());
  WindowMove({300, 30});
  // (300,30) is inside help's menu, shifted left to end at 400; releasing there chooses CMD_ABOUT,
  // and file's CMD_OPEN is never posted.
  WindowLeftButton(1, {300, 30});
  EXPECT_FALSE(bar->GetMenuControl(1)->IsDropDownOpen());
  EXPECT_TRUE(editor->HasFocus()) << "the focus back where it was before the bar took it";
  window->ProcessNotifications(true);
  EXPECT_EQ(log->Count(u"CMD_ABOUT"), 1);
  EXPECT_EQ(log->Count(u"CMD_OPEN"), 0);
}

TEST_F(MainMenuTest, ABarsMenusShowTheShortcutsTheirWindowBindsOnceTheBarJoinsIt) {
  // The root's table binds GHK.CUT; it is loaded before Build so that the bound key is known when
  // the bar joins the window.
  app->LoadStrings("<StringTable ID=\"TestApp|root\">" + Entry("GHK.CUT", "Ctrl+VKEY_X") + "</StringTable>");
  Build(Entry("MENU_LABEL.0", "Edit") + Entry("CONTEXT_MENUEdit.0.CUT", "Cut") +
        Entry("CONTEXT_MENUEdit.1.COPY", "Copy"));
  RCPtr<LPopupMenu> popup(bar->GetMenuControl(2)->GetPopupMenu());
  ASSERT_TRUE(popup);
  ASSERT_EQ(popup->GetItemCount(), 2u);
  EXPECT_EQ(popup->GetMenu()->GetItem(0)->shortcutLabel.GetText(), std::u16string(u"Ctrl+X"));
  // COPY has no binding in the root's table, so its label stays empty.
  EXPECT_TRUE(popup->GetMenu()->GetItem(1)->shortcutLabel.IsEmpty());
}

TEST_F(MainMenuTest, AddedMenusSurviveAReReadOfTheSkin) {
  Build();
  ASSERT_EQ(bar->InsertMenu(0, u"tools", u"Tools", OneItem(u"CMD_TOOL")), 0);
  // The bar is the first part added in Build, so subControls[0] is its descriptor; reading it
  // again keeps "tools" after the skin entries with its command and title.
  RCPtr<VL::LControlDescriptor> barDescriptor = descriptor->subControls[0];
  ASSERT_GE(bar->CreateFromDescriptor(barDescriptor), 0);
  EXPECT_EQ(Names(), "file help tools");
  EXPECT_EQ(Command(2), "CMD_TOOL");
  EXPECT_EQ(bar->GetMenuControl(2)->GetText().GetText(), std::u16string(u"Tools"));
}

TEST_F(MainMenuTest, AReReadGivesEachAddedMenuBackToTheEntryOfItsNameAndReportsOneItCannotMake) {
  Build();
  ASSERT_EQ(bar->InsertMenu(0, u"tools", u"Tools", OneItem(u"CMD_TOOL")), 0);
  ASSERT_EQ(bar->InsertMenu(1, u"extra", u"Extra", OneItem(u"CMD_EXTRA")), 1);
  // The new skin names an entry "extra" itself: it comes before "tools", which is made again after it.
  RCPtr<VL::LControlDescriptor> barDescriptor = descriptor->subControls[0];
  // The added skin entry "extra" at 200 takes the place of the inserted menu of that name, and
  // "tools" is made again after it.
  test::AddComboMenu(barDescriptor, u"extra", 200);
  EXPECT_EQ(bar->CreateFromDescriptor(barDescriptor), 0);
  ASSERT_EQ(Names(), "file help extra tools");
  for (int entry : {2, 3}) {
    SCOPED_TRACE(entry);
    // Each entry is checked against the command and title that belong to its own name.
    const bool tools = bar->GetMenuControl(entry)->GetName() == String(u"tools");
    EXPECT_EQ(Command(entry), tools ? "CMD_TOOL" : "CMD_EXTRA");
    EXPECT_EQ(bar->GetMenuControl(entry)->GetText().GetText(), std::u16string(tools ? u"Tools" : u"Extra"));
  }
  // A skin with no entry to copy: the added menus cannot be made again, which the answer says.
  RCPtr<VL::LControlDescriptor> elsewhere = test::Describe(u"elsewhere");
  // The "elsewhere" bar has no combo entries, so there is no entry to copy: the read answers
  // E_FAIL and leaves the bar with no entries at all.
  EXPECT_EQ(bar->CreateFromDescriptor(test::AddPart(elsewhere, u"bar", u"Framework.MainMenu", 0, 0, 400, 20)), E_FAIL);
  EXPECT_EQ(bar->GetMenuControlCount(), 0);
}

}  // namespace
