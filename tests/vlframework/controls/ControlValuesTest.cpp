// A control's value, text, properties and idle time: linear and logarithmic ranges, the value-change
// notification, titles and invalidation from text, properties read while initialising, and idle requests
// registered at the window's queue with deferred closes processed in order at the next idle pass.
#include <gtest/gtest.h>

#include <cmath>

#include "ControlBase/ValueParam.h"
#include "ControlFixture.h"
#include "Controls/ToolTip.h"
#include "Notification/NotificationNames.h"

namespace {

using test::Child;
using test::ControlTest;
using test::Create;
using test::Describe;
using test::NotificationLog;
using test::TestControl;
using VL::ConstRCPtr;
using VL::LControl;
using VL::RCPtr;

// Reads the value carried by the most recent notification in the log, so the log must hold at
// least one notification; it returns NAN when that notification's parameter is not an LValueParam,
// which makes any numeric expectation against it fail.
double LastValue(const NotificationLog& log) {
  const auto* parameter = dynamic_cast<const VL::LValueParam*>(log.received.back().parameter.Get());
  return parameter ? parameter->value : NAN;
}

TEST_F(ControlTest, ALogarithmicRangeMapsTheNormalizedValueBothWays) {
  RCPtr<TestControl> control = Create(Describe(u"knob"));
  RCPtr<NotificationLog> log = NotificationLog::Create();
  log->Listen(control, VL::NID_VALUE_CHANGE);
  // Scale 1 makes the range logarithmic, so normalized 0.5 maps to the geometric mean: 20 * (20000
  // / 20)^0.5 = 20 * 31.6227766 ≈ 632.455532, which is the value the notification carries.
  ASSERT_EQ(control->SetValueRange(20, 20000, 1), 0);
  EXPECT_EQ(control->SetValue(0.5), 0.5);
  ASSERT_EQ(log->Count(VL::NID_VALUE_CHANGE), 1);
  EXPECT_NEAR(LastValue(*log), 632.455532, 1e-6);
  EXPECT_NEAR(control->NormalizedFromValue(632.455532), 0.5, 1e-9);
  // The value 10 lies below the minimum of 20, so it is pulled up to 20 before the conversion and
  // comes out as 0; likewise 1e9 is pulled down to 20000 and comes out as 1.
  EXPECT_EQ(control->NormalizedFromValue(10), 0.0);  // clamped to the minimum first
  EXPECT_EQ(control->NormalizedFromValue(1e9), 1.0);
}

TEST_F(ControlTest, InvalidRangesAreRefusedAndTheOldRangeKept) {
  RCPtr<TestControl> control = Create(Describe(u"knob"));
  ASSERT_EQ(control->SetValueRange(10, 0, 0), 0);  // a falling linear range is fine
  // On the linear falling range, 10 + 0.25 * (0 - 10) = 7.5, and the reverse mapping gives 0.25
  // back.
  EXPECT_DOUBLE_EQ(control->ValueFromNormalized(0.25), 7.5);
  EXPECT_DOUBLE_EQ(control->NormalizedFromValue(7.5), 0.25);
  struct Case {
    double minimum, maximum;
    int scale;
  };
  // Each case is refused: a logarithmic range whose minimum is 0 or negative, a falling
  // logarithmic range, and the scales 2 and -1.
  for (Case bad : {Case{0, 10, 1}, Case{-1, 10, 1}, Case{10, 0, 1}, Case{1, 2, 2}, Case{1, 2, -1}}) {
    EXPECT_EQ(control->SetValueRange(bad.minimum, bad.maximum, bad.scale), E_INVALIDARG)
        << bad.minimum << " " << bad.maximum << " " << bad.scale;
  }
  // The refusals left the falling 10-to-0 range in place, so 0.25 still maps to 7.5.
  EXPECT_DOUBLE_EQ(control->ValueFromNormalized(0.25), 7.5);
  // An empty range is accepted, and every value, even one far outside it, maps to normalized 0.
  ASSERT_EQ(control->SetValueRange(3, 3, 0), 0);
  EXPECT_EQ(control->NormalizedFromValue(3), 0.0);
  EXPECT_EQ(control->NormalizedFromValue(100), 0.0);
}

TEST_F(ControlTest, ValuesAreClampedAndAnUnchangedValueRaisesNothing) {
  RCPtr<TestControl> control = Create(Describe(u"knob"));
  RCPtr<NotificationLog> log = NotificationLog::Create();
  log->Listen(control, VL::NID_VALUE_CHANGE);
  ASSERT_EQ(control->SetValueRange(0, 10, 0), 0);
  // SetValue takes a normalized value and clamps it to [0, 1], returning the stored result: 1.7
  // becomes 1.0 and -3 becomes 0.0.
  EXPECT_EQ(control->SetValue(1.7), 1.0);
  EXPECT_EQ(control->SetValue(1.0), 1.0);
  EXPECT_EQ(control->SetValue(-3), 0.0);
  // Only the moves to 1.0 and back to 0.0 notify; setting 1.0 while already at 1.0 raises nothing.
  EXPECT_EQ(log->Count(VL::NID_VALUE_CHANGE), 2);
  EXPECT_EQ(LastValue(*log), 0.0);
  // The normalized value stays 0 across the range change, and no notification is raised.
  ASSERT_EQ(control->SetValueRange(5, 6, 0), 0);  // a new range raises nothing and keeps the value
  EXPECT_EQ(log->Count(VL::NID_VALUE_CHANGE), 2);
  EXPECT_EQ(control->GetValue(), 0.0);
}

TEST_F(ControlTest, ANewTextTitlesTheWindowAndInvalidatesTheSameTextDoesNeither) {
  test::TestWindowServices os;
  RCPtr<VL::LRootWindow> window = VL::LRootWindow::Create(&os);
  RCPtr<VL::LControlDescriptor> descriptor = Describe(u"root");
  test::AddChild(descriptor, u"label");
  RCPtr<TestControl> root = Create(descriptor);
  window->SetRootControl(root);
  // Both controls are given nonempty bounds so that a text change has an area to invalidate in the
  // window services' repaint list.
  test::Place(root, 0, 0, 200, 100);
  test::Place(Child(root, u"label"), 10, 10, 50, 20);

  // Setting the root's text returns 0 because the text changed, and it becomes the window title.
  EXPECT_EQ(root->SetText(u"Main"), 0);
  EXPECT_TRUE(os.title == u"Main");
  os.repaints.clear();
  EXPECT_EQ(Child(root, u"label")->SetText(u"Gain"), 0);
  EXPECT_TRUE(os.title == u"Main");  // only the top-level control names the window
  EXPECT_FALSE(os.repaints.empty());
  os.repaints.clear();
  // The second SetText passes the same text, so it returns 1 and asks for no repaint.
  EXPECT_EQ(Child(root, u"label")->SetText(u"Gain"), 1);
  EXPECT_TRUE(os.repaints.empty());
  // Detaches the tree so the window no longer holds the root once the test ends.
  window->SetRootControl(nullptr);
}

TEST_F(ControlTest, PropertiesSetTheValueFocusabilityTooltipDeferralAndTabWhileInitialising) {
  RCPtr<VL::LControlDescriptor> descriptor = Describe(u"root");
  // Only the leading number of "0.75 dB" is read, while "abc" has no number and leaves the value
  // at 0.
  test::SetProperty(test::AddChild(descriptor, u"valued"), u"INITIAL_VALUE", u"0.75 dB");
  test::SetProperty(test::AddChild(descriptor, u"garbage"), u"INITIAL_VALUE", u"abc");
  // The value is read ignoring case and surrounding whitespace, so this padded "TRUE" counts as
  // true, while "yes" does not.
  test::SetProperty(test::AddChild(descriptor, u"upper"), u"NOT_FOCUSABLE", u" \tTRUE \r\n");
  test::SetProperty(test::AddChild(descriptor, u"yes"), u"NOT_FOCUSABLE", u"yes");
  // A negative tab stop also makes a control unfocusable, even though no NOT_FOCUSABLE property is
  // set.
  test::AddChild(descriptor, u"negativeTab")->layout->tabStop = -1;
  RCPtr<VL::LControlDescriptor> tip = test::AddChild(descriptor, u"tip");
  test::SetProperty(tip, u"USE_PARENT_TOOLTIP", u"True");
  test::SetProperty(tip, u"WANTS_TAB", u"true");
  RCPtr<TestControl> root = Create(descriptor);

  EXPECT_EQ(Child(root, u"valued")->GetValue(), 0.75);
  EXPECT_EQ(Child(root, u"garbage")->GetValue(), 0.0);
  EXPECT_TRUE(Child(root, u"upper")->IsNotFocusable(false));
  EXPECT_FALSE(Child(root, u"yes")->IsNotFocusable(false));
  EXPECT_TRUE(Child(root, u"negativeTab")->IsNotFocusable(false));
  EXPECT_FALSE(Child(root, u"tip")->IsNotFocusable(false));
  EXPECT_TRUE(Child(root, u"tip")->UsesParentToolTip());
  EXPECT_TRUE(Child(root, u"tip")->WantsTab());
  EXPECT_FALSE(Child(root, u"yes")->WantsTab());
}

TEST_F(ControlTest, AnInitialValueIsRaisedWhileTheControlInitialises) {
  RCPtr<VL::LControlDescriptor> descriptor = Describe(u"root");
  test::SetProperty(test::AddChild(descriptor, u"valued"), u"INITIAL_VALUE", u"0.75");
  RCPtr<TestControl> root = Create(descriptor);
  // The initial value arrives through the normal value-change path exactly once during creation;
  // the root has no INITIAL_VALUE and sees no change.
  EXPECT_EQ(Child(root, u"valued")->valueChanges, 1);
  EXPECT_EQ(Child(root, u"valued")->GetValue(), 0.75);
  EXPECT_EQ(root->valueChanges, 0);
}

// ---- idle ----

class IdleTest : public ControlTest {
 protected:
  IdleTest() : window(VL::LRootWindow::Create(&os)) {}
  // Clears the root before dropping the window so the window releases the controls it still refers
  // to before the base fixture tears down.
  void TearDown() override {
    window->SetRootControl(nullptr);
    window = nullptr;  // with the hovered control it holds
    ControlTest::TearDown();
  }

