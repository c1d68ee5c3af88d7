// Popup menus headless in an 800 x 600 root window on the manual clock: keys that skip separators and
// disabled items, the content height with separator rows, placement at the pointer clamped to the window,
// the submenu's hover delay, activation reaching the owner synchronously with a closing popup, the owner's
// item states, and a menu without items or a template that never faults.
#include <gtest/gtest.h>

#include <string>

#include "Application/FrameworkControlClasses.h"
#include "ControlFixture.h"
#include "Controls/MenuActivationParam.h"
#include "Controls/MenuItemDescriptor.h"
#include "Controls/PopupMenu.h"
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
    menu = nullptr;
    root = nullptr;
    WindowTest::TearDown();
  }
  // Items by text: "-" a separator, "~x" a disabled x, "x>" x with two sub-items "x.1" and "x.2".
  static RCPtr<LMenuDescriptor> Menu(std::initializer_list<const char16_t*> texts) {
    RCPtr<LMenuDescriptor> made = LMenuDescriptor::Create();
    uint32_t at = 0;
    for (std::u16string text : texts) {
      if (text == u"-") {
        made->InsertSeparator(at++);
        continue;
      }
      const bool enabled = text[0] != u'~';
      if (!enabled) text = text.substr(1);
      const bool sub = text.back() == u'>';
      if (sub) text.pop_back();
      RCPtr<LMenuItemDescriptor> item = LMenuItemDescriptor::Create(text.c_str(), (u"CMD_" + text).c_str(), enabled, false);
      if (sub) {
        item->InsertNewItem(0, (text + u".1").c_str(), (u"CMD_" + text + u".1").c_str(), true, false);
        item->InsertNewItem(1, (text + u".2").c_str(), (u"CMD_" + text + u".2").c_str(), true, false);
      }
      made->InsertItem(at++, item);
    }
    return made;
  }
  int Key(const RCPtr<LPopupMenu>& popup, int32_t code) {
    VL::KeyCode key;
    key.code = code;
    return popup->OnKey(VL::LKeyParam::Create(key, 0));
  }
  void Idle() { window->ProcessNotifications(true); }
  RCPtr<LPopupMenu> Submenu() { return RCPtr<LPopupMenu>(menu->GetOpenSubmenu()); }

  RCPtr<VL::LControlDescriptor> popupDescriptor;
  RCPtr<MenuOwner> root;
  RCPtr<LPopupMenu> menu;
};

TEST_F(PopupMenuTest, TheKeyboardSkipsSeparatorsAndDisabledItems) {
  ASSERT_EQ(menu->SetMenu(Menu({u"one", u"-", u"three", u"~four", u"five"})), 0);
  menu->SetVisible(true);
  menu->SelectRange(0, 0, true);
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
    root->RelayoutFromRules();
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
  root->RelayoutFromRules();
  const VL::RectT<double> row = menu->GetItemRect(1);
  services.cursor = {static_cast<LONG>(row.x + 5), static_cast<LONG>(row.y + 5)};
  app->tickCount = 1000;
  menu->SelectRange(1, 1, true);
  app->tickCount = 1250;
  Idle();
  EXPECT_FALSE(Submenu()) << "250 ms is not yet more than the delay";
  app->tickCount = 1251;
  Idle();
  ASSERT_TRUE(Submenu());
  EXPECT_EQ(Submenu()->GetItemCount(), 2u);
  EXPECT_EQ(Submenu()->GetItemText(0).GetText(), std::u16string(u"more.1"));

  // Another item of the parent closes it after the same delay.
  menu->SelectRange(2, 2, true);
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
    menu->SelectRange(0, 0, true);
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
  menu->SelectRange(2, 2, true);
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
  menu->SelectRange(1, 1, true);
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
  lone->SelectRange(0, 0, true);
  lone->ActivateItem(0);
  EXPECT_EQ(lone->CloseMenu(), E_FAIL);
  lone->Close();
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

  second->SelectRange(1, 1, true);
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
