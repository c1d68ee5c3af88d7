// Popup menus headless in an 800 x 600 root window on the manual clock: keys that skip separators and
// disabled items, the content height with separator rows, placement at the pointer clamped to the window,
// the submenu's hover delay, activation reaching the owner synchronously with a closing popup, the owner's
// item states, hot-key texts from the owner's tables, widths with the hot-key text inside the skin's
// limits, a menu without items or a template that never faults, a string table's menu refused past the
// depth limit, help texts in the status bar, and a press-drag that travels into a submenu and back.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Application/FrameworkControlClasses.h"
#include "Application/KeyNames.h"
#include "ControlBase/Look.h"
#include "ControlBase/VisualPartDescriptor.h"
#include "Controls/Label.h"
#include "ControlFixture.h"
#include "Controls/MenuActivationParam.h"
#include "Controls/MenuItemDescriptor.h"
#include "Controls/PopupMenu.h"
#include "Controls/StatusBar.h"
#include "Notification/NotificationNames.h"

namespace {

using test::NotificationLog;
using test::TestControl;
using test::WindowTest;
using VL::LMenuDescriptor;
using VL::LMenuItemDescriptor;
using VL::LPopupMenu;
using VL::RCPtr;

constexpr int32_t kUp = 0x20260000;
constexpr int32_t kDown = 0x20280000;
constexpr int32_t kEnter = 0x200D0000;
constexpr int32_t kLeft = 0x20250000;
constexpr int32_t kRight = 0x20270000;
constexpr int32_t kEscape = 0x201b0000;

// An owner that disables the items whose command it names.
class MenuOwner : public TestControl {
 public:
  using TestControl::TestControl;
  int UpdateMenuItemState(const VL::ConstRCPtr<LMenuDescriptor>& /*menu*/, int index,
                          const VL::StringT<WCHAR, char>& commandId, VL::MenuItemState& state) override {
    asked.push_back(index);
    if (commandId == disabled) state.enabled = false;
    return 0;
  }
  std::vector<int> asked;
  VL::StringT<WCHAR, char> disabled;
  VL::ConstRCPtr<VL::LMenuActivationParam> lastActivation;

 protected:
  int DispatchToHandler(const VL::ConstRCPtr<VL::LNotificationDistributor>& sender,
                        const VL::ConstRCPtr<VL::LNotification>& notification) override {
    if (notification) lastActivation = VL::ConstRCPtr<VL::LMenuActivationParam>(notification->GetParameter());
    return TestControl::DispatchToHandler(sender, notification);
  }

 public:
 protected:
  ~MenuOwner() override = default;
};

}  // namespace

VL_CLASS_NAME(MenuOwner);

