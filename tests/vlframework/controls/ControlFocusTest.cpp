// Focus, keys and conditions: the focus handed down a container and the contains-focus chain, Tab,
// Shift+Tab and Ctrl+Tab through nested containers, local hot keys of the control and of its siblings, keys
// nobody used reaching the hot-key managers once, enabling, hiding and making a control unfocusable while
// it has the focus, and the condition notifications.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "Application/GlobalHotKeyManager.h"
#include "Application/KeyCode.h"
#include "ControlBase/ConditionsParam.h"
#include "ControlFixture.h"

namespace {

using test::Child;
using test::Create;
using test::Describe;
using test::NotificationLog;
using test::Place;
using test::TestControl;
using test::WindowTest;
using VL::ConstRCPtr;
using VL::KeyCode;
using VL::LControl;
using VL::RCPtr;

constexpr uint32_t kVirtualKeyTab = 9;
constexpr uint32_t kVirtualKeyF5 = 0x74;
constexpr uint32_t kShiftModifier = VL::InputModifiers::kShift;
constexpr uint32_t kControlModifier = VL::InputModifiers::kControl;

class FocusTest : public WindowTest {
 protected:
  // root { panel { a, b }, c }: every control is focusable and 10 x 10 or larger; a container with
  // focusable children hands the focus on.
  void SetUp() override {
    RCPtr<VL::LControlDescriptor> descriptor = Describe(u"root", {test::OpaqueLook()});
    RCPtr<VL::LControlDescriptor> panel = test::AddChild(descriptor, u"panel", {test::OpaqueLook()});
    test::AddChild(panel, u"a", {test::OpaqueLook()});
    test::AddChild(panel, u"b", {test::OpaqueLook()});
    test::AddChild(descriptor, u"c", {test::OpaqueLook()});
    Build(descriptor);
  }
  void Build(const RCPtr<VL::LControlDescriptor>& descriptor) {
    root = Create(descriptor);
    Attach(root);
    panel = Child(root, u"panel");
    c = Child(root, u"c");
    if (panel) {
      a = Child(panel, u"a");
      b = Child(panel, u"b");
    }
    int x = 0;
    for (TestControl* control : {panel.Get(), a.Get(), b.Get(), c.Get()}) {
      if (!control) continue;
      Place(control, x, 0, 40, 40);
      x += 50;
      control->SetNotFocusable(false);
    }
    root->SetNotFocusable(false);
  }
  void TearDown() override {
    root = panel = a = b = c = nullptr;
    WindowTest::TearDown();
  }

  static ConstRCPtr<VL::LKeyParam> Key(uint32_t virtualKey, uint32_t modifiers = 0, uint8_t relayed = 0) {
    return VL::LKeyParam::Create(KeyCode::FromVirtualKey(virtualKey, true, 0, modifiers), relayed);
  }
  std::string Focused() const {
    const ConstRCPtr<LControl>& focus = window->GetFocusControl();
    return focus ? focus->GetName().ToNarrow().GetText() : "none";
  }

