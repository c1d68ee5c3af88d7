// Combo sliders: the value shown as a whole number of the range, the slider in the panel driving the
// value, one "NID_VALUE_CHANGE" per change, the panel kept inside the top-level control when it opens,
// and the control without its panel.
#include <gtest/gtest.h>

#include "ControlFixture.h"
#include "Controls/ComboSlider.h"
#include "Controls/Panel.h"
#include "Controls/Slider.h"
#include "Notification/NotificationNames.h"

namespace {

using test::NotificationLog;
using test::Place;
using test::TestControl;
using test::WindowTest;
using VL::ConstRCPtr;
using VL::LComboSlider;
using VL::RCPtr;

// The three class names are registered in SetUp and then named by the descriptors Make builds, so
// each string here must match its use in both places.
constexpr char16_t kComboSliderClass[] = u"Framework.ComboSlider";
constexpr char16_t kPanelClass[] = u"Framework.ComboSlider.DropDownPanel";
constexpr char16_t kSliderClass[] = u"Framework.Slider";

// A combo slider 60 x 20 whose panel (150 x 40, at XPositionAbs 0 of the control) hangs below it and
// holds a slider.
class ComboSliderTest : public WindowTest {
 protected:
  // The classes are registered before any Make call. The panel-position test runs TearDown and
  // then SetUp before each of its cases, so the registrations are made again for every case.
  void SetUp() override {
    app->factory->RegisterControlClass(kComboSliderClass, &VL::CreateControl<LComboSlider>);
    app->factory->RegisterControlClass(kPanelClass, &VL::CreateControl<VL::LPanel>);
    app->factory->RegisterControlClass(kSliderClass, &VL::CreateControl<VL::LSlider>);
  }
  // x is the combo slider's left edge inside the root. rootWidth is the width the root is attached
  // with, and its height is always 200. When withPanel is false, the control is built with no
  // drop-down panel and no slider.
  void Make(double x, double rootWidth, bool withPanel = true) {
    RCPtr<VL::LControlDescriptor> descriptor = test::Describe(u"root", {test::OpaqueLook()});
    RCPtr<VL::LControlDescriptor> control =
        test::AddPart(descriptor, u"comboSlider", kComboSliderClass, x, 10, 60, 20, test::OpaqueLooks(7));
    if (withPanel) {
      RCPtr<VL::LControlDescriptor> panel = test::AddPart(control, u"dropDownPanel", kPanelClass, 0, 0, 150, 40);
      // With clipping to the parent turned off, the 150 x 40 panel can draw outside the 60 x 20
      // control it hangs from.
      panel->layout->clipToParent = false;
      // Only the Y axis (index 1) gets rules here. X keeps the absolute 0 that AddPart gave it,
      // and ShowDropDown rewrites that value, which PanelX then reads back.
      panel->layout->SetAxisRules(1, VL::LLayoutPlacementRule{0, VL::kPlaceToParent, {}, 1, 0, false},
                                  test::SelfSize(40));
      RCPtr<VL::LControlDescriptor> slider = test::AddChild(panel, u"slider", {test::OpaqueLook()});
      slider->className = kSliderClass;
    }
    root = test::Create(descriptor);
    ASSERT_TRUE(root);
    Attach(root, rootWidth, 200);
    box = RCPtr<LComboSlider>(root->FindChildByName(u"comboSlider"));
    ASSERT_TRUE(box);
    // The log listens only to this box's NID_VALUE_CHANGE, so every count a test checks covers
    // just the changes made after Make.
    log = NotificationLog::Create();
    log->Listen(box, VL::NID_VALUE_CHANGE);
  }
  void TearDown() override {
    log = nullptr;
    box = nullptr;
    root = nullptr;
    WindowTest::TearDown();
  }
  std::u16string Text() const { return std::u16string(box->GetText().GetText()); }
  // PanelX reads the panel's layout rule, not its drawn place, so the open test checks
  // GetPositionInRoot as well.
  double PanelX() const { return box->GetDropDownPanel()->GetLayoutRules()->xPlacement.absolute; }