namespace {

class PopupMenuTest : public WindowTest {
 protected:
  void SetUp() override {
    VL::RegisterFrameworkControlClasses(*app->factory);
    app->factory->RegisterControlClass(u"Test.MenuOwner", &VL::CreateControl<MenuOwner>);
    RCPtr<VL::LControlDescriptor> descriptor = test::Describe(u"root", {test::OpaqueLook()});
    descriptor->className = u"Test.MenuOwner";
    popupDescriptor = test::AddPopupMenu(descriptor, u"menuPart", 0, 0, 120, 20, 20);
    popupDescriptor->layout->visible = false;
    root = RCPtr<MenuOwner>(test::Create(descriptor));
    ASSERT_TRUE(root);
    Attach(root, 800, 600);
    menu = RCPtr<LPopupMenu>(root->FindChildByName(u"menuPart"));
    ASSERT_TRUE(menu);
  }
  void TearDown() override {
    VL::LFrameworkApp::SetStatusBar(nullptr);
    if (window) app->RemoveRootWindow(window.Get());
    menu = nullptr;
    root = nullptr;
    WindowTest::TearDown();
  }
  // A status bar "status" reading "Ready" at the window's foot, the application's; the window registered
  // with the application, so that messages reach it.
  void UseStatusBar() {
    app->LoadStrings("<StringTable ID=\"Framework.StatusBar|label1\"><String ID=\"LABEL\"><Locale LCID=\"0x0009\">"
                     "Ready</Locale></String></StringTable>");
    RCPtr<VL::LControlDescriptor> status = test::Describe(u"status", {test::OpaqueLook()});
    status->className = u"Framework.StatusBar";
    test::AddPart(status, u"label1", u"Framework.Label", 0, 0, 300, 20);
    ASSERT_TRUE(app->factory->CreateControl(status, root));
    test::Place(root->FindChildByName(u"status"), 0, 580, 300, 20);
    app->AddRootWindow(window.Get());
    VL::LFrameworkApp::SetStatusBar(VL::ConstRCPtr<VL::LStatusBar>(root->FindChildByName(u"status")));
  }
  std::u16string StatusText() const {
    return root->FindChildByName(u"status")->FindChildByName(u"label1")->GetText().GetText();
  }
  // Items by text: "-" a separator, "~x" a disabled x, "x>" x with two sub-items "x.1" and "x.2".
  // A help text follows "|" in an item's text ("a|Help for a").
  static RCPtr<LMenuDescriptor> Menu(std::initializer_list<const char16_t*> texts) {
    RCPtr<LMenuDescriptor> made = LMenuDescriptor::Create();
    uint32_t at = 0;
    for (std::u16string text : texts) {
      if (text == u"-") {
        EXPECT_EQ(made->InsertSeparator(at), static_cast<int>(at));
        ++at;
        continue;
      }
      const bool enabled = text[0] != u'~';
      if (!enabled) text = text.substr(1);
      std::u16string help;
      if (const size_t bar = text.find(u'|'); bar != std::u16string::npos) {
        help = text.substr(bar + 1);
        text.erase(bar);
      }
      const bool sub = text.back() == u'>';
      if (sub) text.pop_back();
      RCPtr<LMenuItemDescriptor> item = LMenuItemDescriptor::Create(text.c_str(), (u"CMD_" + text).c_str(), enabled, false);
      item->helpText = help.c_str();
      if (sub) {
        EXPECT_EQ(item->InsertNewItem(0, (text + u".1").c_str(), (u"CMD_" + text + u".1").c_str(), true, false), 0);
        EXPECT_EQ(item->InsertNewItem(1, (text + u".2").c_str(), (u"CMD_" + text + u".2").c_str(), true, false), 1);
      }
      EXPECT_EQ(made->InsertItem(at, item), static_cast<int>(at));
      ++at;
    }
    return made;
  }
  int Key(const RCPtr<LPopupMenu>& popup, int32_t code) {
    VL::KeyCode key;
    key.code = code;
    return popup->OnKey(VL::LKeyParam::Create(key, 0));
  }
  void Idle() { window->ProcessNotifications(true); }
  // The menu shown at the pointer resting at (10, 10) and laid out: rows 20 high, so item i lies at window
  // y 10 + 20 i .. 30 + 20 i.
  void PopupAtTenTen() {
    services.cursor = {10, 10};
    menu->PopupAtPointer();
    ASSERT_GE(root->RelayoutFromRules(), 0);
  }
  RCPtr<LPopupMenu> Submenu() { return RCPtr<LPopupMenu>(menu->GetOpenSubmenu()); }
  // Another popup of the fixture's skin (120 x 20, rows 20 high) under the root, its descriptor adjusted
  // first; the test closes it.
  RCPtr<LPopupMenu> MakePopup(const char16_t* name, const std::function<void(VL::LControlDescriptor&)>& adjust = {}) {
    RCPtr<VL::LControlDescriptor> made = test::AddPopupMenu(test::Describe(u"scratch"), name, 0, 0, 120, 20, 20);
    if (adjust) adjust(*made);
    return RCPtr<LPopupMenu>(app->factory->CreateControl(made, root));
  }
  static std::u16string HotKeyText(const RCPtr<LPopupMenu>& popup, int row) {
    VL::ConstRCPtr<VL::LLabel> label = LPopupMenu::GetHotKeyLabel(popup->GetRowItemControl(row));
    return label ? std::u16string(label->GetText().GetText()) : u"(no label)";
  }

