// Buttons on a manual clock with synthetic input: the fourteen-look table, auto-repeat timing with its
// pause outside the button, the simulated click of Enter and "NID_SIMULATE_CLICK", toggle and radio values,
// passive buttons.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Application/KeyCode.h"
#include "ControlBase/ResultWords.h"
#include "ControlFixture.h"
#include "Controls/Button.h"
#include "Notification/NotificationNames.h"

namespace {

using test::NotificationLog;
using test::Place;
using test::TestControl;
using test::WindowTest;
using VL::ConstRCPtr;
using VL::KeyCode;
using VL::LButton;
using VL::RCPtr;

// Class name that SetUp registers for LButton; Add writes it into each child descriptor so the
// factory builds a button from it.
constexpr char16_t kButtonClass[] = u"Framework.Button";
constexpr int kEnter = 0x0D;
// Modifier bits for the Enter test: with any one of them OnKey is expected to return 1 and start
// no simulated click, while plain Enter returns 0.
constexpr uint32_t kShift = VL::InputModifiers::kShift;
constexpr uint32_t kControl = VL::InputModifiers::kControl;
constexpr uint32_t kAlt = VL::InputModifiers::kAlt;

// The clock never moves on its own: each test sets app->elapsedSeconds through At and then runs
// Idle, so repeat and hold timers are checked at exact instants.
class ButtonTest : public WindowTest {
 protected:
  // The class is registered before Add, because Add asks the factory for a control by that class
  // name; the log listens before any test step, so notifications sent during the first press are
  // already counted.
  void SetUp() override {
    app->factory->RegisterControlClass(kButtonClass, &VL::CreateControl<LButton>);
    descriptor = test::Describe(u"root", {test::OpaqueLook()});
    root = test::Create(descriptor);
    Attach(root);
    button = Add(u"button", 10, 10);
    log = NotificationLog::Create();
    log->Listen(button, {VL::NID_BUTTON_AUTOREPEAT, VL::NID_LEFT_CLICK, VL::NID_VALUE_CHANGE});
  }
  void TearDown() override {
    button = nullptr;
    root = nullptr;
    log = nullptr;
    WindowTest::TearDown();
  }

  // A button of fourteen looks under the root, 40 x 20 at (x, y).
  RCPtr<LButton> Add(const char16_t* name, double x, double y,
                     std::initializer_list<std::pair<const char16_t*, const char16_t*>> properties = {}) {
    // One opaque look for each of LButton::kLookCount indices, so every look index the button can
    // select exists in the descriptor.
    RCPtr<VL::LControlDescriptor> child =
        test::AddChild(descriptor, name, std::vector<RCPtr<VL::LLookDescriptor>>(LButton::kLookCount, test::OpaqueLook()));
    child->className = kButtonClass;
    // Properties go onto the descriptor before creation; the toggle test reads them back as fields
    // such as autoValueSet right after Add.
    for (const auto& [key, value] : properties) test::SetProperty(child, key, value);
    // Place runs only when creation succeeded, so a failed creation comes back as a null pointer
    // that callers assert on.
    RCPtr<LButton> made(app->factory->CreateControl(child, root));
    if (made) Place(made, x, y, 40, 20);
    return made;
  }

  // Rounds to whole milliseconds: At(10.301) stores 10301 / 1000, so a step time reads as the
  // millisecond clock would report it.
  void At(double seconds) { app->elapsedSeconds = std::round(seconds * 1000) / 1000; }
  void Idle() { window->ProcessNotifications(true); }
  int Repeats() const { return log->Count(VL::NID_BUTTON_AUTOREPEAT); }
  int Clicks() const { return log->Count(VL::NID_LEFT_CLICK); }

