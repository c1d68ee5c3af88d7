// Panels and dialogs: Tab, Shift+Tab and Ctrl+Tab through a nested panel and past it, keys nobody used
// reaching the application's hot keys once from the outermost panel, sibling keys relayed into a nested
// panel, and a dialog's close that a handler can cancel and that is announced only once the window took it.
#include <gtest/gtest.h>

#include <string>

#include "Application/GlobalHotKeyManager.h"
#include "Application/KeyCode.h"
#include "ControlFixture.h"
#include "Controls/CancelArgs.h"
#include "Controls/Dialog.h"
#include "Controls/Panel.h"
#include "Notification/NotificationNames.h"

namespace {

using test::Child;
using test::ControlTest;
using test::NotificationLog;
using test::TestControl;
using VL::ConstRCPtr;
using VL::KeyCode;
using VL::LControl;
using VL::RCPtr;

constexpr char16_t kPanelClass[] = u"Framework.Panel";
constexpr char16_t kDialogClass[] = u"Test.Dialog";
constexpr uint32_t kTab = 9;
constexpr uint32_t kF6 = 0x75;
constexpr uint32_t kShift = VL::InputModifiers::kShift;
constexpr uint32_t kControl = VL::InputModifiers::kControl;

class PanelTest : public ControlTest {
 protected:
  // top (panel) { a, inner (panel) { b, c }, d }, every test control focusable and 10 x 10; c's local hot
  // key Ctrl+F5 runs NID_TEST_COMMAND.
  void SetUp() override {
    app->LoadStrings(
        "<StringTable ID=\"Framework.Panel|c\"><String ID=\"LHK.NID_TEST_COMMAND\"><Locale LCID=\"0x0009\">"
        "Ctrl+VKEY_F5</Locale></String></StringTable>");
    app->factory->RegisterControlClass(kPanelClass, &VL::CreateControl<VL::LPanel>);
    RCPtr<VL::LControlDescriptor> descriptor = test::Describe(u"top");
    descriptor->className = kPanelClass;
    test::AddChild(descriptor, u"a", {test::OpaqueLook()});
    RCPtr<VL::LControlDescriptor> nested = test::AddChild(descriptor, u"inner");
    nested->className = kPanelClass;
    test::AddChild(nested, u"b", {test::OpaqueLook()});
    test::AddChild(nested, u"c", {test::OpaqueLook()});
    test::AddChild(descriptor, u"d", {test::OpaqueLook()});
    top = RCPtr<VL::LPanel>(app->factory->CreateControl(descriptor, nullptr));
    window = VL::LRootWindow::Create(&services);
    window->SetRootControl(top);
    test::Place(top, 0, 0, 200, 100);
    inner = RCPtr<VL::LPanel>(top->FindChildByName(u"inner"));
    test::Place(inner, 20, 0, 40, 20);
    a = Child(top, u"a");
    b = Child(inner, u"b");
    c = Child(inner, u"c");
    d = Child(top, u"d");
    double x = 0;
    for (TestControl* control : {a.Get(), b.Get(), c.Get(), d.Get()}) {
      test::Place(control, x, 0, 10, 10);
      x += 12;
      control->SetNotFocusable(false);
    }
  }
  void TearDown() override {
    window->SetRootControl(nullptr);
    top = inner = nullptr;
    a = b = c = d = nullptr;
    window = nullptr;
    ControlTest::TearDown();
  }

  static ConstRCPtr<VL::LKeyParam> Key(uint32_t virtualKey, uint32_t modifiers = 0) {
    return VL::LKeyParam::Create(KeyCode::FromVirtualKey(virtualKey, true, 0, modifiers), 0);
  }
  std::string Focused() const {
    const ConstRCPtr<LControl>& focus = window->GetFocusControl();
    return focus ? focus->GetName().ToNarrow().GetText() : "none";
  }
  RCPtr<TestControl> Named(const char* name) const {
    switch (name[0]) {
      case 'a': return a;
      case 'b': return b;
      case 'c': return c;
      default: return d;
    }
  }