  RCPtr<VL::LControlDescriptor> popupDescriptor;
  RCPtr<MenuOwner> root;
  RCPtr<LPopupMenu> menu;
};

TEST_F(PopupMenuTest, TheKeyboardSkipsSeparatorsAndDisabledItems) {
  ASSERT_EQ(menu->SetMenu(Menu({u"one", u"-", u"three", u"~four", u"five"})), 0);
  menu->SetVisible(true);
  ASSERT_EQ(menu->SelectRange(0, 0, true), 0);
  Key(menu, kDown);
  EXPECT_EQ(menu->GetCurrentIndex(), 2);
  Key(menu, kDown);
  EXPECT_EQ(menu->GetCurrentIndex(), 4);
  Key(menu, kUp);
  EXPECT_EQ(menu->GetCurrentIndex(), 2);
}

TEST_F(PopupMenuTest, SeparatorRowsCountWithTheirOwnHeight) {
  ASSERT_EQ(menu->SetMenu(Menu({u"a", u"-", u"b", u"c", u"-", u"d"})), 0);
  const int separator = menu->GetSeparatorHeight();
  EXPECT_EQ(menu->GetContentHeight(), 2 * separator + 4 * menu->GetItemHeight());
  EXPECT_EQ(menu->SwapItems(0, 2), E_NOTIMPL) << "a menu is never sorted";
}

TEST_F(PopupMenuTest, AtThePointerThePopupStaysInsideTheWindow) {
  ASSERT_EQ(menu->SetMenu(Menu({u"a", u"b"})), 0);
  struct Case {
    LONG x, y;
    double left, top;
  } cases[] = {{790, 10, 680, 10}, {-5, -5, 0, 0}, {100, 590, 100, 600 - 40}, {30, 40, 30, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    services.cursor = {c.x, c.y};
    ASSERT_EQ(menu->PopupAtPointer(), 0);
    ASSERT_GE(root->RelayoutFromRules(), 0);
    EXPECT_EQ(menu->GetFrame().width, 120);
    EXPECT_EQ(menu->GetFrame().x, c.left);
    EXPECT_EQ(menu->GetFrame().y, c.top);
    EXPECT_TRUE(menu->IsVisible(0));
  }
}

TEST_F(PopupMenuTest, ASubmenuOpensOnlyAfterThePointerRestsLongerThan250Ms) {
  ASSERT_EQ(menu->SetMenu(Menu({u"a", u"more>", u"b"})), 0);
  menu->closesItself = false;
  menu->SetVisible(true);
  ASSERT_GE(root->RelayoutFromRules(), 0);
  const VL::RectT<double> row = menu->GetItemRect(1);
  services.cursor = {static_cast<LONG>(row.x + 5), static_cast<LONG>(row.y + 5)};
  app->tickCount = 1000;
  ASSERT_EQ(menu->SelectRange(1, 1, true), 1);
  app->tickCount = 1250;
  Idle();
  EXPECT_FALSE(Submenu()) << "250 ms is not yet more than the delay";
  app->tickCount = 1251;
  Idle();
  ASSERT_TRUE(Submenu());
  EXPECT_EQ(Submenu()->GetItemCount(), 2u);
  EXPECT_EQ(Submenu()->GetItemText(0).GetText(), std::u16string(u"more.1"));

  // Another item of the parent closes it after the same delay.
  ASSERT_EQ(menu->SelectRange(2, 2, true), 2);
  app->tickCount = 1400;
  Idle();
  EXPECT_TRUE(Submenu());
  app->tickCount = 1502;
  Idle();
  EXPECT_FALSE(Submenu());
}

TEST_F(PopupMenuTest, EnterAndRightOpenASubmenuWithItsFirstItemAndLeftClosesIt) {
  ASSERT_EQ(menu->SetMenu(Menu({u"more>", u"b"})), 0);
  menu->SetVisible(true);
  for (int32_t opener : {kEnter, kRight}) {
    SCOPED_TRACE(opener);
    ASSERT_EQ(menu->SelectRange(0, 0, true), 0);
    EXPECT_EQ(Key(menu, opener), 0);
    ASSERT_TRUE(Submenu());
    EXPECT_EQ(Submenu()->GetCurrentIndex(), 0);
    EXPECT_TRUE(menu->IsVisible(0)) << "the menu stays open";
    EXPECT_EQ(Key(Submenu(), kLeft), 0);
    EXPECT_FALSE(Submenu());
    Idle();
  }
}

TEST_F(PopupMenuTest, ALeafReachesTheOwnerAtOnceAndThePopupClosesAtTheNextIdlePass) {
  ASSERT_EQ(menu->SetMenu(Menu({u"a", u"b", u"c"})), 0);
  RCPtr<NotificationLog> log = NotificationLog::Create();
  log->Listen(menu, VL::NID_ITEM_ACTIVATED);
  services.cursor = {10, 10};
  menu->PopupAtPointer();
  ASSERT_EQ(menu->SelectRange(2, 2, true), 2);
  root->received.clear();
  Key(menu, kEnter);
  ASSERT_EQ(root->received.size(), 1u);
  EXPECT_EQ(root->received[0], "CMD_c");
  ASSERT_TRUE(root->lastActivation);
  EXPECT_EQ(root->lastActivation->itemIndex, 2);
  EXPECT_FALSE(menu->IsVisible(0)) << "hidden at once";
  EXPECT_EQ(log->Count(VL::NID_ITEM_ACTIVATED), 2) << "the popup's and the list's";
  EXPECT_EQ(menu->GetParent(), root) << "still there until the idle pass";
  Idle();
  EXPECT_FALSE(root->FindChildByName(u"menuPart"));
}

TEST_F(PopupMenuTest, AnItemOfASubmenuIsSentWithTheSubmenuAndItsOwnIndex) {
  ASSERT_EQ(menu->SetMenu(Menu({u"x", u"more>"})), 0);
  menu->SetVisible(true);
  ASSERT_EQ(menu->SelectRange(1, 1, true), 1);
  Key(menu, kRight);
  ASSERT_TRUE(Submenu());
  RCPtr<LPopupMenu> sub = Submenu();
  Key(sub, kDown);
  Key(sub, kEnter);
  VL::ConstRCPtr<VL::LMenuActivationParam> got = root->lastActivation;
  ASSERT_TRUE(got);
  EXPECT_EQ(got->itemIndex, 1);
  EXPECT_EQ(got->menu.Get(), static_cast<const LMenuDescriptor*>(menu->GetMenu()->GetItem(1).Get()));
  Idle();
}

TEST_F(PopupMenuTest, EscapeClosesAContextMenuButIsOnlySwallowedByAMenuThatStays) {
  ASSERT_EQ(menu->SetMenu(Menu({u"a"})), 0);
  menu->closesItself = false;
  menu->SetVisible(true);
  EXPECT_EQ(Key(menu, kEscape), 0);
  Idle();
  EXPECT_TRUE(root->FindChildByName(u"menuPart"));
  menu->closesItself = true;
  EXPECT_EQ(Key(menu, kEscape), 0);
  Idle();
  EXPECT_FALSE(root->FindChildByName(u"menuPart"));
}

TEST_F(PopupMenuTest, ShowingAsksTheOwnerForEachLeafFromTheLastAndDisabledItemsCannotBeActivated) {
  ASSERT_EQ(menu->SetMenu(Menu({u"a", u"-", u"sub>", u"b", u"c"})), 0);
  root->disabled = u"CMD_b";
  menu->SetVisible(true);
  EXPECT_EQ(root->asked, (std::vector<int>{4, 3, 0}));
  EXPECT_FALSE(menu->IsItemSelectable(3));
  root->received.clear();
  menu->ActivateItem(3);
  EXPECT_TRUE(root->received.empty());
}

TEST_F(PopupMenuTest, BadMenusAndAPopupWithoutOwnerOrTemplateFailCleanly) {
  EXPECT_EQ(menu->SetMenu(nullptr), E_INVALIDARG);
  EXPECT_EQ(menu->OpenSubmenu(0), E_INVALIDARG) << "no menu";
  EXPECT_EQ(menu->SetMenuFromParentItem(0), E_INVALIDARG) << "no parent menu";
  EXPECT_EQ(menu->ApplyItemState(0, {}), E_INVALIDARG);
  EXPECT_EQ(Key(menu, kRight), 0);
  EXPECT_EQ(Key(menu, kEnter), 0);
  ASSERT_EQ(menu->SetMenu(Menu({u"a"})), 0);
  EXPECT_EQ(menu->OpenSubmenu(0), E_INVALIDARG) << "a leaf has no submenu";
  EXPECT_EQ(menu->OpenSubmenu(7), E_INVALIDARG);
  EXPECT_EQ(menu->SetOwnerQueue(nullptr), E_INVALIDARG);
  EXPECT_EQ(menu->SetOwnerQueue(window->GetNotificationQueue()), 0);
  EXPECT_EQ(menu->SetOwnerQueue(window->GetNotificationQueue()), E_FAIL);

  // A popup made without a parent and without a template row.
  RCPtr<VL::LControlDescriptor> bare = test::Describe(u"bare", test::OpaqueLooks(3));
  bare->className = u"Framework.PopupMenu";
  RCPtr<LPopupMenu> lone(app->factory->CreateControl(bare, nullptr));
  ASSERT_TRUE(lone);
  EXPECT_FALSE(lone->GetMenuOwner());
  EXPECT_EQ(lone->SetMenu(Menu({u"a", u"b"})), 1) << "no row to measure";
  ASSERT_EQ(lone->SelectRange(0, 0, true), 0);
  lone->ActivateItem(0);
  EXPECT_EQ(lone->CloseMenu(), E_FAIL);
  lone->Close();

  // A submenu's close is its top menu's: without an owner to close the top, the submenu says so too.
  RCPtr<LPopupMenu> top(
      app->factory->CreateControl(test::AddPopupMenu(test::Describe(u"scratch"), u"top", 0, 0, 120, 20, 20), nullptr));
  ASSERT_TRUE(top);
  ASSERT_GE(top->SetMenu(Menu({u"x>"})), 0);
  ASSERT_EQ(top->OpenSubmenu(0), 0);
  ASSERT_TRUE(top->GetOpenSubmenu());
  EXPECT_EQ(RCPtr<LPopupMenu>(top->GetOpenSubmenu())->CloseMenu(), E_FAIL);
  top->Close();
}

// String-table entries of a menu whose submenus nest `levels` deep: "0.G0." opens G0, "Gk.0.G<k+1>." the
// next group, and the last group holds one command.
std::string NestedMenuEntries(int levels) {
  const auto entry = [](const std::string& id) {
    return "<String ID=\"" + id + "\"><Locale LCID=\"0x0009\">t</Locale></String>";
  };
  std::string entries = entry("0.G0.");
  for (int k = 0; k + 1 < levels; ++k) entries += entry("G" + std::to_string(k) + ".0.G" + std::to_string(k + 1) + ".");
  return entries + entry("G" + std::to_string(levels - 1) + ".0.CMD");
}

TEST_F(PopupMenuTest, AMenuItsStringTableNestsTooDeeplyIsRefusedAndThePopupIsMadeWithoutOne) {
  app->LoadStrings("<StringTable ID=\"Test.MenuOwner|deepest\">" + NestedMenuEntries(LMenuDescriptor::kMaxDepth) +
                   "</StringTable><StringTable ID=\"Test.MenuOwner|tooDeep\">" +
                   NestedMenuEntries(LMenuDescriptor::kMaxDepth + 1) + "</StringTable>");
  RCPtr<LPopupMenu> deepest = MakePopup(u"deepest");
  ASSERT_TRUE(deepest);
  ASSERT_TRUE(deepest->GetMenu());
  EXPECT_EQ(deepest->GetMenu()->GetItemCount(), 1);
  RCPtr<LPopupMenu> tooDeep = MakePopup(u"tooDeep");
  ASSERT_TRUE(tooDeep) << "the control is made all the same";
  EXPECT_FALSE(tooDeep->GetMenu());
  EXPECT_EQ(tooDeep->GetItemCount(), 0u);
  EXPECT_EQ(tooDeep->LoadMenuFromStringTable(), LMenuDescriptor::kTooDeep);
  deepest->Close();
  tooDeep->Close();
}

// ---- help texts ----

TEST_F(PopupMenuTest, HoveringAnItemPostsItsHelpTextAndLeavingItRestoresTheStatusBarsOwnText) {
  UseStatusBar();
  ASSERT_EQ(menu->SetMenu(Menu({u"cut|Moves the selection away", u"plain", u"copy|Keeps a copy"})), 0);
  PopupAtTenTen();
  ASSERT_EQ(StatusText(), u"Ready");

  WindowMove({40, 15});
  EXPECT_EQ(StatusText(), u"Ready") << "posted: shown at the next idle pass";
  Idle();
  EXPECT_EQ(StatusText(), u"Moves the selection away");
  WindowMove({40, 55});
  Idle();
  EXPECT_EQ(StatusText(), u"Keeps a copy") << "leaving one item and entering the next";
  WindowMove({400, 300});
  Idle();
  EXPECT_EQ(StatusText(), u"Ready") << "left the menu";

  // An item without a help text leaves whatever the status bar shows.
  RCPtr<VL::LStatusBar>(root->FindChildByName(u"status"))->SetStatusText(u"Working");
  WindowMove({40, 35});
  Idle();
  EXPECT_EQ(menu->GetCurrentIndex(), 1) << "the hover highlight still runs";
  EXPECT_EQ(StatusText(), u"Working");
}

TEST_F(PopupMenuTest, ChoosingAnItemTakesItsHelpTextAwayWithTheMenu) {
  UseStatusBar();
  ASSERT_EQ(menu->SetMenu(Menu({u"cut|Moves the selection away", u"plain"})), 0);
  PopupAtTenTen();
  WindowMove({40, 15});
  Idle();
  EXPECT_EQ(StatusText(), u"Moves the selection away");
  WindowLeftButton(0, {40, 15});
  WindowLeftButton(1, {40, 15});
  Idle();
  EXPECT_FALSE(root->FindChildByName(u"menuPart"));
  EXPECT_EQ(StatusText(), u"Ready");
}

// ---- dragging across open menus ----

TEST_F(PopupMenuTest, APressDragGoesIntoASubmenuBackToItsParentAndIntoItAgainToChooseAnItem) {
  ASSERT_EQ(menu->SetMenu(Menu({u"a", u"more>", u"b"})), 0);
  PopupAtTenTen();
  app->tickCount = 1000;
  WindowLeftButton(0, {40, 15});
  WindowMove({40, 35});
  EXPECT_EQ(menu->GetCurrentIndex(), 1);
  app->tickCount = 1251;
  Idle();
  RCPtr<LPopupMenu> sub = Submenu();
  ASSERT_TRUE(sub) << "the pointer rested on the item while dragging";
  ASSERT_GE(root->RelayoutFromRules(), 0);
  ASSERT_EQ(sub->GetPositionInRoot().x, 130) << "right of the parent's 120 pixels";
  ASSERT_EQ(sub->GetPositionInRoot().y, 30);

  // Into the submenu: it takes the capture and the drag highlights its second item.
  WindowMove({150, 35});
  EXPECT_TRUE(sub->HasCapture());
  EXPECT_FALSE(menu->HasCapture());
  WindowMove({150, 55});
  EXPECT_EQ(sub->GetCurrentIndex(), 1);
  EXPECT_EQ(menu->GetCurrentIndex(), 1) << "the item of the open submenu stays highlighted in the parent";

  // Back onto the parent's item that owns the submenu: the parent drags again, the submenu stays open.
  WindowMove({40, 35});
  EXPECT_TRUE(menu->HasCapture());
  EXPECT_FALSE(sub->HasCapture());
  app->tickCount = 2000;
  Idle();
  EXPECT_EQ(Submenu(), sub);

  // Into it again and release on its first item: the command reaches the owner with the submenu's index.
  WindowMove({150, 35});
  root->received.clear();
  WindowLeftButton(1, {150, 35});
  EXPECT_EQ(root->received, (std::vector<std::string>{"CMD_more.1"}));
  ASSERT_TRUE(root->lastActivation);
  EXPECT_EQ(root->lastActivation->itemIndex, 0);
  EXPECT_FALSE(menu->IsVisible(0));
  Idle();
  EXPECT_FALSE(root->FindChildByName(u"menuPart"));
}

TEST_F(PopupMenuTest, ADragOutsideEveryMenuKeepsTheCaptureAndHighlightsNothing) {
  ASSERT_EQ(menu->SetMenu(Menu({u"a", u"b"})), 0);
  PopupAtTenTen();
  WindowLeftButton(0, {40, 15});
  WindowMove({40, 35});
  EXPECT_EQ(menu->GetCurrentIndex(), 1);
  WindowMove({300, 200});
  EXPECT_TRUE(menu->HasCapture()) << "the root is no menu of this chain";
  EXPECT_EQ(menu->GetSelectedCount(), 0);
  root->received.clear();
  WindowLeftButton(1, {300, 200});
  EXPECT_TRUE(root->received.empty());
}

}  // namespace

namespace {

// ---- context menus ----

TEST_F(PopupMenuTest, ARightClickOpensTheContextMenuAndAClosingOneDoesNotBlockTheNext) {
  static const char skin[] =
      "<S><Skin Name=\"s\"><SubControl Class=\"Framework.PopupMenu\" Name=\"contextMenu\"/></Skin></S>";
  ASSERT_EQ(app->factory->ParseXML(reinterpret_cast<const BYTE*>(skin), sizeof skin - 1), 0);
  root->SetContextMenu(Menu({u"cut", u"copy"}));
  services.cursor = {30, 40};
  const auto rightClick = [&] { root->OnRightClick(VL::LMouseButtonParam::Create(4, {30, 40}, 0, false, 0)); };
  const auto count = [&] {
    int popups = 0;
    for (int i = 0; i < root->GetChildren().GetCount(); ++i) {
      popups += RCPtr<LPopupMenu>(root->GetChildren().GetAt(static_cast<uint32_t>(i), VL::LControl::kCreationOrder)) ? 1 : 0;
    }
    return popups;
  };

  rightClick();
  RCPtr<LPopupMenu> first(root->FindChildByName(u"contextMenu"));
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->IsVisible(0));
  EXPECT_EQ(first->GetItemCount(), 2u);
  EXPECT_NE(first->GetMenu(), root->GetContextMenu()) << "the popup shows its own copy";