  RCPtr<TestControl> root, panel, a, b, c;
};

TEST_F(FocusTest, AContainerHandsTheFocusToItsFirstOrLastChildAndOnlyContainsIt) {
  EXPECT_EQ(panel->SetFocus(true), 0);
  EXPECT_EQ(Focused(), "a");
  EXPECT_TRUE(a->HasFocus());
  EXPECT_TRUE(panel->ContainsFocus());
  EXPECT_FALSE(panel->HasFocus());
  EXPECT_TRUE(root->ContainsFocus());

  // The panel follows its focus path; from outside it, backwards means its last child.
  EXPECT_GE(c->SetFocus(true), 0);
  EXPECT_FALSE(panel->ContainsFocus());
  EXPECT_FALSE(a->HasFocus());
  EXPECT_EQ(panel->SetFocus(false), 0);
  EXPECT_EQ(Focused(), "b");
  EXPECT_FALSE(c->HasFocus());
  EXPECT_EQ(window->GetLastFocusControl().Get(), c.Get());
}

// Each container asks its subtree whether anything below takes the focus; asked twice per level, 48
// levels would take days.
TEST_F(FocusTest, TheFocusRunsDownDeeplyNestedContainersInOneWalk) {
  constexpr int kDepth = 48;
  RCPtr<VL::LControlDescriptor> descriptor = Describe(u"deep", {test::OpaqueLook()});
  RCPtr<VL::LControlDescriptor> level = descriptor;
  for (int i = 0; i < kDepth; ++i) level = test::AddChild(level, u"level", {test::OpaqueLook()});
  test::AddChild(level, u"leaf", {test::OpaqueLook()});
  RCPtr<TestControl> deep = Create(descriptor);
  window->SetRootControl(nullptr);  // the fixture's tree leaves its window
  Attach(deep);
  RCPtr<TestControl> control = deep;
  for (RCPtr<TestControl> next = control; next; next = Child(control, u"level")) {
    control = next;
    control->SetNotFocusable(false);
    Place(control, 0, 0, 40, 40);
  }
  RCPtr<TestControl> leaf = Child(control, u"leaf");
  ASSERT_TRUE(leaf);
  leaf->SetNotFocusable(false);
  Place(leaf, 0, 0, 40, 40);
  EXPECT_EQ(deep->SetFocus(true), 0);
  EXPECT_EQ(Focused(), "leaf");
  EXPECT_TRUE(deep->ContainsFocus());
  EXPECT_FALSE(deep->CanTakeFocus());
}

TEST_F(FocusTest, TabShiftTabAndCtrlTabMoveThroughNestedContainers) {
  struct Row {
    const char* from;
    uint32_t modifiers;
    uint8_t relayed;
    const char* to;
  } rows[] = {
      {"a", 0, 0, "b"},
      {"b", 0, 0, "c"},                  // the panel passes the key up past its end
      {"c", 0, 0, "a"},                  // past the window's end: the first control again
      {"b", kShiftModifier, 0, "a"},
      {"a", kShiftModifier, 0, "c"},     // before the window's start: the last control
      {"a", kControlModifier, 0, "c"},   // Ctrl+Tab leaves the panel at once
      {"b", 0, 1, "a"},                  // relayed: the focus cycles inside the panel
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "Tab from " << row.from << " modifiers " << row.modifiers
                                    << " relayed " << int{row.relayed});
    RCPtr<TestControl> from = row.from[0] == 'a' ? a : row.from[0] == 'b' ? b : c;
    ASSERT_EQ(from->SetFocus(true), 0);
    EXPECT_EQ(from->OnKeyInput(Key(kVirtualKeyTab, row.modifiers, row.relayed)), 0);
    EXPECT_EQ(Focused(), row.to);
  }
}

TEST_F(FocusTest, AControlThatWantsTabKeepsTheFocus) {
  EXPECT_GE(a->SetFocus(true), 0);
  a->SetWantsTab(true);
  a->OnKeyInput(Key(kVirtualKeyTab));
  EXPECT_EQ(Focused(), "a");
  EXPECT_EQ(a->keysSeen, 1);
}

TEST_F(FocusTest, SetNotFocusableKeepsTheTabStopsSignInStep) {
  c->GetLayoutRules()->tabStop = 0;
  c->SetNotFocusable(true);
  EXPECT_EQ(c->GetLayoutRules()->tabStop, -1);
  c->SetNotFocusable(false);
  EXPECT_EQ(c->GetLayoutRules()->tabStop, 1);
  c->GetLayoutRules()->tabStop = 4;
  c->SetNotFocusable(true);
  EXPECT_EQ(c->GetLayoutRules()->tabStop, -4);
}

TEST_F(FocusTest, DisablingTheFocusedControlMovesTheFocusBeforeTheEnabledChangeIsRaised) {
  EXPECT_GE(a->SetFocus(true), 0);
  RCPtr<NotificationLog> log = NotificationLog::Create();
  log->Listen(a, {u"NID_HAS_FOCUS_CONDITION_CHANGE", u"NID_ENABLED_CONDITION_CHANGE"});
  log->Listen(b, {u"NID_HAS_FOCUS_CONDITION_CHANGE"});
  a->SetEnabled(false);
  // a loses the focus in the same condition change that disables it, while b is taking the focus.
  EXPECT_EQ(log->Take(), "a NID_HAS_FOCUS_CONDITION_CHANGE; a NID_ENABLED_CONDITION_CHANGE; "
                         "b NID_HAS_FOCUS_CONDITION_CHANGE");
  EXPECT_EQ(Focused(), "b");
  // Hidden, the focused control hands the focus on as well: to the panel, which now has no candidate.
  b->SetVisible(false);
  EXPECT_EQ(Focused(), "panel");
}