  test::TestWindowServices services;
  RCPtr<VL::LRootWindow> window;
  RCPtr<VL::LPanel> top, inner;
  RCPtr<TestControl> a, b, c, d;
};

TEST_F(PanelTest, TabLeavesANestedPanelAfterItsLastChildAndCtrlTabSkipsItsChildren) {
  struct Row {
    const char* from;
    uint32_t modifiers;
    const char* to;
  } rows[] = {
      {"a", 0, "b"},                 // into the nested panel: its first child
      {"b", 0, "c"},
      {"c", 0, "d"},                 // past the nested panel's end, not back to b
      {"d", 0, "a"},                 // the outermost panel wraps around
      {"b", kShift, "a"},            // before the nested panel
      {"d", kShift, "c"},            // into the nested panel from its end
      {"a", kShift, "d"},
      {"b", kControl, "d"},          // the parent goes on from the nested panel
      {"c", kControl | kShift, "a"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "Tab from " << row.from << " modifiers " << row.modifiers);
    ASSERT_EQ(Named(row.from)->SetFocus(true), 0);
    EXPECT_EQ(Named(row.from)->OnKeyInput(Key(kTab, row.modifiers)), 0);
    EXPECT_EQ(Focused(), row.to);
  }
}

TEST_F(PanelTest, AnInnerPanelAnswersNullWhereItsTabOrderWrapsAndTheTopPanelWraps) {
  EXPECT_FALSE(inner->NextSiblingInTabOrder(c, false));
  EXPECT_FALSE(inner->NextSiblingInTabOrder(b, true));
  EXPECT_EQ(inner->NextSiblingInTabOrder(b, false).Get(), c.Get());
  EXPECT_EQ(top->NextSiblingInTabOrder(d, false).Get(), a.Get());
}

TEST_F(PanelTest, AKeyNobodyUsesReachesTheApplicationsHotKeysOnceFromTheOutermostPanel) {
  RCPtr<NotificationLog> commands = NotificationLog::Create();
  RCPtr<VL::LGlobalHotKeyManager> keys(VL::LGlobalHotKeyManager::Create(commands));
  keys->GetTable().AddBinding(KeyCode::FromVirtualKey(kF6, true, 0, 0), u"NID_APP_COMMAND");
  app->SetGlobalHotKeyManager(keys);
  EXPECT_GE(c->SetFocus(true), 0);
  ConstRCPtr<VL::LKeyParam> key = Key(kF6);
  EXPECT_EQ(c->OnKeyInput(key), 0);
  EXPECT_EQ(commands->Count(u"NID_APP_COMMAND"), 1);
  // The key passed c and the nested panel; the outermost one handed it to the hot keys.
  ASSERT_EQ(key->GetVisited().GetCount(), 2);
  EXPECT_EQ(key->GetVisited()[1].Get(), static_cast<LControl*>(inner.Get()));
  app->SetGlobalHotKeyManager(nullptr);
}

TEST_F(PanelTest, ASiblingHotKeyOfAControlInANestedPanelIsFoundThroughThePanelsRelay) {
  RCPtr<NotificationLog> commands = NotificationLog::Create();
  RCPtr<VL::LGlobalHotKeyManager> keys(VL::LGlobalHotKeyManager::Create(commands));
  keys->GetTable().AddBinding(KeyCode::FromVirtualKey(0x74, true, 0, 1), u"NID_APP_COMMAND");
  app->SetGlobalHotKeyManager(keys);
  EXPECT_GE(a->SetFocus(true), 0);
  a->OnKeyInput(Key(0x74, kControl));
  ASSERT_FALSE(c->received.empty());
  EXPECT_EQ(c->received.back(), "NID_TEST_COMMAND");
  EXPECT_EQ(commands->Count(u"NID_APP_COMMAND"), 0);  // used by c: it goes no further
  app->SetGlobalHotKeyManager(nullptr);
}

// ---- dialogs ----

class DialogTest : public ControlTest {
 protected:
  void SetUp() override {
    app->factory->RegisterControlClass(kDialogClass, &VL::CreateControl<VL::LDialog>);
    RCPtr<VL::LControlDescriptor> descriptor = test::Describe(u"dialog");
    descriptor->className = kDialogClass;
    dialog = RCPtr<VL::LDialog>(app->factory->CreateControl(descriptor, nullptr));
    log = NotificationLog::Create();
    log->Listen(dialog, VL::NID_DIALOG_CLOSING);
    log->Listen(dialog, VL::NID_DIALOG_CLOSED);
  }
  void TearDown() override {
    if (window) window->SetRootControl(nullptr);
    dialog = nullptr;
    window = nullptr;
    ControlTest::TearDown();
  }
  void Attach(VL::IWindowOSServices* os) {
    window = VL::LRootWindow::Create(os);
    window->SetRootControl(dialog);
  }

  test::TestWindowServices services;
  RCPtr<VL::LRootWindow> window;
  RCPtr<VL::LDialog> dialog;
  RCPtr<NotificationLog> log;
};

TEST_F(DialogTest, ACancellingHandlerKeepsTheDialogOpenWithTheResultStored) {
  Attach(&services);
  log->onReceive = [&](const ConstRCPtr<VL::LNotification>& notification) {
    auto* args = dynamic_cast<VL::LCancelArgs*>(const_cast<VL::LRefCountedObject*>(notification->GetParameter().Get()));
    if (args) {
      EXPECT_EQ(dialog->GetResult(), 7);  // written before the handlers are asked
      args->cancel = 1;
    }
  };
  EXPECT_EQ(dialog->Close(7), 1);
  EXPECT_EQ(log->Count(VL::NID_DIALOG_CLOSING), 1);
  EXPECT_EQ(log->Count(VL::NID_DIALOG_CLOSED), 0);
  EXPECT_FALSE(window->IsClosePending());
  EXPECT_EQ(dialog->GetResult(), 7);
  log->onReceive = nullptr;
}

TEST_F(DialogTest, AnUncancelledCloseAsksTheWindowThenAnnouncesTheClose) {
  Attach(&services);
  bool askedBeforeClosed = false;
  log->onReceive = [&](const ConstRCPtr<VL::LNotification>& notification) {
    if (notification->GetId() == VL::NotificationIdFromName(VL::NID_DIALOG_CLOSED)) {
      askedBeforeClosed = window->IsClosePending() && window->GetCloseResult() == 2;
    }
  };
  EXPECT_EQ(dialog->Close(2), 0);
  EXPECT_EQ(log->Count(VL::NID_DIALOG_CLOSING), 1);
  EXPECT_EQ(log->Count(VL::NID_DIALOG_CLOSED), 1);
  EXPECT_TRUE(askedBeforeClosed);
  EXPECT_EQ(window->TakeCloseResult(), 2);
  EXPECT_FALSE(window->IsClosePending());
  log->onReceive = nullptr;
}

TEST_F(DialogTest, ACloseTheWindowRefusesIsNotAnnounced) {
  Attach(nullptr);  // no system window: the request fails
  EXPECT_EQ(dialog->Close(1), E_FAIL);
  EXPECT_EQ(log->Count(VL::NID_DIALOG_CLOSING), 1);
  EXPECT_EQ(log->Count(VL::NID_DIALOG_CLOSED), 0);
  window->SetRootControl(nullptr);
  EXPECT_EQ(dialog->Close(1), E_FAIL);  // nor one without a window at all
  EXPECT_EQ(log->Count(VL::NID_DIALOG_CLOSED), 0);
}

}  // namespace