  // Sets the left-button bit in the services before the event, so the parameter and
  // services.mouseButtons agree that the button is down; (5, 5) lies inside the 40 x 20 button.
  void Press(int x = 5, int y = 5) {
    services.mouseButtons |= 1;
    button->OnMouseDown(VL::LMouseButtonParam::Create(1, {x, y}, 0, false, services.mouseButtons));
  }
  // The bit is cleared first, so the release reports no button held.
  void Release(int x = 5, int y = 5) {
    services.mouseButtons &= ~1;
    button->OnMouseUp(VL::LMouseButtonParam::Create(1, {x, y}, 0, false, services.mouseButtons));
  }
  void Move(int x, int y) { button->OnMouseMove(VL::LPointWithModifiersParam::Create({x, y}, 0)); }
  // OnMouseEnter comes first so the press starts over a hovered button, as a real pointer's would.
  void Click() {
    button->OnMouseEnter();
    Press();
    Release();
  }
  // Looks are compared as sums: a base look, plus kFocusLooks while focused, plus kOnLooks while
  // the value is on.
  int Look() const { return button->GetActiveLookIndex(); }

  RCPtr<VL::LControlDescriptor> descriptor;
  RCPtr<TestControl> root;
  RCPtr<LButton> button;
  RCPtr<NotificationLog> log;
};

// Traced here: hover gives kHoverLook; the press adds kFocusLooks; value 1.0 adds kOnLooks;
// disabling drops the focus offset but keeps the on offset, so the last two looks are kOnLooks +
// kDisabledLook and then kDisabledLook.
TEST_F(ButtonTest, LooksFollowHoverPressFocusValueAndEnabling) {
  EXPECT_EQ(Look(), LButton::kNormalLook);
  button->OnMouseEnter();
  EXPECT_EQ(Look(), LButton::kHoverLook);
  Press();
  EXPECT_EQ(Look(), LButton::kFocusLooks + LButton::kNormalLook) << "a press that has not moved shows the normal look, here with the focus it took";
  // A move to (8, 5), still inside, turns the fresh press into the pressed look.
  Move(8, 5);
  EXPECT_EQ(Look(), LButton::kFocusLooks + LButton::kPressedLook) << "pressed with the focus";
  button->OnMouseLeave();
  // x = 80 lies past the 40-pixel width, so the press is now outside.
  Move(80, 5);
  EXPECT_EQ(Look(), LButton::kFocusLooks + LButton::kHoverLook) << "dragged outside: hover";
  // Setting the field alone changes nothing; UpdateLook recomputes the index from it.
  button->keepsPressedOutside = true;
  button->UpdateLook();
  EXPECT_EQ(Look(), LButton::kFocusLooks + LButton::kPressedLook) << "a thumb keeps its pressed look outside";
  Release(80, 5);
  EXPECT_EQ(Look(), LButton::kFocusLooks + LButton::kNormalLook);
  button->SetValue(1.0);
  EXPECT_EQ(Look(), LButton::kOnLooks + LButton::kFocusLooks + LButton::kNormalLook);
  button->SetEnabled(false);
  EXPECT_EQ(Look(), LButton::kOnLooks + LButton::kDisabledLook);
  button->SetValue(0.0);
  EXPECT_EQ(Look(), LButton::kDisabledLook);
}

// Due times traced by the steps: the press at 10 fires the first repeat, the next comes after a
// first delay of 0.3 s (not at 10.29, yes at 10.301), then one every 0.1 s (10.402, 10.503).
TEST_F(ButtonTest, AutoRepeatFiresAtThePressAfterTheFirstDelayThenEveryIntervalAndPausesOutside) {
  button->autoRepeat = true;
  At(10);
  button->OnMouseEnter();
  Press();
  EXPECT_EQ(Repeats(), 1) << "the press is the first repeat";
  struct Step {
    double at;
    int repeats;
  };
  // Each due time is met a millisecond late, as an idle pass would: the clock's milliseconds become
  // seconds, and a difference that lands exactly on an interval may fall a rounding error short of it.
  for (const Step& step : {Step{10.29, 1}, Step{10.301, 2}, Step{10.35, 2}, Step{10.402, 3}, Step{10.503, 4}}) {
    At(step.at);
    Idle();
    EXPECT_EQ(Repeats(), step.repeats) << "at " << step.at;
  }
  // Leaving at 10.55 leaves 0.05 s of the interval due at 10.6; the pause keeps that remainder, so
  // after the return at 12.0 the next repeat is due at 12.05 and is met at 12.101.
  At(10.55);
  button->OnMouseLeave();
  At(11.5);
  Idle();
  EXPECT_EQ(Repeats(), 4) << "paused while the pointer is outside";
  At(12.0);
  button->OnMouseEnter();
  At(12.05);
  Idle();
  EXPECT_EQ(Repeats(), 4) << "the remaining 0.05 s counts from the return";
  At(12.101);
  Idle();
  EXPECT_EQ(Repeats(), 5);
  Release();
  // Release ends repeating and gives back the idle request, so the idle pass at 13 s fires
  // nothing.
  EXPECT_FALSE(button->repeating);
  EXPECT_EQ(button->GetIdleRequestCount(), 0);
  At(13);
  Idle();
  EXPECT_EQ(Repeats(), 5);
}

// The click lands between 1.149 and 1.151, about 0.15 s after the key at 1 s; until then the
// pressed look shows, without the focus offset even though the key gave the button focus.
TEST_F(ButtonTest, PlainEnterShowsThePressedLookForTheHoldTimeThenClicksOnce) {
  At(1);
  struct Case {
    uint32_t modifiers;
    int handled;
  };
  for (const Case& c : {Case{kShift, 1}, Case{kControl, 1}, Case{kAlt, 1}}) {
    EXPECT_EQ(button->OnKey(VL::LKeyParam::Create(KeyCode::FromVirtualKey(kEnter, true, 0, c.modifiers), 0)),
              c.handled);
  }
  EXPECT_FALSE(button->IsSimulatingClick());
  EXPECT_EQ(button->OnKey(VL::LKeyParam::Create(KeyCode::FromVirtualKey(kEnter, true, 0, 0), 0)), 0);
  EXPECT_TRUE(button->HasFocus());
  EXPECT_EQ(Look(), LButton::kPressedLook) << "pressed, without the focus variant";
  At(1.149);
  Idle();
  EXPECT_EQ(Clicks(), 0);
  EXPECT_EQ(Look(), LButton::kPressedLook);
  At(1.151);
  Idle();
  EXPECT_EQ(Clicks(), 1);
  // Once the click is sent the look falls back to normal, now with the focus offset.
  EXPECT_EQ(Look(), LButton::kFocusLooks + LButton::kNormalLook);
  EXPECT_EQ(button->GetIdleRequestCount(), 0);
}

// The second SimulateClick ends the first at once (one click and, with autoRepeat set, one repeat)
// and starts its own hold under the single idle request; the pass at 1.2 ends it, giving two of
// each.
TEST_F(ButtonTest, ASecondSimulatedClickFinishesTheFirstAtOnceAndHoldsOneIdleRequest) {
  button->autoRepeat = true;
  At(1);
  button->SimulateClick();
  button->SimulateClick();
  EXPECT_EQ(Clicks(), 1);
  EXPECT_EQ(Repeats(), 1);
  EXPECT_EQ(button->GetIdleRequestCount(), 1);
  At(1.2);
  Idle();
  EXPECT_EQ(Clicks(), 2);
  EXPECT_EQ(Repeats(), 2);
  EXPECT_EQ(button->GetIdleRequestCount(), 0) << "no request left behind";
}

TEST_F(ButtonTest, SimulateClickNotificationIsIgnoredByADisabledButton) {
  button->SetEnabled(false);
  // SendNotificationTo answers kHandled whether or not the button acts, so IsSimulatingClick is
  // what shows the disabled button ignored it.
  EXPECT_EQ(root->SendNotificationTo(button.Get(), VL::NID_SIMULATE_CLICK, nullptr), VL::kHandled);
  EXPECT_FALSE(button->IsSimulatingClick());
  button->SetEnabled(true);
  EXPECT_EQ(root->SendNotificationTo(button.Get(), VL::NID_SIMULATE_CLICK, nullptr), VL::kHandled);
  EXPECT_TRUE(button->IsSimulatingClick());
  At(1);
  Idle();
  EXPECT_EQ(Clicks(), 1);
}

TEST_F(ButtonTest, AToggleFlipsOnEachClickAndAPlainButtonKeepsItsValue) {
  Click();
  EXPECT_EQ(button->GetValue(), 0.0);
  RCPtr<LButton> toggle = Add(u"toggle", 60, 10, {{u"AUTO_VALUE_SET", u"TRUE"}});
  ASSERT_TRUE(toggle);
  EXPECT_TRUE(toggle->autoValueSet);
  // Reassigning the field points the Press, Release and Click helpers at the toggle; each click
  // then flips its value from 0 to 1 to 0 to 1.
  button = toggle;
  for (double expected : {1.0, 0.0, 1.0}) {
    Click();
    EXPECT_EQ(button->GetValue(), expected);
  }
}

TEST_F(ButtonTest, ARadioButtonSwitchesOffItsRadioSiblingsOnlyAndStaysOnWhenClickedAgain) {
  // Both "TRUE" in the toggle test and "true" here turn a property on; "yes" on the third does
  // not.
  RCPtr<LButton> first = Add(u"r1", 60, 10, {{u"AUTO_VALUE_SET", u"true"}, {u"IS_RADIO", u"true"}});
  RCPtr<LButton> second = Add(u"r2", 110, 10, {{u"AUTO_VALUE_SET", u"true"}, {u"IS_RADIO", u"true"}});
  RCPtr<LButton> third = Add(u"r3", 160, 10, {{u"AUTO_VALUE_SET", u"true"}, {u"IS_RADIO", u"yes"}});
  ASSERT_TRUE(first && second && third);
  EXPECT_FALSE(third->isRadio) << "only \"true\" turns a property on";
  third->isRadio = true;
  RCPtr<LButton> plain = button;
  plain->SetValue(1.0);  // a plain button is no member of the group
  // Turning the third on while the first is on switches the first off, as checked next.
  first->SetValue(1.0);
  third->SetValue(1.0);
  EXPECT_EQ(first->GetValue(), 0.0);
  button = second;
  // The log already listens to the plain button; this adds the second so its value changes are
  // counted.
  log->Listen(second, VL::NID_VALUE_CHANGE);
  Click();
  EXPECT_EQ(second->GetValue(), 1.0);
  EXPECT_EQ(first->GetValue(), 0.0);
  EXPECT_EQ(third->GetValue(), 0.0);
  EXPECT_EQ(plain->GetValue(), 1.0);
  // Changes counted after the first click, so the second click on a radio that is already on must
  // add none.
  const int changes = log->Count(VL::NID_VALUE_CHANGE);
  Click();
  EXPECT_EQ(second->GetValue(), 1.0);
  EXPECT_EQ(log->Count(VL::NID_VALUE_CHANGE), changes) << "clicked while on: no change";
}

// ContainsPoint refuses (5, 5) although it lies inside the button; the look chosen with SelectLook
// then survives hover, a value change and disabling, each of which would otherwise recompute it.
TEST_F(ButtonTest, APassiveButtonIsNeverHitAndKeepsTheLookItsOwnerSelects) {
  button->passive = true;
  EXPECT_FALSE(button->ContainsPoint({5, 5}));
  button->SelectLook(LButton::kOnLooks + LButton::kPressedLook, true);
  button->OnMouseEnter();
  button->SetValue(0.0);
  button->SetEnabled(false);
  EXPECT_EQ(Look(), LButton::kOnLooks + LButton::kPressedLook);
}

// Created with no parent, so the radio has no siblings to reset; SetValue still returns the value
// it set, and the control is closed at the end.
TEST_F(ButtonTest, ARadioButtonWithoutAParentResetsNothing) {
  RCPtr<VL::LControlDescriptor> lone = VL::LControlDescriptor::Create(kButtonClass, u"lone", nullptr);
  RCPtr<LButton> radio(app->factory->CreateControl(lone, nullptr));
  ASSERT_TRUE(radio);
  radio->isRadio = true;
  EXPECT_EQ(radio->SetValue(1.0), 1.0);
  radio->Close();
}

}  // namespace