TEST_F(FocusTest, ACandidateShownUnderAFocusedParentTakesTheFocusFromIt) {
  a->SetVisible(false);
  b->SetVisible(false);
  ASSERT_EQ(panel->SetFocus(true), 0);
  EXPECT_EQ(Focused(), "panel");
  b->SetVisible(true);
  EXPECT_EQ(Focused(), "b");
  EXPECT_TRUE(panel->ContainsFocus());
  EXPECT_FALSE(panel->HasFocus());
}

TEST_F(FocusTest, ClosingTheFocusedControlHandsTheFocusOnWithinItsParent) {
  ASSERT_EQ(b->SetFocus(true), 0);
  RCPtr<TestControl> closed = std::exchange(b, nullptr);
  closed->Close();
  EXPECT_EQ(Focused(), "a");
  EXPECT_FALSE(closed->HasFocus());
  EXPECT_FALSE(panel->FindChildByName(u"b"));
}

TEST_F(FocusTest, AFocusThatCannotMoveAnywhereStopsAtTheTop) {
  // top (not focusable) { c (a focus boundary) }: c has the focus and then becomes unfocusable; nothing
  // can take the focus and the top asks itself no further.
  RCPtr<VL::LControlDescriptor> descriptor = Describe(u"top", {test::OpaqueLook()});
  test::AddChild(descriptor, u"c", {test::OpaqueLook()});
  window->SetRootControl(nullptr);
  root = panel = a = b = c = nullptr;
  Build(descriptor);
  root->SetNotFocusable(true);
  c->SetFocusBoundary(true);
  ASSERT_EQ(c->SetFocus(true), 0);
  c->SetNotFocusable(true);
  EXPECT_TRUE(c->HasFocus());
  EXPECT_EQ(root->SetFocus(true), 1);
}

TEST_F(FocusTest, AFocusHolderThatRefusesToLoseTheFocusKeepsIt) {
  ASSERT_EQ(b->SetFocus(true), 0);
  b->canLoseFocus = false;
  EXPECT_EQ(c->SetFocus(true), E_FAIL);
  EXPECT_EQ(Focused(), "b");
  EXPECT_FALSE(c->HasFocus());
}

// ---- keys ----

class KeyTest : public FocusTest {
 protected:
  // b's local hot key Ctrl+F5 runs NID_TEST_COMMAND; the window binds F5 to NID_WINDOW_COMMAND and the
  // application F6 to NID_APP_COMMAND, both handed to one log.
  void SetUp() override {
    app->LoadStrings(
        "<StringTable ID=\"Test.Control|b\"><String ID=\"LHK.NID_TEST_COMMAND\"><Locale LCID=\"0x0009\">"
        "Ctrl+VKEY_F5</Locale></String></StringTable>");
    FocusTest::SetUp();
    commands = NotificationLog::Create();
    RCPtr<VL::LGlobalHotKeyManager> windowKeys(VL::LGlobalHotKeyManager::Create(commands));
    windowKeys->GetTable().AddBinding(KeyCode::FromVirtualKey(kVirtualKeyF5, true, 0, 0), u"NID_WINDOW_COMMAND");
    window->SetHotKeyManager(windowKeys);
    RCPtr<VL::LGlobalHotKeyManager> appKeys(VL::LGlobalHotKeyManager::Create(commands));
    appKeys->GetTable().AddBinding(KeyCode::FromVirtualKey(0x75, true, 0, 0), u"NID_APP_COMMAND");
    app->SetGlobalHotKeyManager(appKeys);
  }
  void TearDown() override {
    app->SetGlobalHotKeyManager(nullptr);
    commands = nullptr;
    FocusTest::TearDown();
  }

  RCPtr<NotificationLog> commands;
};

TEST_F(KeyTest, ASiblingsLocalHotKeyIsConsumedThereAndGoesNoFurther) {
  EXPECT_GE(a->SetFocus(true), 0);
  a->OnKeyInput(Key(kVirtualKeyF5, kControlModifier));
  EXPECT_EQ(b->received.back(), "NID_TEST_COMMAND");
  EXPECT_EQ(commands->Take(), "");
}

TEST_F(KeyTest, AControlsOwnLocalHotKeyNeverReachesItsOnKey) {
  EXPECT_GE(b->SetFocus(true), 0);
  b->OnKeyInput(Key(kVirtualKeyF5, kControlModifier));
  EXPECT_EQ(b->received.back(), "NID_TEST_COMMAND");
  EXPECT_EQ(b->keysSeen, 0);
}

