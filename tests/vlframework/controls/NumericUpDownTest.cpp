// Numeric up-downs on the fixture's manual clock: typed text clamped and written back (or left as typed
// when it already says the value), the characters that may be typed, the value shown with its decimals,
// the re-entrant validation of a value that the field rounds (notifications in order, the last value
// announced the one that stands), the step buttons held and clicked by Up and Down, a range change, and a
// skin without parts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ControlFixture.h"
#include "Controls/Button.h"
#include "Controls/NumericUpDown.h"
#include "Controls/TextValidationParams.h"
#include "Notification/NotificationNames.h"

namespace {

using test::NotificationLog;
using test::TestControl;
using test::WindowTest;
using VL::KeyCode;
using VL::LNumericUpDown;
using VL::RCPtr;
using String = VL::StringT<WCHAR, char>;

// These class names are registered in SetUp and used by Make for the parts.
constexpr char16_t kUpDownClass[] = u"Framework.NumericUpDown";
constexpr char16_t kTextBoxClass[] = u"Framework.TextBox";
constexpr char16_t kButtonClass[] = u"Framework.Button";

// Texts are narrowed so they can be compared with plain string literals.
std::string Narrow(const String& text) { return text.ToNarrow().GetText(); }

class NumericUpDownTest : public WindowTest {
 protected:
  // SetUp only registers the classes, starts the root descriptor and creates the log. Each test
  // calls Make to add the up-down and create the window.
  void SetUp() override {
    app->factory->RegisterControlClass(kUpDownClass, &VL::CreateControl<LNumericUpDown>);
    app->factory->RegisterControlClass(kTextBoxClass, &VL::CreateControl<VL::LTextBox>);
    app->factory->RegisterControlClass(kButtonClass, &VL::CreateControl<VL::LButton>);
    descriptor = test::Describe(u"root", {test::OpaqueLook()});
    log = NotificationLog::Create();
  }
  void TearDown() override {
    // The log's entries are cleared and every hold is released before the base teardown.
    log->received.clear();
    upDown = nullptr;
    root = nullptr;
    log = nullptr;
    WindowTest::TearDown();
  }

  // An 80 x 20 up-down: a 60-pixel text box and the two buttons beside it; with a focusable neighbour.
  void Make(bool withParts = true, std::initializer_list<std::pair<const char16_t*, const char16_t*>> properties = {}) {
    RCPtr<VL::LControlDescriptor> d = test::AddPart(descriptor, u"updown", kUpDownClass, 10, 10, 80, 20);
    // Properties such as STEP or DECIMALS go onto the up-down's descriptor before the window is
    // created, so they are read when the control is made.
    for (const auto& [key, value] : properties) test::SetProperty(d, key, value);
    if (withParts) {
      test::AddPart(d, u"textBox", kTextBoxClass, 0, 0, 60, 20,
                    std::vector<RCPtr<VL::LLookDescriptor>>(12, test::TextLook(0xFFFFFFFF)));
      const std::vector<RCPtr<VL::LLookDescriptor>> buttonLooks(VL::LButton::kLookCount, test::OpaqueLook());
      // The up button is the top half and the down button the bottom half of the 20-pixel column
      // at x 60.
      test::AddPart(d, u"buttonUp", kButtonClass, 60, 0, 20, 10, buttonLooks);
      test::AddPart(d, u"buttonDown", kButtonClass, 60, 10, 20, 10, buttonLooks);
    }
    test::AddPart(descriptor, u"other", test::kTestClass, 100, 10, 20, 20);
    root = test::Create(descriptor);
    Attach(root, 200, 100);
    upDown = RCPtr<LNumericUpDown>(root->FindChildByName(u"updown"));
    ASSERT_TRUE(upDown);
    // The log records the three notifications in the order they arrive; Take returns them and
    // clears the log.
    log->Listen(upDown, {VL::NID_VALUE_CHANGE, VL::NID_TEXTBOX_VALIDATING, VL::NID_TEXTBOX_VALIDATED});
  }
  VL::LTextBox& Box() const { return *upDown->GetTextBox(); }
  std::string Text() const { return Narrow(Box().GetText()); }
  // GetValue is normalized over the range; for example, 0.53 in 0..10 gives 5.3.
  double RangeValue() const { return upDown->ValueFromNormalized(upDown->GetValue()); }
  // The box's text replaced as a user would leave it, then validated as Enter would.
  void Enter(const char16_t* text) {
    Box().SetText(text);
    Box().OnKey(VL::LKeyParam::Create(KeyCode{0x200D0000, 0, 0}, 0));
  }
  int Type(char16_t character) {
    return Box().OnKey(VL::LKeyParam::Create(KeyCode::FromCharacter(character, 0), 0));
  }
  // The manual clock is set to whole milliseconds, so a time such as 1.301 does not carry
  // floating-point drift.
  void At(double seconds) { app->elapsedSeconds = std::round(seconds * 1000) / 1000; }
  // Held-button repeats and delayed clicks show only after pending notifications are processed
  // here.
  void Idle() { window->ProcessNotifications(true); }

