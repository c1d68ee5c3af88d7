// The root window's routing of what its system window hands it: hover with the tooltip moving before the
// leave and the enter, no hover under a capture, double-click flags on the press and the release that
// follow, a wheel nobody under the pointer takes going to the focus control, invalid rectangles clipped to
// the client area, a paint inside a paint asking for another, Tab past the end moving to the next window,
// the system close and the content install.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Application/KeyCode.h"
#include "ControlFixture.h"
#include "Controls/Dialog.h"
#include "RecordingRenderer.h"

namespace {

using test::Child;
using test::Create;
using test::Describe;
using test::OpaqueLook;
using test::Place;
using test::TestControl;
using VL::ConstRCPtr;
using VL::RCPtr;

// A root of 200 x 100 with a and b side by side (each 50 x 50, at x 0 and 100), both with a tooltip text.
class RootWindowTest : public test::WindowTest {
 protected:
  void SetUp() override {
    app->LoadStrings(
        "<StringTable ID=\"Test.Control|a\"><String ID=\"TOOLTIP\"><Locale LCID=\"0x0009\">A</Locale></String>"
        "</StringTable><StringTable ID=\"Test.Control|b\"><String ID=\"TOOLTIP\"><Locale LCID=\"0x0009\">B</Locale>"
        "</String></StringTable>");
    RCPtr<VL::LControlDescriptor> descriptor = Describe(u"root", {OpaqueLook()});
    test::AddChild(descriptor, u"a", {OpaqueLook()});
    test::AddChild(descriptor, u"b", {OpaqueLook()});
    root = Create(descriptor);
    Attach(root);
    a = Child(root, u"a");
    b = Child(root, u"b");
    Place(a, 0, 0, 50, 50);
    Place(b, 100, 0, 50, 50);
    TestControl::log = &log;
  }
  void TearDown() override {
    TestControl::log = nullptr;
    root = a = b = nullptr;
    WindowTest::TearDown();
  }
  // The point becomes the cursor (as the system window reports it), then the move.
  void MoveTo(LONG x, LONG y) {
    services.cursor = {x, y};
    window->OnMouseMove({x, y}, 0);
  }
  std::vector<std::string> TakeLog() { return std::exchange(log, {}); }

  std::vector<std::string> log;
  RCPtr<TestControl> root, a, b;
};

TEST_F(RootWindowTest, MovingFromOneControlToAnotherSwitchesTheTooltipFirstThenLeavesBeforeEntering) {
  MoveTo(10, 10);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"tip a on", "enter a"}));
  MoveTo(110, 10);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"tip a off", "tip b on", "leave a", "enter b"}));
  EXPECT_EQ(window->GetHoverControl().Get(), b.Get());
  // Over the root, which has no tip: the tip goes, the hover stays on the tree.
  MoveTo(180, 80);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"tip b off", "leave b", "enter root"}));
}

TEST_F(RootWindowTest, WhileAControlHoldsTheCaptureNoOtherControlIsHovered) {
  MoveTo(10, 10);
  ASSERT_EQ(window->SetCaptureControl(a), 0);
  TakeLog();
  MoveTo(110, 10);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"tip a off", "leave a"}));
  EXPECT_FALSE(window->GetHoverControl());
  MoveTo(20, 20);  // back over the holder: hovered again, but no tip while it holds the capture
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"enter a"}));
  window->ReleaseCaptureControl();
  MoveTo(110, 10);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"tip b on", "leave a", "enter b"}));
}

TEST_F(RootWindowTest, InputIsDroppedWhileTheSystemWindowIsInactiveButKeysAreNot) {
  services.active = false;
  MoveTo(10, 10);
  window->OnMouseWheel({10, 10}, 0, 1);
  EXPECT_FALSE(window->GetHoverControl());
  EXPECT_TRUE(a->wheelDirections.empty());
  window->SetFocusControl(a);
  window->OnKey(VL::LKeyParam::Create(VL::KeyCode::FromCharacter('x', 0), 0));
  EXPECT_EQ(a->keysSeen, 1);
}

TEST_F(RootWindowTest, AWheelTheControlsUnderThePointerLeaveGoesToTheFocusControl) {
  struct Row {
    int direction;
    int underResult;  // what a (and the root above it) answer
    size_t focusGets;
  } rows[] = {
      {1, 1, 1},  // nobody under the pointer takes it
      {0, 1, 1},
      {3, 1, 1},  // horizontal: the same way through the horizontal operation
      {1, 0, 0},  // taken where it happened
  };
  window->SetFocusControl(b);
  b->wheelResult = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "direction " << row.direction << " under " << row.underResult);
    a->wheelDirections.clear();
    b->wheelDirections.clear();
    a->wheelResult = root->wheelResult = row.underResult;
    window->OnMouseWheel({10, 10}, 0, row.direction);
    EXPECT_EQ(a->wheelDirections, std::vector<int>{row.direction});
    EXPECT_EQ(b->wheelDirections.size(), row.focusGets);
  }
}