  // Escape queues the close; a right click before the idle pass still opens a new menu.
  Key(first, kEscape);
  EXPECT_FALSE(first->IsVisible(0));
  rightClick();
  RCPtr<LPopupMenu> second(root->FindChildByName(u"contextMenu"));
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_TRUE(second->IsVisible(0));
  EXPECT_FALSE(first->GetParent()) << "the waiting menu went first";
  Idle();
  EXPECT_EQ(count(), 2) << "the skin's menu part and the open context menu";

  ASSERT_EQ(second->SelectRange(1, 1, true), 1);
  root->received.clear();
  Key(second, kEnter);
  EXPECT_EQ(root->received, (std::vector<std::string>{"CMD_copy"}));
  Idle();
  EXPECT_FALSE(root->FindChildByName(u"contextMenu"));
}

TEST_F(PopupMenuTest, WithoutAContextMenuPartInTheSkinARightClickShowsNothing) {
  root->SetContextMenu(Menu({u"cut"}));
  const int before = root->GetChildren().GetCount();
  root->OnRightClick(VL::LMouseButtonParam::Create(4, {30, 40}, 0, false, 0));
  EXPECT_EQ(root->GetChildren().GetCount(), before);
}

}  // namespace

namespace {

// ---- hot-key texts ----

// The owner binds CMD_copy to Ctrl+C and CMD_both to Ctrl+L locally; its window binds CMD_paste to F5 and
// CMD_both to F6; the application binds CMD_find to F3, CMD_paste to F4, CMD_cut to F2 and CMD_sub.1 to F9.
class PopupHotKeyTest : public PopupMenuTest {
 protected:
  void SetUp() override {
    app->LoadStrings(
        "<StringTable ID=\"TestApp|root\">" + Binding("LHK.CMD_copy", "Ctrl+VKEY_C") +
        Binding("LHK.CMD_both", "Ctrl+VKEY_L") + Binding("GHK.CMD_paste", "VKEY_F5") +
        Binding("GHK.CMD_both", "VKEY_F6") + "</StringTable>");
    PopupMenuTest::SetUp();
    commands = NotificationLog::Create();
    RCPtr<VL::LGlobalHotKeyManager> keys(VL::LGlobalHotKeyManager::Create(commands));
    for (auto [shortcut, command] : {std::pair{u"VKEY_F3", u"CMD_find"}, {u"VKEY_F4", u"CMD_paste"},
                                     {u"VKEY_F2", u"CMD_cut"}, {u"VKEY_F9", u"CMD_sub.1"}}) {
      keys->GetTable().AddBinding(VL::ShortcutStringToKeyCode(shortcut), command);
    }
    app->SetGlobalHotKeyManager(keys);
  }
  void TearDown() override {
    app->SetGlobalHotKeyManager(nullptr);
    commands = nullptr;
    PopupMenuTest::TearDown();
  }
  static std::string Binding(const char* id, const char* shortcut) {
    return std::string("<String ID=\"") + id + "\"><Locale LCID=\"0x0009\">" + shortcut + "</Locale></String>";
  }
  // copy, paste, find, both, cut (its menu gives "Shift+Del"), none, sub (sub.1, sub.2).
  static RCPtr<LMenuDescriptor> BoundMenu() {
    RCPtr<LMenuDescriptor> made = Menu({u"copy", u"paste", u"find", u"both", u"cut", u"none", u"sub>"});
    made->GetItem(4)->shortcutLabel = u"Shift+Del";
    return made;
  }