TEST_F(KeyTest, AKeyNobodyUsesReachesTheWindowsHotKeysThenTheApplicationsOnce) {
  EXPECT_GE(a->SetFocus(true), 0);
  a->OnKeyInput(Key(kVirtualKeyF5));
  EXPECT_EQ(commands->Take(), "- NID_WINDOW_COMMAND");
  a->OnKeyInput(Key(0x75));
  EXPECT_EQ(commands->Take(), "- NID_APP_COMMAND");
  EXPECT_EQ(a->keysSeen, 2);
  // A key the control uses goes nowhere else; a disabled control's keys are dropped.
  a->keyResult = 0;
  a->OnKeyInput(Key(kVirtualKeyF5));
  EXPECT_EQ(commands->Take(), "");
  EXPECT_EQ(c->OnKeyInput(Key(kVirtualKeyF5)), 0);
  EXPECT_EQ(commands->Take(), "- NID_WINDOW_COMMAND");
  c->SetEnabled(false);
  EXPECT_EQ(c->OnKeyInput(Key(kVirtualKeyF5)), 1);
  EXPECT_EQ(commands->Take(), "");
}

TEST_F(KeyTest, SiblingsAreOfferedAKeyNearestBeforeTheOriginFirstThenFromTheLastBackwards) {
  // Five focusable children of one parent; the key comes from the third (tab position 2).
  RCPtr<VL::LControlDescriptor> descriptor = Describe(u"row");
  for (const char16_t* name : {u"p", u"q", u"r", u"s", u"t"}) test::AddChild(descriptor, name);
  RCPtr<TestControl> row = Create(descriptor);
  VL::RCPtrArray<VL::LNotificationReceiver> clients;
  for (const char16_t* name : {u"t", u"p", u"s", u"q", u"r"}) {
    RCPtr<TestControl> child = Child(row, name);
    child->SetNotFocusable(false);
    clients.Add(RCPtr<VL::LNotificationReceiver>(child));
  }
  clients.Add(RCPtr<VL::LNotificationReceiver>(commands));  // not a control: asked last
  ConstRCPtr<VL::LKeyParam> key = Key(kVirtualKeyF5);
  key->Add(Child(row, u"r"));
  VL::Array<unsigned int> order;
  ASSERT_EQ(row->CollectTabOrder(key, clients, order), 0);
  std::string offered;
  for (int i = order.GetCount() - 1; i >= 0; --i) {
    ConstRCPtr<LControl> control(clients[order[static_cast<uint32_t>(i)]]);
    offered += control ? control->GetName().ToNarrow().GetText() : std::string("*");
  }
  // r is the origin (DispatchSiblingKey passes it by): q and p before it nearest first, then t and s from
  // the last backwards, the foreign client last.
  EXPECT_EQ(offered, "rqpts*");
}

// ---- conditions ----

TEST_F(FocusTest, HidingAHoveredControlMovesTheHoverToWhatIsUnderThePointer) {
  // a fills the panel.
  Place(panel, 50, 0, 40, 40);
  Place(a, 0, 0, 40, 40);
  services.cursor = {60, 10};
  VL::PointT<LONG> local;
  ASSERT_EQ(window->FindControlAt(services.cursor, local, true).Get(), a.Get());
  a->SetVisible(false);
  EXPECT_EQ(window->GetHoverControl().Get(), panel.Get());
  EXPECT_TRUE(panel->GetConditionFlags() & 0x4);
}

TEST_F(FocusTest, HoverUnderAnOverrideRaisesTheGeneralChangeButNoHoverChange) {
  RCPtr<NotificationLog> log = NotificationLog::Create();
  log->Listen(c, {u"NID_CONDITION_CHANGE", u"NID_HOVER_CONDITION_CHANGE"});
  c->SetHoverOverride(true);
  EXPECT_EQ(log->Take(), "c NID_CONDITION_CHANGE; c NID_HOVER_CONDITION_CHANGE");
  c->OnMouseEnter();
  EXPECT_EQ(log->Take(), "c NID_CONDITION_CHANGE");
  const VL::LConditionsParam& conditions = *c->GetConditionsParam();
  EXPECT_EQ(conditions.oldConditions ^ conditions.newConditions, 0x4u);
}

}  // namespace
