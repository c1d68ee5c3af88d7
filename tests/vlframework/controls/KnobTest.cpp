// Knobs with synthetic input: frames following the value, linear drags in steps (finer with Control held,
// diagonal moves), the radial gesture with its dead zone, values set while dragged, arrow keys and the
// wheel, the focus and disabled overlays, and knobs whose skin leaves the gesture nothing to divide by.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <winuser.h>

#include "ControlBase/DockedPart.h"
#include "ControlBase/LookDescriptor.h"
#include "ControlFixture.h"
#include "Controls/Knob.h"
#include "Notification/NotificationNames.h"
#include "ObjectBase/Holder.h"

namespace {

using test::NotificationLog;
using test::TestControl;
using test::WindowTest;
using VL::LKnob;
using VL::RCPtr;

constexpr char16_t kKnobClass[] = u"Framework.Knob";
constexpr int kControlKey = VK_CONTROL;

class KnobTest : public WindowTest {
 protected:
  void SetUp() override {
    app->factory->RegisterControlClass(kKnobClass, &VL::CreateControl<LKnob>);
    descriptor = test::Describe(u"root", {test::OpaqueLook()});
    log = NotificationLog::Create();
  }
  void TearDown() override {
    knob = nullptr;
    root = nullptr;
    log = nullptr;
    WindowTest::TearDown();
  }

  // A 61 x 61 knob at (10, 10) (its centre (30, 30)) with the looks and properties given; made and attached.
  void Make(std::vector<RCPtr<VL::LLookDescriptor>> looks,
            std::initializer_list<std::pair<const char16_t*, const char16_t*>> properties = {}) {
    RCPtr<VL::LControlDescriptor> part = test::AddPart(descriptor, u"knob", kKnobClass, 10, 10, 61, 61, std::move(looks));
    for (const auto& [key, value] : properties) test::SetProperty(part, key, value);
    root = test::Create(descriptor);
    Attach(root, 200, 200);
    knob = RCPtr<LKnob>(root->FindChildByName(u"knob"));
    ASSERT_TRUE(knob);
    log->Listen(knob, {VL::NID_VALUE_CHANGE_CAPTURE, VL::NID_VALUE_CHANGE_KEY_DOWN, VL::NID_VALUE_CHANGE_KEY_UP});
  }
  static std::vector<RCPtr<VL::LLookDescriptor>> Frames(int count) {
    return std::vector<RCPtr<VL::LLookDescriptor>>(count, test::OpaqueLook());
  }

  void Press(int x, int y) {
    services.mouseButtons |= 1;
    knob->OnMouseEnter();
    knob->OnMouseDown(VL::LMouseButtonParam::Create(1, {x, y}, 0, false, services.mouseButtons));
  }
  void Move(int x, int y) { knob->OnMouseMove(VL::LPointWithModifiersParam::Create({x, y}, 0)); }
  void Release(int x, int y) {
    services.mouseButtons &= ~1;
    knob->OnMouseUp(VL::LMouseButtonParam::Create(1, {x, y}, 0, false, services.mouseButtons));
  }
  int Key(int virtualKey, bool down) {
    return knob->OnKeyInput(VL::LKeyParam::Create(VL::KeyCode::FromVirtualKey(virtualKey, down, 0, 0), 0));
  }
  // The capture notifications' flags as "+" and "-".
  std::string Captures() const {
    std::string text;
    for (const NotificationLog::Entry& entry : log->received) {
      if (entry.id != VL::NotificationIdFromName(VL::NID_VALUE_CHANGE_CAPTURE)) continue;
      auto holder = dynamic_cast<const VL::LHolder<bool>*>(entry.parameter.Get());
      text += holder ? (holder->Value() ? "+" : "-") : "?";
    }
    return text;
  }