TEST_F(RootWindowTest, ADoubleClickIsASecondPressWithItsFlagAndTheReleaseAfterItSaysSoToo) {
  auto notifications = test::NotificationLog::Create();
  notifications->Listen(a, {u"NID_MOUSE_DOWN", u"NID_MOUSE_UP"});
  services.cursor = {10, 10};
  services.mouseButtons = 1;
  std::vector<bool> flags;
  notifications->onReceive = [&](const ConstRCPtr<VL::LNotification>& n) {
    const auto* button = dynamic_cast<const VL::LMouseButtonParam*>(n->GetParameter().Get());
    if (button) flags.push_back(button->doubleClick);
  };
  window->OnMouseButton(0, 1, 0, {10, 10});
  services.mouseButtons = 0;
  window->OnMouseButton(1, 1, 0, {10, 10});
  services.mouseButtons = 1;
  window->OnMouseButton(2, 1, 0, {10, 10});
  services.mouseButtons = 0;
  window->OnMouseButton(1, 1, 0, {10, 10});
  services.mouseButtons = 1;
  window->OnMouseButton(0, 1, 0, {10, 10});
  services.mouseButtons = 0;
  window->OnMouseButton(1, 1, 0, {10, 10});
  EXPECT_EQ(flags, (std::vector<bool>{false, false, true, true, false, false}));
  notifications->onReceive = nullptr;
}

TEST_F(RootWindowTest, InvalidRectanglesAreClippedToTheClientAreaAndEmptyOnesGoNowhere) {
  struct Row {
    VL::RectT<LONG> rect;
    bool added;
    VL::RectT<LONG> clipped;
  } rows[] = {
      {{-10, -10, 5, 5}, false, {}},                // wholly above and left
      {{-10, -10, 20, 30}, true, {0, 0, 10, 20}},   // cut at the origin
      {{190, 95, 20, 20}, true, {190, 95, 10, 5}},  // cut at the 200 x 100 client area's far edges
      {{30, 30, 0, 10}, false, {}},                 // no width
      {{200, 0, 10, 10}, false, {}},                // just past the right edge
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.rect.x << "," << row.rect.y << " " << row.rect.width << "x" << row.rect.height);
    window->GetDirtyRegion().FreeAll();
    services.repaints.clear();
    window->InvalidateRect(row.rect);
    ASSERT_EQ(services.repaints.size(), row.added ? 1u : 0u);
    if (!row.added) {
      EXPECT_EQ(window->GetDirtyRegion().Count(), 0);
      continue;
    }
    const VL::RectT<LONG>& asked = services.repaints[0];
    EXPECT_EQ(asked, row.clipped);
    EXPECT_TRUE(window->GetDirtyRegion().EqualsRect(row.clipped.x, row.clipped.y, row.clipped.width, row.clipped.height));
  }
}

TEST_F(RootWindowTest, APaintThatArrivesDuringAPaintAsksForAnotherAndDrawsNothing) {
  RCPtr<test::RecordingRenderer> renderer = test::RecordingRenderer::Create();
  VL::RectList region;
  region.AddRect({0, 0, 200, 100});
  renderer->PushState();  // a paint with this renderer is still going on
  window->Paint(renderer, region);
  EXPECT_EQ(services.wholeInvalidates, 1);
  EXPECT_TRUE(log.empty());
  renderer->PopState();
  window->Paint(renderer, region);
  EXPECT_EQ(services.wholeInvalidates, 1);
  EXPECT_FALSE(log.empty());
  EXPECT_EQ(renderer->GetStateCount(), 0u);
}

TEST_F(RootWindowTest, TheCollectedRegionIsTheWholeClientAreaAfterAFullRepaintWasAsked) {
  window->GetDirtyRegion().FreeAll();
  window->InvalidateRect({5, 5, 10, 10});
  VL::RectList collected;
  window->CollectInvalidRegion(collected);
  EXPECT_TRUE(collected.EqualsRect(5, 5, 10, 10));
  EXPECT_EQ(window->GetDirtyRegion().Count(), 0);
  window->SetFullRepaintPending();
  window->CollectInvalidRegion(collected);
  EXPECT_TRUE(collected.EqualsRect(0, 0, 200, 100));  // the root's placing sized the client area
  EXPECT_FALSE(window->IsFullRepaintPending());
}

