// Tooltips shown by the hover on the application's manual tick: the 500 ms wait, the 5000 ms stay, the
// 50 ms quick follow after a visible tip went away, placement below the pointer inside the window, and a
// tip that never takes the pointer from the control beneath it.
#include <gtest/gtest.h>

#include "ControlBase/Look.h"
#include "ControlFixture.h"
#include "Controls/ToolTip.h"

namespace {

using test::TestControl;
using test::WindowTest;
using VL::LControl;
using VL::LToolTip;
using VL::RCPtr;

class ToolTipTimingTest : public WindowTest {
 protected:
  void SetUp() override {
    app->factory->RegisterControlClass(u"Framework.ToolTip", &VL::CreateControl<LToolTip>);
    static const char skin[] =
        "<S><Skin Name=\"s\"><SubControl Class=\"Framework.ToolTip\" Name=\"toolTip\" XPositionToControl=\"Client\" "
        "YPositionToControl=\"Client\" XSizeToControl=\"Self\" XSizeAbs=\"60\" YSizeToControl=\"Self\" "
        "YSizeAbs=\"16\"/></Skin></S>";
    ASSERT_EQ(app->factory->ParseXML(reinterpret_cast<const BYTE*>(skin), sizeof skin - 1), 0);
    app->LoadStrings(
        "<StringTable ID=\"Test.Control|gain\"><String ID=\"TOOLTIP\"><Locale LCID=\"0x0009\">Gain</Locale>"
        "</String></StringTable><StringTable ID=\"Test.Control|trim\"><String ID=\"TOOLTIP\">"
        "<Locale LCID=\"0x0009\">Trim</Locale></String></StringTable>");
    RCPtr<VL::LControlDescriptor> descriptor = test::Describe(u"root", {test::OpaqueLook()});
    test::AddChild(descriptor, u"gain", {test::OpaqueLook()});
    test::AddChild(descriptor, u"trim", {test::OpaqueLook()});
    root = test::Create(descriptor);
    Attach(root, 200, 100);
    gain = test::Child(root, u"gain");
    trim = test::Child(root, u"trim");
    test::Place(gain, 50, 30, 40, 40);
    test::Place(trim, 120, 30, 40, 40);
    // Far from the last hide of any earlier tip, so the first tip waits its full delay.
    Tick(LToolTip::GetLastHideTime() + 100000);
  }
  void TearDown() override {
    gain = nullptr;
    trim = nullptr;
    root = nullptr;
    WindowTest::TearDown();
  }

  void Tick(DWORD tick) { app->tickCount = tick; }
  void After(DWORD ms) { app->tickCount += ms; }
  void Idle() { window->ProcessNotifications(true); }
  // The pointer moves to (x, y) of the window's client area.
  void PointAt(LONG x, LONG y) {
    services.cursor = {x, y};
    VL::PointT<LONG> local;
    window->FindControlAt({x, y}, local, true);
  }
  RCPtr<LToolTip> Tip(const RCPtr<TestControl>& owner) const {
    return RCPtr<LToolTip>(owner->FindChildByName(u"toolTip"));
  }
  static bool Visible(const RCPtr<LToolTip>& tip) { return tip && tip->IsVisible(0); }