  RCPtr<VL::LControlDescriptor> descriptor;
  RCPtr<TestControl> root;
  RCPtr<LNumericUpDown> upDown;
  RCPtr<NotificationLog> log;
};

TEST_F(NumericUpDownTest, TypedTextIsClampedIntoTheRangeAndWrittenBackUnlessItAlreadySaysTheValue) {
  Make();
  struct Case {
    const char* what;
    double minimum, maximum;
    int decimals;
    double start;  // range value before typing
    const char16_t* typed;
    double value;
    const char* text;
  };
  // Traces: "abc" reads 0, which is clamped to the minimum 2 and written back as "2". "5.0" says
  // the current value 5, so it stays as typed, but "10.0" at the maximum is rewritten as "10".
  // With 2 decimals, "1.5" becomes "1.50".
  const Case cases[] = {
      {"above the maximum", 0, 10, 0, 3, u"12", 10, "10"},
      {"below the minimum", 0, 10, 0, 3, u"-4", 0, "0"},
      {"no number reads 0", 2, 10, 0, 5, u"abc", 2, "2"},
      {"a new value inside", 0, 10, 0, 3, u"7", 7, "7"},
      {"the value itself inside stays as typed", 0, 10, 2, 5, u"5.0", 5, "5.0"},
      {"the value itself at the maximum is rewritten", 0, 10, 0, 10, u"10.0", 10, "10"},
      {"decimals shown", -5, 5, 2, 0, u"1.5", 1.5, "1.50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The decimals are set before the value, so the text written for the start value already uses
    // them.
    upDown->SetDecimals(c.decimals);
    ASSERT_EQ(upDown->SetValueRange(c.minimum, c.maximum, 0), 0);
    // The start is given in range units and converted; for example, 3 in 0..10 becomes 0.3.
    upDown->SetValue(upDown->NormalizedFromValue(c.start));
    Enter(c.typed);
    EXPECT_DOUBLE_EQ(RangeValue(), c.value);
    EXPECT_EQ(Text(), c.text);
  }
}

TEST_F(NumericUpDownTest, OnlyDigitsAndWhatTheRangeAndDecimalsNeedCanBeTyped) {
  Make();
  ASSERT_EQ(upDown->SetValueRange(0, 10, 0), 0);
  // The box is emptied so the typed characters below start from no text.
  Box().SetText(u"");
  EXPECT_EQ(Narrow(Box().characterSet), "0123456789");
  EXPECT_EQ(Type(u'7'), 0);
  // '-' and '.' are outside the character set for 0..10 with no decimals. They return 0, yet the
  // text stays "7".
  EXPECT_EQ(Type(u'-'), 0) << "refused, but handled";
  EXPECT_EQ(Type(u'.'), 0);
  EXPECT_EQ(Text(), "7");
  ASSERT_EQ(upDown->SetValueRange(-10, 10, 0), 0);
  upDown->SetDecimals(1);
  // A negative minimum adds '-', and one decimal adds '.'.
  EXPECT_EQ(Narrow(Box().characterSet), "0123456789.-");
  EXPECT_TRUE(Box().characterSetAllows);
}

TEST_F(NumericUpDownTest, AValueTheFieldRoundsIsValidatedAgainInsideAndAnnouncedLastAsItStands) {
  Make();
  ASSERT_EQ(upDown->SetValueRange(0, 10, 0), 0);
  // Take clears the entries from the range change, so only those from SetValue are compared.
  log->Take();
  // 5.3 shows as 5; validating the shown text sets 5, whose own validation runs inside the first.
  upDown->SetValue(0.53);
  // 5.3 rounded to 0 decimals is 5, so the stored normalized value becomes 0.5.
  EXPECT_DOUBLE_EQ(upDown->GetValue(), 0.5);
  EXPECT_EQ(Text(), "5");
  EXPECT_EQ(log->Take(),
            "updown NID_TEXTBOX_VALIDATING; updown NID_TEXTBOX_VALIDATING; updown NID_TEXTBOX_VALIDATED; "
            "updown NID_VALUE_CHANGE 0.5; updown NID_TEXTBOX_VALIDATED");
}

TEST_F(NumericUpDownTest, TheOwnerMayRefuseOrCorrectTheRecordBeforeTheUpDownReadsIt) {
  Make();
  ASSERT_EQ(upDown->SetValueRange(0, 10, 0), 0);
  upDown->SetValue(0.3);
  VL::LTextValidationParams* seen = nullptr;
  bool refuse = true;
  // The handler runs for each notification the log receives; only the validating record is
  // changed, through a const_cast on its parameter.
  log->onReceive = [&](const VL::ConstRCPtr<VL::LNotification>& notification) {
    if (notification->GetId() != VL::NotificationIdFromName(VL::NID_TEXTBOX_VALIDATING)) return;
    auto* record = const_cast<VL::LTextValidationParams*>(
        dynamic_cast<const VL::LTextValidationParams*>(notification->GetParameter().Get()));
    seen = record;
    if (refuse) {
      record->valid = false;
    } else {
      record->text = u"8";
    }
  };
  Enter(u"9");
  ASSERT_TRUE(seen);
  // With valid set to false the typed 9 is dropped, and the value stays 3.
  EXPECT_DOUBLE_EQ(RangeValue(), 3) << "refused: the value stays";
  refuse = false;
  Enter(u"9");
  EXPECT_DOUBLE_EQ(RangeValue(), 8) << "corrected by the owner";
  EXPECT_EQ(Text(), "8");
  // The handler captures locals of this test, so it is cleared before they go.
  log->onReceive = nullptr;
}

TEST_F(NumericUpDownTest, AHeldButtonStepsAtOnceThenRepeatsAndStopsAtTheMaximum) {
  Make(true, {{u"STEP", u"2"}});
  ASSERT_EQ(upDown->SetValueRange(0, 10, 0), 0);
  // The STEP property of 2 is read when the control is made, so each step moves the value by 2.
  EXPECT_EQ(upDown->GetStep(), 2);
  RCPtr<VL::LButton> up(upDown->FindChildByName(u"buttonUp"));
  EXPECT_TRUE(up->autoRepeat);
  At(1);
  up->OnMouseEnter();
  // The button state is set as held before the press, so the button sees a held mouse when its
  // timer fires.
  services.mouseButtons = 1;
  up->OnMouseDown(VL::LMouseButtonParam::Create(1, {5, 5}, 0, false, 1));
  EXPECT_DOUBLE_EQ(RangeValue(), 2) << "at once";
  struct Step {
    double at, value;
  };
  // The first repeat after 0.3 s, then every 0.1 s; 10 is the end.
  for (const Step& s : {Step{1.2, 2}, Step{1.301, 4}, Step{1.402, 6}, Step{1.503, 8}, Step{1.604, 10}, Step{1.705, 10}}) {
    At(s.at);
    Idle();
    EXPECT_DOUBLE_EQ(RangeValue(), s.value) << "at " << s.at;
  }
  // The button is released first, then the mouse-up ends the repeat. The text shows the final 10.
  services.mouseButtons = 0;
  up->OnMouseUp(VL::LMouseButtonParam::Create(1, {5, 5}, 0, false, 0));
  EXPECT_EQ(Text(), "10");
}

TEST_F(NumericUpDownTest, UpAndDownClickTheButtonsOncePerPress) {
  Make();
  ASSERT_EQ(upDown->SetValueRange(0, 10, 0), 0);
  // 0.5 in 0..10 is 5.
  upDown->SetValue(0.5);
  EXPECT_GE(upDown->SetFocus(true), 0);
  ASSERT_TRUE(Box().HasFocus()) << "the text box holds the up-down's focus";
  RCPtr<VL::LButton> up(upDown->FindChildByName(u"buttonUp"));
  RCPtr<VL::LButton> down(upDown->FindChildByName(u"buttonDown"));
  EXPECT_TRUE(up->IsNotFocusable(false));
  EXPECT_TRUE(down->IsNotFocusable(false));
  At(2);
  // The key only starts a held click on the up button; the value is still 5 until the click is
  // released.
  EXPECT_EQ(Box().OnKeyInput(VL::LKeyParam::Create(KeyCode::FromVirtualKey(0x26, true, 0, 0), 0)), 0);
  EXPECT_TRUE(up->IsSimulatingClick()) << "pressed look while the click is held";
  EXPECT_DOUBLE_EQ(RangeValue(), 5);
  At(2.2);
  Idle();
  // The step defaults to 1 here, so the released click raises 5 to 6. The second key likewise
  // clicks the down button, which gives 5 at 2.4.
  EXPECT_DOUBLE_EQ(RangeValue(), 6);
  Box().OnKeyInput(VL::LKeyParam::Create(KeyCode::FromVirtualKey(0x28, true, 0, 0), 0));
  At(2.4);
  Idle();
  EXPECT_DOUBLE_EQ(RangeValue(), 5);
}

TEST_F(NumericUpDownTest, ARangeChangeKeepsTheNormalizedValueAndABadOneChangesNothing) {
  Make(true, {{u"DECIMALS", u"1"}});
  ASSERT_EQ(upDown->SetValueRange(0, 10, 0), 0);
  // 0.25 in 0..10 with 1 decimal shows "2.5".
  upDown->SetValue(0.25);
  EXPECT_EQ(Text(), "2.5");
  // The normalized value 0.25 is kept, so in 0..100 it reads 25.0.
  EXPECT_EQ(upDown->SetValueRange(0, 100, 0), 0);
  EXPECT_EQ(Text(), "25.0");
  // Both refused calls leave the range, the value and the text as they were.
  EXPECT_EQ(upDown->SetValueRange(0, 10, 1), E_INVALIDARG);
  EXPECT_EQ(upDown->SetValueRange(1, 10, 2), E_INVALIDARG);
  EXPECT_EQ(Text(), "25.0");
  EXPECT_DOUBLE_EQ(RangeValue(), 25);
  // The leading number of "40 units" is taken, and the text is rewritten with one decimal.
  upDown->SetText(u"40 units");
  EXPECT_DOUBLE_EQ(RangeValue(), 40);
  EXPECT_EQ(Text(), "40.0");
}

TEST_F(NumericUpDownTest, AnUpDownWithoutPartsKeepsItsValue) {
  Make(false);
  // Without parts there is no text box. The value is still set from text, and a key that the
  // up-down handles with a 0 result leaves it at 4.
  EXPECT_FALSE(upDown->GetTextBox());
  ASSERT_EQ(upDown->SetValueRange(0, 10, 0), 0);
  upDown->SetText(u"4");
  EXPECT_DOUBLE_EQ(RangeValue(), 4);
  EXPECT_EQ(upDown->OnUnhandledKey(VL::LKeyParam::Create(KeyCode::FromVirtualKey(0x26, true, 0, 0), 0)), 0);
  EXPECT_DOUBLE_EQ(RangeValue(), 4);
}

}  // namespace
