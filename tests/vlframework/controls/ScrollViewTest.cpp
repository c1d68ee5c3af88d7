// The scroll view: its bars shown for the client extent (the horizontal need feeding back into the
// vertical one), ranges and steps, wheel notches by a tenth of a page or a page, line mode, the offset
// moving the bars without scrolling back, and a view without bars.
#include <gtest/gtest.h>

#include "Application/MouseWheelParam.h"
#include "ControlFixture.h"
#include "Controls/ScrollView.h"
#include "Notification/NotificationNames.h"
#include "Utilities/Rounding.h"

namespace {

using test::ControlTest;
using test::NotificationLog;
using VL::RCPtr;

constexpr char16_t kScrollViewClass[] = u"Test.ScrollView";
constexpr char16_t kScrollBarClass[] = u"Framework.ScrollBar";

RCPtr<VL::LControlDescriptor> Rules(RCPtr<VL::LControlDescriptor> descriptor, const char16_t* className, double x,
                                    double y, double width, double height, bool docked) {
  descriptor->className = className;
  descriptor->layout->xPlacement = test::ClientPlacement(x, docked);
  descriptor->layout->yPlacement = test::ClientPlacement(y, docked);
  descriptor->layout->xSize = test::SelfSize(width);
  descriptor->layout->ySize = test::SelfSize(height);
  return descriptor;
}

class ScrollViewTest : public ControlTest {
 protected:
  ScrollViewTest() {
    app->factory->RegisterControlClass(kScrollViewClass, &VL::CreateControl<VL::LScrollView>);
    app->factory->RegisterControlClass(kScrollBarClass, &VL::CreateControl<VL::LScrollbar>);
  }

  // root { view 100 x 100 { content, hBar along the bottom, vBar along the right, each 10 thick } }
  RCPtr<VL::LScrollView> MakeView(bool withBars = true) {
    RCPtr<VL::LControlDescriptor> root = test::Describe(u"root");
    RCPtr<VL::LControlDescriptor> view = Rules(test::AddChild(root, u"view"), kScrollViewClass, 0, 0, 100, 100, false);
    test::AddChild(view, u"content");
    if (withBars) {
      Rules(test::AddChild(view, u"hBar"), kScrollBarClass, 0, 90, 100, 10, true);
      Rules(test::AddChild(view, u"vBar"), kScrollBarClass, 90, 0, 10, 100, true);
    }
    this->root = test::Create(root);
    return RCPtr<VL::LScrollView>(this->root->FindChildByName(u"view"));
  }

  void TearDown() override {
    root = nullptr;
    ControlTest::TearDown();
  }

  static bool Shown(const RCPtr<VL::LScrollbar>& bar) { return bar->IsVisible(0); }

