// A control's menus: menus read from its string table (one "CONTEXT_MENU." menu, or one per name in name
// order), a context menu whose hot-key-bound commands reach the hot-key manager's target, and the item
// updater through which a menu asks the control for item states without keeping it alive.
#include <gtest/gtest.h>

#include "Application/GlobalHotKeyManager.h"
#include "ControlBase/MenuItemUpdater.h"
#include "ControlFixture.h"
#include "Controls/MenuItemDescriptor.h"
#include "Controls/MenuListBoxItem.h"

namespace {

using test::ControlTest;
using test::Create;
using test::Describe;
using test::NotificationLog;
using test::TestControl;
using VL::LMenuDescriptor;
using VL::RCPtr;
using String = VL::StringT<WCHAR, char>;

// Builds one string-table entry. The XML is assembled by plain concatenation, so id and text are
// inserted without escaping.
std::string Entry(const char* id, const char* text) {
  return std::string("<String ID=\"") + id + "\"><Locale LCID=\"0x0009\">" + text + "</Locale></String>";
}

// The commands of a menu's entries in order, "|" between menus.
std::u16string Commands(const VL::RCPtrArray<LMenuDescriptor>& menus) {
  // For example, two menus whose items are ("X") and ("CUT") give "X|CUT", and one menu with OPEN
  // and SAVE gives "OPEN SAVE".
  std::u16string out;
  for (int m = 0; m < menus.GetCount(); ++m) {
    if (m > 0) out += u'|';
    const LMenuDescriptor& menu = *menus[static_cast<uint32_t>(m)].Get();
    for (int i = 0; i < menu.GetItemCount(); ++i) {
      if (i > 0) out += u' ';
      out += menu.GetItem(static_cast<uint32_t>(i))->commandId.GetText();
    }
  }
  return out;
}

TEST_F(ControlTest, MenusAreReadFromTheStringTable) {
  // Each row gives the entries of a string table and the commands expected from it. In the first
  // row, the "CONTEXT_MENU." entries form the single menu and the "Edit" entry is not read. In the
  // second row, names are ordered, and entries without a dot after the name are skipped. In the
  // third row, no entry matches, so no menu is read.
  struct Row {
    const char* what;
    std::string entries;
    const char16_t* menus;
  } rows[] = {
      {"one menu", Entry("CONTEXT_MENU.0.OPEN", "Open") + Entry("CONTEXT_MENU.1.SAVE", "Save") +
                       Entry("CONTEXT_MENUEdit.0.CUT", "Cut"),
       u"OPEN SAVE"},
      // Names sorted; "Ed" must not take the entries of "Edit" as its own.
      {"menus by name", Entry("CONTEXT_MENUView.0.ZOOM", "Zoom") + Entry("CONTEXT_MENUEdit.0.CUT", "Cut") +
                            Entry("CONTEXT_MENUEd.0.X", "X") + Entry("CONTEXT_MENUNoDot", "ignored"),
       u"X|CUT|ZOOM"},
      {"none", Entry("OTHER.0.A", "A"), u""},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row loads its own table, named "menus0", "menus1" and so on. A control described with
    // that name reads only that table, so rows cannot leak entries into one another.
    const std::string name = "menus" + std::to_string(n++);
    app->LoadStrings("<StringTable ID=\"TestApp|" + name + "\">" + row.entries + "</StringTable>");
    RCPtr<TestControl> control = Create(Describe(String(name.c_str()).GetText()));
    ASSERT_TRUE(control->GetStringTable());
    VL::RCPtrArray<LMenuDescriptor> menus;
    // ReadMenuDescriptors returns 1 whether or not any menu was found.
    EXPECT_EQ(control->ReadMenuDescriptors(menus), 1);
    EXPECT_EQ(Commands(menus), std::u16string(row.menus));
  }
  // A control whose name matches no loaded table still returns 1, with an empty array of menus.
  RCPtr<TestControl> bare = Create(Describe(u"bare"));
  VL::RCPtrArray<LMenuDescriptor> menus;
  EXPECT_EQ(bare->ReadMenuDescriptors(menus), 1);
  EXPECT_EQ(menus.GetCount(), 0);
}

TEST_F(ControlTest, AContextMenusBoundCommandsReachTheHotKeyTarget) {
  RCPtr<NotificationLog> target = NotificationLog::Create();
  // The manager forwards the commands it handles to this log, so target->received shows what
  // reached it.
  auto manager = VL::LGlobalHotKeyManager::Create(target);
  // Only NID_TEST_BOUND gets a key binding. NID_TEST_UNBOUND appears in the menu but has no
  // binding.
  manager->GetTable().AddBinding(VL::KeyCode::FromVirtualKey(0x42, true, 0, VL::KeyCode::kControl), String(u"NID_TEST_BOUND"));
  app->SetGlobalHotKeyManager(manager);

  RCPtr<TestControl> control = Create(Describe(u"owner"));
  // "1.Sub." adds a sub-menu named Sub, and "Sub.0.…" places the bound command inside it. The test
  // therefore checks that bindings are found inside sub-menus too.
  RCPtr<LMenuDescriptor> menu = LMenuDescriptor::CreateFromStrings(
      {{u"0.NID_TEST_UNBOUND", u"Unbound"}, {u"1.Sub.", u"Sub"}, {u"Sub.0.NID_TEST_BOUND", u"Bound"}});
  // A null menu is refused with E_INVALIDARG before anything is registered.
  EXPECT_EQ(control->RegisterMenuAccelerators(nullptr, true), E_INVALIDARG);
  EXPECT_EQ(control->SetContextMenu(menu), 0);
  EXPECT_EQ(control->GetContextMenu().Get(), menu.Get());
  ASSERT_TRUE(control->GetHandler());
  EXPECT_TRUE(control->GetHandler()->HasEntry(nullptr, u"NID_TEST_BOUND")) << "bound from inside the sub-menu";
  EXPECT_FALSE(control->GetHandler()->HasEntry(nullptr, u"NID_TEST_UNBOUND"));

  // The control's handler passes the bound command on to the manager's target, so exactly one
  // notification arrives, with the matching id.
  control->ReceiveNotification(nullptr, VL::LNotification::Create(u"NID_TEST_BOUND", nullptr));
  ASSERT_EQ(target->received.size(), 1u);
  EXPECT_EQ(target->received[0].id, VL::NotificationIdFromName(u"NID_TEST_BOUND"));

  // Clearing the context menu takes away its handler entries. The same notification sent again
  // then adds nothing to the target's count.
  EXPECT_EQ(control->SetContextMenu(nullptr), 0);
  EXPECT_FALSE(control->GetHandler()->HasEntry(nullptr, u"NID_TEST_BOUND")) << "the old menu's binding went";
  control->ReceiveNotification(nullptr, VL::LNotification::Create(u"NID_TEST_BOUND", nullptr));
  EXPECT_EQ(target->received.size(), 1u);
  // The manager is removed so it does not stay set on the shared app for the tests that follow.
  app->SetGlobalHotKeyManager(nullptr);
}

TEST_F(ControlTest, TheMenuItemUpdaterOutlivesItsControlWithoutKeepingIt) {
  RCPtr<TestControl> control = Create(Describe(u"owner"));
  // The updater is created on the first call and the same one is returned afterwards.
  VL::ConstRCPtr<VL::LMenuItemUpdater> updater = control->GetMenuItemUpdater();
  EXPECT_EQ(control->GetMenuItemUpdater().Get(), updater.Get()) << "made once";
  EXPECT_EQ(updater->GetControl().Get(), control.Get());
  VL::MenuItemState state{true, false, String(u"Item")};
  // The base updater returns 1 and leaves the state it was given as it was, so enabled stays true.
  EXPECT_EQ(updater->UpdateMenuItemState(nullptr, 0, String(u"X"), state), 1) << "the base leaves every item";
  EXPECT_TRUE(state.enabled);
  // Dropping the only outside reference destroys the control even though the updater still exists.
  // GetControl then comes back empty, and UpdateMenuItemState still returns 1.
  control = nullptr;
  EXPECT_EQ(TestControl::liveCount, 0) << "the updater's reference is an internal one";
  EXPECT_FALSE(updater->GetControl());
  EXPECT_EQ(updater->UpdateMenuItemState(nullptr, 0, String(u"X"), state), 1);
}

TEST_F(ControlTest, AMenuRowReportsEveryLookSelectionAsDone) {
  // Both row classes are registered only for this test, so the factory can build them from the two
  // descriptors below.
  app->factory->RegisterControlClass(u"Framework.MenuItem", &VL::CreateControl<VL::LMenuListBoxItem>);
  app->factory->RegisterControlClass(u"Framework.CheckedListBoxItem", &VL::CreateControl<VL::LCheckedListBoxItem>);
  RCPtr<VL::LControlDescriptor> menuRow = Describe(u"menuRow", {test::FlatLook(0xFF000000)});
  menuRow->className = u"Framework.MenuItem";
  RCPtr<VL::LControlDescriptor> checkedRow = Describe(u"checkedRow", {test::FlatLook(0xFF000000)});
  checkedRow->className = u"Framework.CheckedListBoxItem";
  RCPtr<VL::LMenuListBoxItem> row(app->factory->CreateControl(menuRow, nullptr));
  RCPtr<VL::LCheckedListBoxItem> checked(app->factory->CreateControl(checkedRow, nullptr));
  ASSERT_TRUE(row);
  ASSERT_TRUE(checked);
  // For look 13, the checked row returns false while the menu row returns true, and the menu row
  // also returns true for look 0.
  EXPECT_FALSE(checked->SelectItemLook(13, true)) << "the checked row has no look 13";
  EXPECT_TRUE(row->SelectItemLook(13, true));
  EXPECT_TRUE(row->SelectItemLook(0, true));
}

}  // namespace