  RCPtr<NotificationLog> commands;
};

TEST_F(PopupHotKeyTest, EachItemShowsTheShortcutOfTheFirstOwnerTableThatKnowsItsCommand) {
  enum Owner { kOwnerControl, kWindowQueue, kOtherQueue };
  struct Case {
    const char* what;
    Owner owner;
    std::vector<std::u16string> texts;  // copy, paste, find, both, cut, none
  } cases[] = {
      // The owner control's local keys, then its window's, then the application's.
      {"owner control", kOwnerControl, {u"Ctrl+C", u"F5", u"F3", u"Ctrl+L", u"Shift+Del", u""}},
      // A menu bar's popup posting to the window: no control's local keys.
      {"window queue", kWindowQueue, {u"", u"F5", u"F3", u"F6", u"Shift+Del", u""}},
      // Any other queue: the application's keys alone.
      {"other queue", kOtherQueue, {u"", u"F4", u"F3", u"", u"Shift+Del", u""}},
  };
  RCPtr<VL::LNotificationQueue> otherQueue = VL::LNotificationQueue::Create();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RCPtr<LPopupMenu> popup = MakePopup(u"bound");
    ASSERT_TRUE(popup);
    if (c.owner != kOwnerControl) {
      ASSERT_EQ(popup->SetOwnerQueue(c.owner == kWindowQueue ? window->GetNotificationQueue() : otherQueue), 0);
    }
    RCPtr<LMenuDescriptor> given = BoundMenu();
    ASSERT_EQ(popup->SetMenu(given), 0);
    ASSERT_GE(popup->GetItemControlCount(), 7);
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(std::u16string(popup->GetMenu()->GetItem(i)->shortcutLabel.GetText()), c.texts[i]);
      EXPECT_EQ(HotKeyText(popup, i), c.texts[i]) << "shown in the row's hot-key label";
    }
    EXPECT_TRUE(given->GetItem(0)->shortcutLabel.IsEmpty()) << "the caller's menu is left as it was";