  RCPtr<TestControl> root;
  RCPtr<TestControl> gain;
  RCPtr<TestControl> trim;
};

TEST_F(ToolTipTimingTest, RestingOnAControlShowsItsTipJustAfterHalfASecondBelowThePointerAndHidesItFiveSecondsLater) {
  PointAt(60, 35);
  RCPtr<LToolTip> tip = Tip(gain);
  ASSERT_TRUE(tip);
  EXPECT_TRUE(tip->GetText() == u"Gain");
  EXPECT_TRUE(tip->IsNotFocusable(false));
  EXPECT_EQ(tip->GetState(), LToolTip::kPending);
  After(500);
  Idle();
  EXPECT_FALSE(Visible(tip)) << "at 500 ms still waiting";
  After(1);
  Idle();
  ASSERT_TRUE(Visible(tip));
  EXPECT_EQ(tip->GetPositionInRoot(), (VL::PointT<double>{60, 55})) << "at the pointer's x, 20 below it";
  VL::LLayoutLimit minimum;
  VL::LLayoutLimit maximum;
  tip->GetLayoutRules()->GetAxisLimits(0, minimum, maximum);
  EXPECT_EQ(maximum.absolute, 192) << "long texts wrap inside the window";
  After(5000);
  Idle();
  EXPECT_TRUE(Visible(tip)) << "5000 ms shown";
  After(1);
  Idle();
  EXPECT_FALSE(Visible(tip));
  EXPECT_EQ(gain->GetIdleRequestCount() + tip->GetIdleRequestCount(), 1) << "the owner's pass closes the tip";
  Idle();
  EXPECT_FALSE(Tip(gain)) << "closed at the next idle pass";
}

TEST_F(ToolTipTimingTest, ANextTipShowsAtOnceOnlyWithinFiftyMillisecondsOfAVisibleTipGoingAway) {
  struct Case {
    DWORD gap;
    bool atOnce;
  };
  for (const Case& c : {Case{0, true}, Case{49, true}, Case{50, false}}) {
    SCOPED_TRACE(c.gap);
    After(10000);
    PointAt(60, 35);
    After(501);
    Idle();
    ASSERT_TRUE(Visible(Tip(gain)));
    PointAt(10, 10);  // over the root, which has no tip: gain's goes now
    EXPECT_EQ(LToolTip::GetLastHideTime(), app->tickCount);
    After(c.gap);
    PointAt(130, 35);
    EXPECT_EQ(Visible(Tip(trim)), c.atOnce);
    PointAt(10, 10);
    Idle();
  }
}

TEST_F(ToolTipTimingTest, ATipHiddenWhileStillPendingLeavesTheNextOneItsFullDelay) {
  PointAt(60, 35);
  const DWORD lastHide = LToolTip::GetLastHideTime();
  After(200);
  PointAt(130, 35);  // gain's tip never showed
  EXPECT_EQ(LToolTip::GetLastHideTime(), lastHide);
  EXPECT_EQ(Tip(trim)->GetState(), LToolTip::kPending);
  After(10);
  PointAt(60, 35);
  After(1);
  EXPECT_EQ(Tip(gain)->GetState(), LToolTip::kPending);
}

TEST_F(ToolTipTimingTest, NearTheWindowsEdgesTheTipMovesUpAndLeftButNeverPastTheTopLeft) {
  PointAt(60, 35);
  RCPtr<LToolTip> tip = Tip(gain);
  ASSERT_TRUE(tip);
  struct Case {
    LONG x, y;
    double tipX, tipY;
  };
  // The window is 200 x 100 and the tip 60 x 16.
  for (const Case& c : {Case{5, 5, 5, 25}, Case{190, 30, 140, 50}, Case{30, 90, 30, 84}, Case{199, 99, 140, 84}}) {
    services.cursor = {c.x, c.y};
    tip->PlaceAtPointer();
    EXPECT_EQ(tip->GetPositionInRoot(), (VL::PointT<double>{c.tipX, c.tipY})) << c.x << "," << c.y;
  }
  // A tip larger than the window: its width is held to the window's less 8 (200 - 192 = 8), its height
  // keeps to the top.
  test::Place(tip, 0, 0, 300, 150);
  services.cursor = {100, 50};
  tip->PlaceAtPointer();
  EXPECT_EQ(tip->GetFrame().width, 192);
  EXPECT_EQ(tip->GetPositionInRoot(), (VL::PointT<double>{8, 0}));
}

TEST_F(ToolTipTimingTest, ThePointerOverAShownTipStillHoversTheControlBeneath) {
  PointAt(55, 32);
  After(501);
  Idle();
  RCPtr<LToolTip> tip = Tip(gain);
  ASSERT_TRUE(Visible(tip));
  // An opaque look of its own: the tip would take hits if it let itself be hit.
  RCPtr<VL::LLook> look = VL::LLook::Create(test::OpaqueLook(), 0);
  look->Layout(60, 16);
  tip->AddLook(look);
  tip->SelectLook(0, true);
  ASSERT_EQ(tip->GetColorAtPoint({5, 8}, 0) >> 24, 0xFFu);
  VL::PointT<LONG> local;
  VL::ConstRCPtr<LControl> hit = window->FindControlAt({60, 60}, local, false);
  EXPECT_EQ(hit.Get(), static_cast<LControl*>(gain.Get()));
}

}  // namespace