  RCPtr<test::TestControl> root;
};

TEST_F(ScrollViewTest, BarsStartHiddenAndTheirThicknessComesFromTheirFrames) {
  RCPtr<VL::LScrollView> view = MakeView();
  ASSERT_TRUE(view->GetHorizontalBar());
  ASSERT_TRUE(view->GetVerticalBar());
  EXPECT_FALSE(Shown(view->GetHorizontalBar()));
  EXPECT_FALSE(Shown(view->GetVerticalBar()));
  EXPECT_EQ(view->GetVisibleExtent(), (VL::RectT<double>{0, 0, 100, 100}));
  // No client extent: unbounded on both axes.
  EXPECT_EQ(view->GetScrollRange(), (VL::RectT<double>{0, 0, VL::kTwoTo52, VL::kTwoTo52}));
}

TEST_F(ScrollViewTest, AClientExtentChangeSmallerThanTheToleranceOnBothAxesIsIgnored) {
  RCPtr<VL::LScrollView> view = MakeView();
  RCPtr<NotificationLog> log = NotificationLog::Create();
  log->Listen(view, VL::NID_CLIENT_EXTENT_CHANGE);
  ASSERT_EQ(view->SetClientExtent(0.5, 0.25), 0);
  EXPECT_EQ(view->SetClientExtent(0.5 + 2e-15, 0.25 - 2e-15), 1);
  EXPECT_EQ(log->Count(VL::NID_CLIENT_EXTENT_CHANGE), 1);
  EXPECT_EQ(view->GetClientExtent().x, 0.5);
  EXPECT_EQ(view->SetClientExtent(0.5, 0.25 + 2.220446049250313e-15), 0);
  EXPECT_EQ(log->Count(VL::NID_CLIENT_EXTENT_CHANGE), 2);
  EXPECT_EQ(view->GetClientExtent().y, 0.25 + 2.220446049250313e-15);
}

TEST_F(ScrollViewTest, BarsAreShownForTheExtentWithEachBarsNeedFeedingTheOther) {
  RCPtr<VL::LScrollView> view = MakeView();
  struct Case {
    double width, height;
    bool horizontal, vertical;
  };
  const Case cases[] = {
      {50, 95, false, false},
      {100, 101, true, true},   // the vertical bar narrows the view so that the width no longer fits
      {90, 101, false, true},   // ... unless it still fits in what is left
      {150, 95, true, true},    // the horizontal bar leaves 90 of height: 95 needs the vertical bar too
      {150, 90, true, false},
      {0, 0, false, false},
  };
  for (const Case& c : cases) {
    view->SetClientExtent(c.width, c.height);
    EXPECT_EQ(Shown(view->GetHorizontalBar()), c.horizontal) << c.width << " x " << c.height;
    EXPECT_EQ(Shown(view->GetVerticalBar()), c.vertical) << c.width << " x " << c.height;
    const double visibleWidth = 100 - (c.vertical ? 10 : 0);
    const double visibleHeight = 100 - (c.horizontal ? 10 : 0);
    EXPECT_EQ(view->GetVisibleExtent(), (VL::RectT<double>{0, 0, visibleWidth, visibleHeight}));
  }
}

TEST_F(ScrollViewTest, AWheelNotchMovesATenthOfAPageAndAPageWithShift) {
  RCPtr<VL::LScrollView> view = MakeView();
  view->SetClientExtent(90, 1000);  // only the vertical bar: visible 90 x 100, range 900
  ASSERT_TRUE(Shown(view->GetVerticalBar()));
  EXPECT_EQ(view->GetScrollRange().height, 900);
  EXPECT_FLOAT_EQ(view->GetVerticalBar()->pageStep, 100.0f / 900.0f);

  EXPECT_EQ(view->ScrollByWheel(0, 0, false), 0);
  EXPECT_EQ(view->GetScrollOffset().y, 10);
  EXPECT_EQ(view->ScrollByWheel(8, 0, false), 0);
  EXPECT_EQ(view->GetScrollOffset().y, 110);
  EXPECT_EQ(view->ScrollByWheel(8, 1, false), 0);  // away from the user: back up
  EXPECT_EQ(view->GetScrollOffset().y, 10);
  EXPECT_EQ(view->ScrollByWheel(0, 2, true), 0);  // only the vertical bar is shown: it takes the tilt
  EXPECT_EQ(view->GetScrollOffset().y, 20);
  EXPECT_EQ(view->OnMouseWheel(VL::LMouseWheelParam::Create({5, 5}, 0, 0)), 0);  // the notch as it arrives
  EXPECT_EQ(view->GetScrollOffset().y, 30);
  EXPECT_EQ(view->GetScrollOffset().x, 0);
}

TEST_F(ScrollViewTest, AltOrTheHorizontalWheelMovesTheHorizontalBarWhenBothAreShown) {
  RCPtr<VL::LScrollView> view = MakeView();
  view->SetClientExtent(1000, 1000);  // visible 90 x 90, ranges 910
  ASSERT_TRUE(Shown(view->GetHorizontalBar()) && Shown(view->GetVerticalBar()));
  EXPECT_EQ(view->ScrollByWheel(0x40 | 8, 0, false), 0);
  EXPECT_EQ(view->GetScrollOffset(), (VL::PointT<double>{90, 0}));
  EXPECT_EQ(view->ScrollByWheel(0, 2, true), 0);
  EXPECT_EQ(view->GetScrollOffset(), (VL::PointT<double>{99, 0}));
  EXPECT_EQ(view->ScrollByWheel(0, 0, false), 0);
  EXPECT_EQ(view->GetScrollOffset(), (VL::PointT<double>{99, 9}));
}

TEST_F(ScrollViewTest, InLineModeTheVerticalBarScrollsByWholeLines) {
  RCPtr<VL::LScrollView> view = MakeView();
  view->SetLineMode(true, 20);
  view->SetClientExtent(90, 400);  // 20 lines, 5 shown: first lines 0 .. 15
  const RCPtr<VL::LScrollbar>& bar = view->GetVerticalBar();
  EXPECT_EQ(bar->ValueFromNormalized(1), 15);
  EXPECT_DOUBLE_EQ(bar->lineStep, 1.0 / 15);
  EXPECT_DOUBLE_EQ(bar->pageStep, 5.0 / 15);
  EXPECT_DOUBLE_EQ(bar->visibleFraction, 0.25);
  bar->SetValue(bar->NormalizedFromValue(2.7));
  EXPECT_EQ(view->GetScrollOffset().y, 40);
}

TEST_F(ScrollViewTest, SettingTheOffsetMovesTheBarsWithoutTheirChangeReachingTheView) {
  RCPtr<VL::LScrollView> view = MakeView();
  view->SetLineMode(true, 20);
  view->SetClientExtent(90, 400);
  RCPtr<NotificationLog> log = NotificationLog::Create();
  log->Listen(view->GetVerticalBar(), VL::NID_VALUE_CHANGE);
  view->SetScrollOffset({0, 50});
  // The bar moved (others hear it) but the view did not snap back to a whole line (40).
  EXPECT_EQ(log->Count(VL::NID_VALUE_CHANGE), 1);
  EXPECT_DOUBLE_EQ(view->GetVerticalBar()->GetValue(), 50.0 / 300);
  EXPECT_EQ(view->GetScrollOffset().y, 50);
  // The view still hears the bar afterwards.
  view->GetVerticalBar()->SetValue(view->GetVerticalBar()->NormalizedFromValue(3));
  EXPECT_EQ(view->GetScrollOffset().y, 60);
}

TEST_F(ScrollViewTest, AViewWithoutBarsNeverShowsThemAndIgnoresTheWheel) {
  RCPtr<VL::LScrollView> view = MakeView(false);
  EXPECT_FALSE(view->GetHorizontalBar());
  view->SetClientExtent(1000, 1000);
  EXPECT_EQ(view->GetVisibleExtent(), (VL::RectT<double>{0, 0, 100, 100}));
  EXPECT_EQ(view->ScrollByWheel(0, 0, false), 1);
  EXPECT_EQ(view->GetScrollOffset(), (VL::PointT<double>{0, 0}));
}

TEST_F(ScrollViewTest, TheAutomaticExtentFollowsTheChildrenThatAreNotDocked) {
  RCPtr<VL::LScrollView> view = MakeView();
  test::Place(view->FindChildByName(u"content"), 10, 20, 300, 50);
  EXPECT_EQ(view->SetAutoExtent(VL::LScrollView::kAutoBoth, 5, 7), 0);
  EXPECT_EQ(view->GetClientExtent(), (VL::PointT<double>{315, 77}));  // bars (docked) not counted
  EXPECT_TRUE(Shown(view->GetHorizontalBar()));
  EXPECT_FALSE(Shown(view->GetVerticalBar()));
  test::Place(view->FindChildByName(u"content"), 10, 20, 50, 500);
  EXPECT_EQ(view->GetClientExtent(), (VL::PointT<double>{65, 527}));
  EXPECT_FALSE(Shown(view->GetHorizontalBar()));
  EXPECT_TRUE(Shown(view->GetVerticalBar()));
}

}  // namespace