  // A control counts as registered for idle time when the window's queue distributor knows it as
  // an NID_IDLE client, which GetClientMask reports by returning 0; the mask itself is not used.
  bool Registered(const ConstRCPtr<LControl>& control) const {
    int mask = 0;
    return window->GetQueueDistributor()->GetClientMask(control.Get(), VL::NID_IDLE, mask) == 0;
  }

  test::TestWindowServices os;
  RCPtr<VL::LRootWindow> window;
};

TEST_F(IdleTest, TwoRequestsKeepTheRegistrationUntilTheSecondRelease) {
  RCPtr<TestControl> root = Create(Describe(u"root"));
  window->SetRootControl(root);
  // Requests are counted, and only the first one registers with the queue, so the registration
  // stays until the count drops back to 0.
  EXPECT_EQ(root->RequestIdle(), 0);
  EXPECT_EQ(root->RequestIdle(), 0);
  EXPECT_TRUE(Registered(root));
  EXPECT_EQ(root->ReleaseIdleRequest(), 0);
  EXPECT_TRUE(Registered(root));
  EXPECT_EQ(root->ReleaseIdleRequest(), 0);
  EXPECT_FALSE(Registered(root));
  EXPECT_EQ(root->GetIdleRequestCount(), 0);
}

TEST_F(IdleTest, AReleaseWithoutARequestNeverDrivesTheCountBelowZero) {
  RCPtr<TestControl> root = Create(Describe(u"root"));
  window->SetRootControl(root);
  // Releases with no outstanding request return 0 and leave the count at 0 instead of going
  // negative.
  EXPECT_EQ(root->ReleaseIdleRequest(), 0);
  EXPECT_EQ(root->ReleaseIdleRequest(), 0);
  EXPECT_EQ(root->GetIdleRequestCount(), 0);
  EXPECT_EQ(root->RequestIdle(), 0);  // the next request registers again
  EXPECT_TRUE(Registered(root));
  EXPECT_EQ(root->ReleaseIdleRequest(), 0);
}

TEST_F(IdleTest, RequestsMadeBeforeAttachingRegisterWhenTheTreeIsAttached) {
  RCPtr<VL::LControlDescriptor> descriptor = Describe(u"root");
  test::AddChild(descriptor, u"a");
  RCPtr<TestControl> root = Create(descriptor);
  RCPtr<TestControl> a = Child(root, u"a");
  // Without a window above it, the request is only counted; SetRootControl then registers every
  // control in the tree that holds a request, and leaves the rest unregistered.
  EXPECT_EQ(a->RequestIdle(), 0);
  EXPECT_EQ(a->GetIdleRequestCount(), 1);
  EXPECT_FALSE(Registered(a));
  window->SetRootControl(root);
  EXPECT_TRUE(Registered(a));
  EXPECT_FALSE(Registered(root));
  EXPECT_EQ(a->ReleaseIdleRequest(), 0);
  EXPECT_FALSE(Registered(a));
}

TEST_F(IdleTest, DeferredClosesRunInOrderAtTheNextIdlePassAndReleaseTheSingleRequest) {
  RCPtr<VL::LControlDescriptor> descriptor = Describe(u"root");
  test::AddChild(descriptor, u"first");
  test::AddChild(descriptor, u"second");
  test::AddChild(descriptor, u"stays");
  RCPtr<TestControl> root = Create(descriptor);
  window->SetRootControl(root);
  RCPtr<TestControl> first = Child(root, u"first");
  RCPtr<TestControl> second = Child(root, u"second");
  std::vector<std::string> closed;
  first->onClose = [&] { closed.push_back("first"); };
  second->onClose = [&] { closed.push_back("second"); };

  // Each deferred close hides the child at once and queues it on the parent, but all queued closes
  // share one idle request on the parent.
  EXPECT_EQ(root->CloseChildOnIdle(second), 0);
  EXPECT_EQ(root->CloseChildOnIdle(first), 0);
  // Only direct children can be queued: a grandchild of root, or a sibling asked through another
  // child, returns E_INVALIDARG.
  EXPECT_EQ(root->CloseChildOnIdle(TestControl::Make(first, u"grandchild")), E_INVALIDARG);
  EXPECT_EQ(first->CloseChildOnIdle(second), E_INVALIDARG);  // not its child
  EXPECT_FALSE(first->IsVisible(0));
  EXPECT_FALSE(second->IsVisible(0));
  EXPECT_EQ(root->GetIdleRequestCount(), 1);
  EXPECT_EQ(root->GetChildren().GetCount(), 3);  // nothing closes inside the event

  // The idle pass closes queued children in the order they were queued, detaches them, empties the
  // queue and releases the parent's single idle request.
  window->ProcessNotifications(true);
  EXPECT_EQ(closed, (std::vector<std::string>{"second", "first"}));
  EXPECT_FALSE(second->GetParent());
  EXPECT_FALSE(first->GetParent());
  EXPECT_EQ(root->GetChildren().GetCount(), 1);
  EXPECT_EQ(root->GetIdleRequestCount(), 0);
  EXPECT_FALSE(Registered(root));
  EXPECT_EQ(root->GetDeferredCloseCount(), 0);
}

TEST_F(IdleTest, AClosePendingUnderANameGivesWayToANewChildOfThatName) {
  RCPtr<TestControl> root = Create(Describe(u"root"));
  window->SetRootControl(root);
  RCPtr<TestControl> tip = TestControl::Make(root, u"toolTip");
  // ClosePendingChild closes the queued child with that name at once and returns 0, dropping the
  // idle request it held; when nothing by that name is pending it returns 1.
  EXPECT_EQ(root->CloseChildOnIdle(tip), 0);
  EXPECT_EQ(root->ClosePendingChild(u"toolTip"), 0);
  EXPECT_FALSE(tip->GetParent());
  EXPECT_EQ(root->GetIdleRequestCount(), 0);
  RCPtr<TestControl> next = TestControl::Make(root, u"toolTip");
  EXPECT_EQ(next->GetParent().Get(), root.Get());
  EXPECT_EQ(root->ClosePendingChild(u"toolTip"), 1);
}

TEST_F(IdleTest, IdleTimeAskedForBeforeInitialisingStillArrivesAfterwards) {
  RCPtr<TestControl> root = Create(Describe(u"root"));
  window->SetRootControl(root);
  RCPtr<TestControl> late = TestControl::Make(root, u"late");
  // The control is created and asks for idle time before Initialize runs, yet the request still
  // brings it exactly one idle pass afterwards.
  ASSERT_EQ(late->CreateFromDescriptor(Describe(u"late")), 0);
  EXPECT_EQ(late->RequestIdle(), 0);
  ASSERT_EQ(late->Initialize(), 0);
  late->SetInitialized(true);
  window->ProcessNotifications(true);
  EXPECT_EQ(late->idlePasses, 1);
  late->ReleaseIdleRequest();
}

TEST_F(IdleTest, TheIdleHookRunsOnEveryPassWhileARequestIsHeld) {
  RCPtr<TestControl> root = Create(Describe(u"root"));
  window->SetRootControl(root);
  ASSERT_EQ(root->RequestIdle(), 0);
  window->ProcessNotifications(true);
  // Passing false runs no idle pass, so the hook ran only on the two passes with true, and none
  // after the release.
  window->ProcessNotifications(false);  // no idle asked for
  window->ProcessNotifications(true);
  EXPECT_EQ(root->idlePasses, 2);
  root->ReleaseIdleRequest();
  window->ProcessNotifications(true);
  EXPECT_EQ(root->idlePasses, 2);
}

}  // namespace