    // The submenu's items were filled with their parent's.
    ASSERT_EQ(popup->OpenSubmenu(6), 0);
    RCPtr<LPopupMenu> sub(popup->GetOpenSubmenu());
    ASSERT_TRUE(sub);
    EXPECT_EQ(HotKeyText(sub, 0), u"F9");
    EXPECT_EQ(HotKeyText(sub, 1), u"");
    popup->CloseSubmenu();
    Idle();
    popup->Close();
  }
  otherQueue->Shutdown();
}

TEST_F(PopupHotKeyTest, WithoutMenuOwnerOrWindowTheTextsStayAsTheyAre) {
  EXPECT_EQ(menu->UpdateHotKeyTexts(nullptr), E_FAIL);

  RCPtr<VL::LControlDescriptor> bare = test::AddPopupMenu(test::Describe(u"scratch"), u"lone", 0, 0, 120, 20, 20);
  RCPtr<LPopupMenu> lone(app->factory->CreateControl(bare, nullptr));
  ASSERT_TRUE(lone);
  RCPtr<LMenuDescriptor> bound = BoundMenu();
  EXPECT_EQ(lone->UpdateHotKeyTexts(bound), E_FAIL) << "no owner";
  ASSERT_EQ(lone->SetOwnerQueue(window->GetNotificationQueue()), 0);
  EXPECT_EQ(lone->UpdateHotKeyTexts(bound), E_FAIL) << "an owner queue, but no window";
  EXPECT_TRUE(bound->GetItem(2)->shortcutLabel.IsEmpty()) << "the application binds it, yet nothing was filled";
  EXPECT_EQ(std::u16string(bound->GetItem(4)->shortcutLabel.GetText()), u"Shift+Del");
  lone->Close();
}