TEST_F(RootWindowTest, TabPastTheLastControlWithSeveralWindowsGivesTheNextWindowTheKeyboardFocus) {
  test::TestWindowServices otherServices;
  RCPtr<VL::LRootWindow> other = VL::LRootWindow::Create(&otherServices);
  app->AddRootWindow(window.Get());
  app->AddRootWindow(other.Get());
  otherServices.active = false;
  auto tab = [](uint32_t modifiers) {
    return VL::LKeyParam::Create(VL::KeyCode::FromVirtualKey(VK_TAB, true, 0, modifiers), 0);
  };
  window->MoveFocusPastEnd(tab(0));
  EXPECT_EQ(otherServices.focusRequests, 1);
  window->MoveFocusPastEnd(tab(8));  // backwards from the first window wraps to the last
  EXPECT_EQ(otherServices.focusRequests, 2);
  services.modal = true;  // a modal window keeps the focus to itself
  window->MoveFocusPastEnd(tab(0));
  EXPECT_EQ(otherServices.focusRequests, 2);
  app->RemoveRootWindow(other.Get());
  app->RemoveRootWindow(window.Get());
}

TEST_F(RootWindowTest, TheClientSizeIsConstrainedByTheRootControlsLimits) {
  // The root fills the client area (as installed content does), within 40 to 150 pixels of width.
  VL::LLayoutPlacementRule place;
  place.reference = VL::kPlaceToClient;
  VL::LLayoutRule fill{VL::kSizeToClient, {}, 1, 0};
  ASSERT_GE(root->SetLayoutRules(place, fill, place, fill), 0);
  VL::LLayoutLimit minimum;
  minimum.absolute = 40;
  VL::LLayoutLimit maximum;
  maximum.absolute = 150;
  ASSERT_GE(root->SetAxisLimits(0, minimum, maximum), 0);
  struct Row {
    VL::PointT<LONG> proposed;
    int result;
    VL::PointT<LONG> size;
  } rows[] = {
      {{100, 80}, 0, {100, 80}},  // within the limits
      {{300, 80}, 1, {150, 80}},  // wider than the maximum
      {{10, 80}, 1, {40, 80}},    // narrower than the minimum
      {{0, 0}, 1, {40, 1}},       // nothing below 1 pixel
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.proposed.x << "x" << row.proposed.y);
    VL::PointT<LONG> size = row.proposed;
    EXPECT_EQ(window->ConstrainClientSize(size), row.result);
    EXPECT_EQ(size.x, row.size.x);
    EXPECT_EQ(size.y, row.size.y);
  }
  window->SetRootControl(nullptr);
  VL::PointT<LONG> size{100, 100};
  EXPECT_EQ(window->ConstrainClientSize(size), E_FAIL);
}

TEST_F(RootWindowTest, TheSystemCloseOfAWindowWithoutADialogClosesItAtTheNextPass) {
  window->OnSystemClose();
  EXPECT_TRUE(services.endModalResults.empty());
  window->ProcessNotifications(false);
  EXPECT_EQ(services.endModalResults, std::vector<int>{0});
  EXPECT_FALSE(window->IsClosePending());
}

TEST_F(RootWindowTest, InstallingContentClosesTheOldRootFillsTheWindowAndAsksForTheFocus) {
  int closes = 0;
  root->onClose = [&] { ++closes; };
  const int focusRequests = services.focusRequests;
  RCPtr<TestControl> next = Create(Describe(u"next", {OpaqueLook()}));
  ASSERT_EQ(window->SetRootControl(next), 0);
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(root->GetRootWindowSlot());
  EXPECT_EQ(next->GetRootWindowSlot().Get(), window.Get());
  EXPECT_EQ(services.focusRequests, focusRequests + 1);  // the system window had no focus
  int nextCloses = 0;
  next->onClose = [&] { ++nextCloses; };
  ASSERT_EQ(window->SetRootControl(next), 0);  // the same content again: left as it is
  EXPECT_EQ(nextCloses, 0);
  EXPECT_EQ(next->GetRootWindowSlot().Get(), window.Get());
  services.SetClientRect({100, 50, 300, 120});
  ASSERT_GE(next->RelayoutFromRules(), 0);
  EXPECT_EQ(next->GetFrame(), (VL::RectT<double>{0, 0, 300, 120}));
  EXPECT_FALSE(window->GetHoverControl());
  ASSERT_EQ(window->SetRootControl(nullptr), 0);
  EXPECT_FALSE(window->GetRootControl());
}

}  // namespace