namespace {

// ---- tooltips ----

class ToolTipTest : public IdleTest {
 protected:
  void SetUp() override {
    // The skin below names its sub-control by this class, so it has to be registered before the
    // XML is parsed.
    app->factory->RegisterControlClass(u"Framework.ToolTip", &VL::CreateControl<VL::LToolTip>);
    static const char skin[] = "<S><Skin Name=\"s\"><SubControl Class=\"Framework.ToolTip\" Name=\"toolTip\"/></Skin></S>";
    // The length passed excludes the terminating NUL of the literal.
    ASSERT_EQ(app->factory->ParseXML(reinterpret_cast<const BYTE*>(skin), sizeof skin - 1), 0);
    // The TOOLTIP string is attached only to the owner control's ID, so "silent" has no tooltip
    // text.
    app->LoadStrings(
        "<StringTable ID=\"Test.Control|owner\"><String ID=\"TOOLTIP\"><Locale LCID=\"0x0009\">Gain</Locale>"
        "</String></StringTable>");
    RCPtr<VL::LControlDescriptor> descriptor = Describe(u"root", {test::OpaqueLook()});
    test::AddChild(descriptor, u"owner", {test::OpaqueLook()});
    test::AddChild(descriptor, u"silent", {test::OpaqueLook()});
    root = Create(descriptor);
    window->SetRootControl(root);
  }
  void TearDown() override {
    root = nullptr;
    IdleTest::TearDown();
  }
  // A shown tooltip is a child of its owner named "toolTip", as set by the skin's SubControl name.
  RCPtr<VL::LToolTip> Tip(const RCPtr<TestControl>& owner) const {
    return RCPtr<VL::LToolTip>(owner->FindChildByName(u"toolTip"));
  }