// ---- widths and size limits ----

TEST_F(PopupMenuTest, TheMenuIsAsWideAsItsWidestLabelWithHotKeyTextWithinTheSkinsLimits) {
  test::FixedTextMeasurer measurer;  // 10 pixels a character
  using Items = std::vector<std::pair<const char16_t*, const char16_t*>>;  // label, hot-key text
  struct Case {
    const char* what;
    double minimumX, maximumX, minimumY;  // the skin's absolute limits; 0 for none
    Items items;
    int widest;  // the largest MeasureMenuItemWidth
    double width, height;
  } cases[] = {
      // 1 character + 38 margin = 48: the skin's 120 is the narrowest a menu gets.
      {"narrow", 0, 0, 0, {{u"a", u""}}, 48, 120, 20},
      // 40 label + 60 hot key + 38 margin.
      {"hot key widens", 0, 0, 0, {{u"Copy", u"Ctrl+C"}}, 138, 138, 20},
      // The widest item wins: 30 + 90 + 38 against 50 + 38.
      {"widest item", 0, 0, 0, {{u"Paste", u""}, {u"Cut", u"Shift+Del"}}, 158, 158, 40},
      // Without items the menu keeps its skin width and one row.
      {"empty", 0, 0, 0, {}, 0, 120, 20},
      {"skin minimum", 200, 0, 0, {{u"Copy", u"Ctrl+C"}}, 138, 200, 20},
      {"skin maximum", 0, 130, 0, {{u"Cut", u"Shift+Del"}}, 158, 130, 20},
      {"skin height minimum", 0, 0, 50, {}, 0, 120, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RCPtr<LPopupMenu> popup = MakePopup(u"sized", [&](VL::LControlDescriptor& skin) {
      skin.layout->SetAxisLimits(0, VL::LLayoutLimit{false, {}, 0, c.minimumX}, VL::LLayoutLimit{false, {}, 0, c.maximumX});
      skin.layout->SetAxisLimits(1, VL::LLayoutLimit{false, {}, 0, c.minimumY}, VL::LLayoutLimit{});
    });
    ASSERT_TRUE(popup);
    RCPtr<LMenuDescriptor> items = LMenuDescriptor::Create();
    for (const auto& [label, hotKey] : c.items) {
      RCPtr<LMenuItemDescriptor> item = LMenuItemDescriptor::Create(label, u"CMD_x", true, false);
      item->shortcutLabel = hotKey;
      const int end = items->GetItemCount();
      ASSERT_EQ(items->InsertItem(static_cast<uint32_t>(end), item), end);
    }
    // 1 for the empty menu: a popup that never had an item has no row to measure with yet.
    ASSERT_EQ(popup->SetMenu(items), items->GetItemCount() > 0 ? 0 : 1);
    int widest = 0;
    for (int i = 0; i < items->GetItemCount(); ++i) widest = std::max(widest, popup->MeasureMenuItemWidth(i));
    EXPECT_EQ(widest, c.widest);
    EXPECT_EQ(popup->MeasureMenuItemWidth(items->GetItemCount()), 0) << "past the last item";
    EXPECT_EQ(popup->GetFrame().width, c.width);
    EXPECT_EQ(popup->GetFrame().height, c.height);
    popup->Close();
  }
}

TEST_F(PopupMenuTest, TheHotKeyTextTakesTheTextColourOfItsRow) {
  RCPtr<LPopupMenu> popup = MakePopup(u"coloured", [](VL::LControlDescriptor& skin) {
    // Every look of the rows is one look descriptor: give it a red text.
    RCPtr<VL::LColorizer> red = VL::LColorizer::Create(u"red", VL::LColorizer::kSolid, Color().FromARGB(0xFFFF0000),
                                                       {0, 0, 0, 0}, 0, 0, 0, 0);
    (*skin.subControls[0]->skin->lookList)[0]->textForegroundPart = VL::LVisualPartDescriptor::Create(
        u"red", {}, 1, 1, VL::LVisualPartDescriptor::kStretch, red, 1.0f, {});
  });
  ASSERT_TRUE(popup);
  ASSERT_EQ(popup->SetMenu(Menu({u"a", u"b"})), 0);
  for (int row = 0; row < 2; ++row) {
    VL::ConstRCPtr<VL::LMenuListBoxItem> item = popup->GetRowItemControl(row);
    VL::ConstRCPtr<VL::LLabel> label = LPopupMenu::GetHotKeyLabel(item);
    ASSERT_TRUE(item && label);
    ASSERT_TRUE(item->GetLook(-1)->GetTextForegroundPart());
    EXPECT_EQ(label->GetLook(-1)->GetTextForegroundPart(), item->GetLook(-1)->GetTextForegroundPart());
  }
  popup->Close();
}

TEST_F(PopupMenuTest, AWideMenuGivesWayToANarrowOneDownToTheSkinWidth) {
  test::FixedTextMeasurer measurer;
  RCPtr<LMenuDescriptor> wide = Menu({u"a"});
  wide->GetItem(0)->shortcutLabel = u"Ctrl+Shift+F12";  // 10 + 140 + 38
  ASSERT_EQ(menu->SetMenu(wide), 0);
  EXPECT_EQ(menu->GetFrame().width, 188);
  ASSERT_EQ(menu->SetMenu(Menu({u"b"})), 0);
  EXPECT_EQ(menu->GetFrame().width, 120);
}

}  // namespace