  RCPtr<VL::LControlDescriptor> descriptor;
  RCPtr<TestControl> root;
  RCPtr<LKnob> knob;
  RCPtr<NotificationLog> log;
};

TEST_F(KnobTest, SixteenFramesGiveALinearRangeOf128AndTheFrameFollowsTheValue) {
  Make(Frames(16));
  EXPECT_EQ(knob->GetFrameCount(), 16u);
  EXPECT_EQ(knob->GetLinearRange(), 128);
  EXPECT_FALSE(knob->IsRadial());
  EXPECT_DOUBLE_EQ(knob->ValueFromNormalized(1.0), 127.0);
  EXPECT_EQ(knob->GetCentre().x, 30);
  EXPECT_EQ(knob->GetCentre().y, 30);
  struct Case {
    double value;
    int frame;
  };
  // round(15 x value), halves away from zero: 0.5 -> 7.5 -> 8.
  for (const Case& c : {Case{0.5, 8}, Case{1.0, 15}, Case{0.03, 0}, Case{0.04, 1}}) {
    knob->SetValue(c.value);
    EXPECT_EQ(knob->GetActiveLookIndex(), c.frame) << c.value;
  }
}

TEST_F(KnobTest, TenFramesGiveALinearRangeOf130AndASkinValueShowsItsFrameAtOnce) {
  Make(Frames(10), {{u"INITIAL_VALUE", u"0.5"}});
  EXPECT_EQ(knob->GetLinearRange(), 130);
  EXPECT_DOUBLE_EQ(knob->GetValue(), 0.5);
  EXPECT_EQ(knob->GetActiveLookIndex(), 5) << "round(9 x 0.5)";
}

TEST_F(KnobTest, ALinearDragTurnsInStepsOfTheRangeAndFinerWithControlHeld) {
  Make(Frames(16));
  // Moves from the press point (5, 30) after starting at a value; travels of 127 pixels sweep the range.
  struct Case {
    const char* what;
    double start;
    int dx, dy;
    bool fine;
    double value;
  };
  const Case cases[] = {
      {"one pixel right", 0.0, 1, 0, false, 1.0 / 127},
      {"127 pixels right", 0.0, 127, 0, false, 1.0},
      {"one pixel up", 0.0, 0, -1, false, 1.0 / 127},
      {"straight down lowers", 0.5, 0, 20, false, std::round(127 * (0.5 - 20.0 / 127)) / 127},
      {"up-right adds both parts", 0.0, 3, -2, false, 5.0 / 127},
      // With Control: a quarter as far, quantized to 1/511 (128 / 0.25 - 1).
      {"one pixel right, fine", 0.0, 1, 0, true, 1.0 / 511},
      {"127 pixels right, fine", 0.0, 127, 0, true, std::round(511 * 0.25) / 511},
      {"past the end clamps", 0.9, 200, 0, false, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app->keysDown.clear();
    if (c.fine) app->keysDown.push_back(kControlKey);
    knob->SetValue(c.start);
    Press(5, 30);
    Move(5 + c.dx, 30 + c.dy);
    EXPECT_NEAR(knob->GetValue(), c.value, 1e-12);
    Release(5 + c.dx, 30 + c.dy);
  }
}

TEST_F(KnobTest, ADiagonalMoveThatWouldCancelCountsAlongOnePart) {
  Make(Frames(16));
  knob->SetValue(0.5);
  Press(30, 40);
  Move(30, 30);  // straight up: +10/127
  const double afterFirst = 0.5 + 10.0 / 127;
  EXPECT_NEAR(knob->GetValue(), std::round(127 * afterFirst) / 127, 1e-12);
  // Right 1 and down 3 since the last point, but right 1 and up 7 since the one before (e = 8 > 0): the
  // down part is dropped, so the move turns the knob up by one step instead of down by two.
  Move(31, 33);
  EXPECT_NEAR(knob->GetValue(), std::round(127 * (afterFirst + 1.0 / 127)) / 127, 1e-12);
  // A plain diagonal down-right whose parts differ the other way: right 1, down 3 from (31, 33); e < 0 and
  // dy > dx, so both parts count: -2/127.
  Move(32, 36);
  EXPECT_NEAR(knob->GetValue(), std::round(127 * (afterFirst - 1.0 / 127)) / 127, 1e-12);
  Release(32, 36);
}

TEST_F(KnobTest, TheRadialGestureFollowsTheAngleAndSplitsTheDeadZoneBetweenItsEnds) {
  Make(Frames(16), {{u"RADIAL_GESTURE_START_ANGLE", u"225"}, {u"RADIAL_GESTURE_END_ANGLE", u"135"}});
  EXPECT_TRUE(knob->IsRadial());
  EXPECT_EQ(knob->GetRadialStartAngle(), 225);
  EXPECT_EQ(knob->GetRadialEndAngle(), 135);
  // Points around the centre (30, 30); the end lies at 495 internally, the dead zone's middle at 540.
  struct Case {
    const char* what;
    int x, y;
    double value;
  };
  const Case cases[] = {
      {"straight up (360)", 30, 0, 0.5},
      {"right (450)", 60, 30, 225.0 / 270},
      {"left (270)", 0, 30, 45.0 / 270},
      {"at the start (225)", 0, 60, 0.0},
      {"straight down: the dead zone's middle reads the end", 30, 60, 1.0},
      {"a little further clockwise reads the start", 29, 60, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    knob->SetValue(0.3);
    // The press point itself is applied as the drag starts.
    Press(c.x, c.y);
    Move(c.x + (c.x < 30 ? 1 : -1), c.y);
    Move(c.x, c.y);
    EXPECT_NEAR(knob->GetValue(), c.value, 1e-12);
    Release(c.x, c.y);
  }
}

TEST_F(KnobTest, GestureAnglesAreNormalizedIntoOneTurn) {
  Make(Frames(4), {{u"RADIAL_GESTURE_START_ANGLE", u"-90"}, {u"RADIAL_GESTURE_END_ANGLE", u"1e300"}});
  EXPECT_TRUE(knob->IsRadial());
  EXPECT_EQ(knob->GetRadialStartAngle(), 270);
  EXPECT_GE(knob->GetRadialEndAngle(), 0);
  EXPECT_LT(knob->GetRadialEndAngle(), 360);
}

TEST_F(KnobTest, AValueSetWhileDraggedWaitsForTheDragsEnd) {
  Make(Frames(16));
  for (bool apply : {true, false}) {
    SCOPED_TRACE(apply);
    knob->applyPendingAtDragEnd = apply;
    knob->SetValue(0.0);
    log->received.clear();
    Press(5, 30);
    Move(15, 30);
    EXPECT_DOUBLE_EQ(knob->SetValue(0.9), 10.0 / 127) << "the drag keeps its value";
    EXPECT_DOUBLE_EQ(knob->GetValue(), 10.0 / 127);
    Release(15, 30);
    EXPECT_DOUBLE_EQ(knob->GetValue(), apply ? 0.9 : 10.0 / 127);
    EXPECT_EQ(Captures(), "+-");
  }
}

TEST_F(KnobTest, ArrowKeysAndTheWheelStepOneUnitAndAHeldKeyIsAnnouncedOnce) {
  Make(Frames(16));
  EXPECT_GE(knob->SetFocus(true), 0);
  ASSERT_TRUE(knob->HasFocus());
  EXPECT_EQ(Key(0x27, true), 0);  // Right
  EXPECT_EQ(Key(0x27, true), 0);  // repeated
  EXPECT_DOUBLE_EQ(knob->GetValue(), 2.0 / 127);
  EXPECT_EQ(Key(0x27, false), 0);
  EXPECT_EQ(Key(0x28, true), 0);  // Down
  EXPECT_DOUBLE_EQ(knob->GetValue(), 1.0 / 127);
  EXPECT_EQ(log->Count(VL::NID_VALUE_CHANGE_KEY_DOWN), 2);
  EXPECT_EQ(log->Count(VL::NID_VALUE_CHANGE_KEY_UP), 1);
  // The focus goes while Down is held: the key-up comes without a key.
  knob->SetEnabled(false);
  ASSERT_FALSE(knob->HasFocus());
  ASSERT_EQ(log->Count(VL::NID_VALUE_CHANGE_KEY_UP), 2);
  EXPECT_FALSE(log->received.back().parameter);
  knob->SetEnabled(true);
  EXPECT_EQ(knob->OnKey(VL::LKeyParam::Create(VL::KeyCode::FromVirtualKey(0x41, true, 0, 0), 0)), 1)
      << "other keys are not the knob's";
  // Wheel codes: 1 away and 3 right step up, 0 and 2 step down.
  struct Case {
    int direction;
    double value;
  };
  knob->SetValue(0.5);
  const double unit = 1.0 / 127;
  for (const Case& c : {Case{1, 0.5 + unit}, Case{3, 0.5 + 2 * unit}, Case{0, 0.5 + unit}, Case{2, 0.5}}) {
    auto wheel = VL::LMouseWheelParam::Create({30, 30}, 0, c.direction);
    EXPECT_EQ(c.direction >= 2 ? knob->OnMouseHWheel(wheel) : knob->OnMouseWheel(wheel), 0);
    EXPECT_NEAR(knob->GetValue(), c.value, 1e-12) << c.direction;
  }
}

TEST_F(KnobTest, OverlaysLieOnEveryFrameWhileFocusedOrDisabled) {
  std::vector<RCPtr<VL::LLookDescriptor>> looks = Frames(3);
  looks.push_back(nullptr);
  looks.push_back(test::FlatLook(0xFF00FF00));  // focus
  looks.push_back(test::FlatLook(0xFFFF0000));  // disabled
  test::AddPart(descriptor, u"other", test::kTestClass, 100, 10, 20, 20);
  Make(looks);
  ASSERT_EQ(knob->GetFrameCount(), 3u);
  ASSERT_EQ(knob->GetFocusOverlayLook(), 4);
  ASSERT_EQ(knob->GetDisabledOverlayLook(), 5);
  auto clientPartOf = [&](int look) { return knob->GetLook(look)->GetDescriptor()->clientPart->GetVisualPart(); };
  const VL::ConstRCPtr<VL::LVisualPart> focusPart = clientPartOf(4);
  const VL::ConstRCPtr<VL::LVisualPart> disabledPart = clientPartOf(5);
  ASSERT_TRUE(focusPart && disabledPart);
  auto framesShow = [&](const VL::ConstRCPtr<VL::LVisualPart>& part) {
    for (int i = 0; i < 3; ++i) {
      if (knob->GetLook(i)->GetOverlayPart() != part) return false;
    }
    return true;
  };
  EXPECT_TRUE(framesShow(nullptr));
  EXPECT_GE(knob->SetFocus(true), 0);
  ASSERT_TRUE(knob->HasFocus());
  EXPECT_TRUE(framesShow(focusPart));
  EXPECT_GE(test::Child(root, u"other")->SetFocus(true), 0);
  ASSERT_FALSE(knob->HasFocus());
  EXPECT_TRUE(framesShow(nullptr));
  knob->SetEnabled(false);
  EXPECT_TRUE(framesShow(disabledPart));
  knob->SetEnabled(true);
  EXPECT_TRUE(framesShow(nullptr));
}

TEST_F(KnobTest, AKnobWithoutFramesOrWithARangeOfOnePixelTurnsWithoutDividingByZero) {
  struct Case {
    const char* what;
    int frames;
    const char16_t* range;
    int linearRange;
    double afterOnePixel;
  };
  // No frames: the fall-back travel of 128 pixels. A travel of 1 counts as 2: one pixel sweeps the range.
  for (const Case& c : {Case{"no frames", 0, nullptr, 128, 1.0 / 127}, Case{"range 1", 4, u"1", 1, 1.0}}) {
    SCOPED_TRACE(c.what);
    descriptor = test::Describe(u"root", {test::OpaqueLook()});
    if (c.range) {
      Make(Frames(c.frames), {{u"LINEAR_GESTURE_FULL_RANGE", c.range}});
    } else {
      Make(Frames(c.frames));
    }
    EXPECT_EQ(knob->GetLinearRange(), c.linearRange);
    Press(5, 30);
    Move(6, 30);
    EXPECT_DOUBLE_EQ(knob->GetValue(), c.afterOnePixel);
    app->keysDown = {kControlKey};
    Move(7, 30);
    EXPECT_TRUE(std::isfinite(knob->GetValue()));
    app->keysDown.clear();
    Release(7, 30);
    window->SetRootControl(nullptr);
    knob = nullptr;
    root = nullptr;
  }
}

}  // namespace