  RCPtr<TestControl> root;
};

TEST_F(ToolTipTest, ShowingMakesAnArmedTooltipWithTheTextAndHidingClosesItAtTheNextIdlePass) {
  RCPtr<TestControl> owner = Child(root, u"owner");
  EXPECT_EQ(owner->ShowToolTip(true), 0);
  RCPtr<VL::LToolTip> tip = Tip(owner);
  ASSERT_TRUE(tip);
  EXPECT_TRUE(tip->GetText() == u"Gain");
  EXPECT_TRUE(tip->IsArmed());
  // Hiding hides the tip at once but leaves it attached to its owner until the next idle pass
  // closes it.
  EXPECT_EQ(owner->ShowToolTip(false), 0);
  EXPECT_FALSE(tip->IsVisible(0));
  EXPECT_EQ(tip->GetParent().Get(), owner.Get());  // closed later, not from inside the call
  window->ProcessNotifications(true);
  EXPECT_FALSE(tip->GetParent());
  EXPECT_FALSE(Tip(owner));
}

TEST_F(ToolTipTest, ATooltipShownAgainBeforeTheLastOneClosedTakesItsPlace) {
  RCPtr<TestControl> owner = Child(root, u"owner");
  owner->ShowToolTip(true);
  RCPtr<VL::LToolTip> first = Tip(owner);
  owner->ShowToolTip(false);
  // The first tip is still queued for a deferred close under the name "toolTip", so showing again
  // closes it at once, before the new child of that name is made.
  owner->ShowToolTip(true);  // the first still waits for its deferred close
  RCPtr<VL::LToolTip> second = Tip(owner);
  ASSERT_TRUE(second);
  EXPECT_NE(second.Get(), first.Get());
  EXPECT_FALSE(first->GetParent());
  EXPECT_TRUE(second->IsArmed());
  // Closing the first tip early also dropped the idle request it held, so the idle pass finds
  // nothing queued.
  EXPECT_EQ(owner->GetIdleRequestCount(), 0);
  window->ProcessNotifications(true);
  EXPECT_EQ(Tip(owner).Get(), second.Get());  // the idle pass has nothing left to close
}

TEST_F(ToolTipTest, WithoutTextOrWithoutASkinDescriptorNothingIsShown) {
  RCPtr<TestControl> silent = Child(root, u"silent");
  EXPECT_EQ(silent->ShowToolTip(true), 0);
  EXPECT_FALSE(Tip(silent));
  EXPECT_EQ(silent->ShowToolTip(false), 0);
}

}  // namespace