  RCPtr<TestControl> root;
  RCPtr<LComboSlider> box;
  RCPtr<NotificationLog> log;
};

TEST_F(ComboSliderTest, TheValueShowsAsAWholeNumberAndChangesOnce) {
  Make(10, 300);
  // Values are fractions of the range, so 1.0 of 20..20000 is shown as "20000".
  ASSERT_EQ(box->SetValueRange(20, 20000, 0), 0);
  box->SetValue(1.0);
  EXPECT_EQ(Text(), u"20000");
  // Setting the same 1.0 a second time must leave the change count at 1.
  box->SetValue(1.0);
  EXPECT_EQ(log->Count(VL::NID_VALUE_CHANGE), 1) << "an equal value raises nothing";
  EXPECT_EQ(box->GetSlider()->GetValue(), 1.0) << "the slider follows";
}

TEST_F(ComboSliderTest, TheSliderDrivesTheValue) {
  Make(10, 300);
  ASSERT_EQ(box->SetValueRange(0, 100, 0), 0);
  // Driving the slider directly sets the box's value to 0.254. Of the range 0..100 that is 25.4,
  // which is shown as the whole number "25".
  RCPtr<VL::LSlider>(box->GetSlider())->SetValue(0.254);
  EXPECT_DOUBLE_EQ(box->GetValue(), 0.254);
  EXPECT_EQ(Text(), u"25");
  EXPECT_EQ(log->Count(VL::NID_VALUE_CHANGE), 1);
}

TEST_F(ComboSliderTest, ThePanelOpensInsideTheTopLevelControl) {
  struct Case {
    const char* what;
    double x, rootWidth;
    double panelX;  // the panel's X position relative to the control after opening
  };
  const Case cases[] = {
      {"room enough", 10, 300, 0},
      // 180 + 150 ends 30 past 300.
      {"past the right edge", 180, 300, -30},
      // 10 + 150 passes 120, and 120 - 150 would pass the left edge: it stops at 0.
      {"wider than the top", 10, 120, -10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs its own root of a different width, so the fixture is torn down and set up
    // again, which also replaces the log and the box.
    TearDown();
    SetUp();
    Make(c.x, c.rootWidth);
    ASSERT_FALSE(box->IsDropDownOpen());
    ASSERT_EQ(box->ShowDropDown(true), 0);
    EXPECT_TRUE(box->IsDropDownOpen());
    EXPECT_EQ(PanelX(), c.panelX);
    // The panel's place in the root is the control's x plus the panel's offset. For example, 180 +
    // (-30) = 150, so a 150-wide panel ends exactly at 300.
    EXPECT_EQ(box->GetDropDownPanel()->GetPositionInRoot().x, c.x + c.panelX);
    box->ShowDropDown(false);
  }
}

TEST_F(ComboSliderTest, ASecondPressClosesThePanel) {
  Make(10, 300);
  // Each press toggles the panel: open, then closed, then open again. The mouse-up between presses
  // makes every mouse-down a fresh press.
  for (bool open : {true, false, true}) {
    // Bit 1 of services.mouseButtons records the held button, and the event parameter is built
    // from it.
    services.mouseButtons |= 1;
    box->OnMouseDown(VL::LMouseButtonParam::Create(1, {5, 5}, 0, false, services.mouseButtons));
    EXPECT_EQ(box->IsDropDownOpen(), open);
    EXPECT_EQ(box->GetActiveLookIndex(), open ? VL::LComboSlider::kOpenLook : VL::LComboSlider::kFocusLook) << "open, else closed with the focus";
    services.mouseButtons &= ~1;
    box->OnMouseUp(VL::LMouseButtonParam::Create(1, {5, 5}, 0, false, services.mouseButtons));
  }
}

TEST_F(ComboSliderTest, WithoutAPanelNothingDropsDown) {
  Make(10, 300, false);
  EXPECT_FALSE(box->IsDropDownOpen());
  // ShowDropDown reports E_FAIL when there is no panel to open.
  EXPECT_EQ(box->ShowDropDown(true), E_FAIL);
  box->SetValue(0.75);
  // No SetValueRange call is made here, and with the range the box starts with, 0.75 is shown as
  // "1".
  EXPECT_EQ(Text(), u"1") << "the value shows without a slider to follow it";
}

}  // namespace