namespace {

TEST_F(ToolTipTest, TheHoverMovesTheTooltipToItsOwnerAndAChildWithoutTextDefersToItsParent) {
  RCPtr<TestControl> owner = Child(root, u"owner");
  RCPtr<TestControl> silent = Child(root, u"silent");
  test::Place(root, 0, 0, 200, 100);
  test::Place(owner, 0, 0, 50, 50);
  test::Place(silent, 100, 0, 50, 50);
  RCPtr<TestControl> inner = TestControl::Make(owner, u"inner");
  RCPtr<VL::LControlDescriptor> innerDescriptor = Describe(u"inner", {test::OpaqueLook()});
  test::SetProperty(innerDescriptor, u"USE_PARENT_TOOLTIP", u"true");
  ASSERT_EQ(inner->CreateFromDescriptor(innerDescriptor), 0);
  // The property is read only when properties are applied, so this call is what makes inner defer
  // to owner's tooltip.
  inner->ApplyProperties();
  test::Place(inner, 10, 10, 20, 20);

  VL::PointT<LONG> at;
  // Passing true makes the lookup also update the hover, which moves the tooltip owner; inner's
  // bounds are relative to owner, so (20, 20) falls inside inner.
  window->FindControlAt({20, 20}, at, true);  // over inner, which defers to owner
  EXPECT_EQ(window->GetToolTipOwner().Get(), static_cast<LControl*>(owner.Get()));
  ASSERT_TRUE(Tip(owner));
  // Staying with the same owner keeps the existing tip instead of making a new one.
  window->FindControlAt({5, 5}, at, true);  // over owner itself: the same owner, the same tip
  EXPECT_TRUE(Tip(owner)->IsArmed());
  window->FindControlAt({120, 20}, at, true);
  EXPECT_EQ(window->GetToolTipOwner().Get(), nullptr);  // a control without a text shows no tip
  EXPECT_FALSE(Tip(owner)->IsVisible(0));  // hidden, closing at the next idle pass
  window->ProcessNotifications(true);
  EXPECT_FALSE(Tip(owner));
}

}  // namespace
