// Mouse input of a control: the notifications of a press, release and click, the drag threshold, releases
// outside the control and on a disabled one, a second button during a capture, and wheel events routed
// past overlays to what lies under them.
#include <gtest/gtest.h>

#include <string>
#include <utility>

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
using VL::LControl;
using VL::RCPtr;

constexpr uint32_t kLeftPressed = 0x10;
constexpr uint32_t kLeftDragging = 0x80;

class MouseTest : public WindowTest {
 protected:
  // A root with the children a (at 10, 10, 50 x 50) and b (at 100, 10, 50 x 50), both focusable, in a
  // window; a is hovered.
  void SetUp() override {
    RCPtr<VL::LControlDescriptor> descriptor = Describe(u"root", {test::OpaqueLook()});
    test::AddChild(descriptor, u"a", {test::OpaqueLook()});
    test::AddChild(descriptor, u"b", {test::OpaqueLook()});
    root = Create(descriptor);
    Attach(root);
    a = Child(root, u"a");
    b = Child(root, u"b");
    Place(a, 10, 10, 50, 50);
    Place(b, 100, 10, 50, 50);
    a->SetNotFocusable(false);
    b->SetNotFocusable(false);
    a->OnMouseEnter();
    log = NotificationLog::Create();
    log->Listen(a, {u"NID_MOUSE_DOWN", u"NID_MOUSE_UP", u"NID_LEFT_CLICK", u"NID_RIGHT_CLICK",
                    u"NID_LEFT_DRAG_CONDITION_CHANGE"});
  }
  void TearDown() override {
    root = a = b = nullptr;
    log = nullptr;
    WindowTest::TearDown();
  }

  int Press(const RCPtr<TestControl>& control, int button, int x, int y) {
    services.mouseButtons |= button;
    return control->OnMouseDown(VL::LMouseButtonParam::Create(button, {x, y}, 0, false, services.mouseButtons));
  }
  int Release(const RCPtr<TestControl>& control, int button, int x, int y) {
    services.mouseButtons &= ~button;
    return control->OnMouseUp(VL::LMouseButtonParam::Create(button, {x, y}, 0, false, services.mouseButtons));
  }
  void Move(const RCPtr<TestControl>& control, int x, int y) {
    control->OnMouseMove(VL::LPointWithModifiersParam::Create({x, y}, 0));
  }

  RCPtr<TestControl> root, a, b;
  RCPtr<NotificationLog> log;
};

TEST_F(MouseTest, APressAndReleaseAtOnePointRaiseDownUpThenLeftClickWithoutADrag) {
  uint32_t seen = 0;
  log->onReceive = [&](const ConstRCPtr<VL::LNotification>&) { seen |= a->GetConditionFlags(); };
  EXPECT_EQ(Press(a, 1, 5, 5), 0);
  EXPECT_TRUE(a->HasFocus());
  EXPECT_EQ(window->GetCaptureControl().Get(), a.Get());
  EXPECT_EQ(Release(a, 1, 5, 5), 0);
  EXPECT_EQ(log->Take(),
            "a NID_MOUSE_DOWN 5,5; a NID_LEFT_DRAG_CONDITION_CHANGE; a NID_MOUSE_UP 5,5; "
            "a NID_LEFT_DRAG_CONDITION_CHANGE; a NID_LEFT_CLICK 5,5");
  EXPECT_EQ(seen & kLeftDragging, 0u);
  EXPECT_FALSE(window->GetCaptureControl());
}

TEST_F(MouseTest, TheDragStartsAtTheThresholdMeasuredAsTheLargerAxisDistance) {
  struct Row {
    int threshold, dx, dy;
    bool drags;
  } rows[] = {
      {3, 3, 0, true},    // exactly the threshold in x alone
      {3, 2, 0, false},   // one pixel short
      {3, -2, 3, true},   // y decides
      {5, 3, 4, false},   // Euclidean 5, but the larger axis distance is 4
      {1, 0, 0, false},   // a move at the press point
      {1, 0, -1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "threshold " << row.threshold << " move " << row.dx << "," << row.dy);
    ASSERT_EQ(a->SetDragThreshold(row.threshold), 0);
    Press(a, 1, 20, 20);
    Move(a, 20 + row.dx, 20 + row.dy);
    EXPECT_EQ((a->GetConditionFlags() & kLeftDragging) != 0, row.drags);
    EXPECT_EQ((a->GetConditionFlags() & kLeftPressed) != 0, !row.drags);
    Release(a, 1, 20, 20);
  }
}

TEST_F(MouseTest, ADragStartDeliversAMoveAtThePressPointBeforeTheMoveThatStartedIt) {
  log->Listen(a, {u"NID_MOUSE_MOVE"});
  ASSERT_EQ(a->SetDragThreshold(3), 0);
  Press(a, 1, 10, 12);
  log->Take();
  Move(a, 14, 12);
  EXPECT_EQ(log->Take(), "a NID_MOUSE_MOVE 10,12; a NID_LEFT_DRAG_CONDITION_CHANGE; a NID_MOUSE_MOVE 14,12");
  Release(a, 1, 14, 12);
  // A release over the control after a drag still clicks (it was not being placed).
  EXPECT_EQ(log->Take(), "a NID_MOUSE_UP 14,12; a NID_LEFT_DRAG_CONDITION_CHANGE; a NID_LEFT_CLICK 14,12");
}

TEST_F(MouseTest, AThresholdOfZeroDragsInTheCallThatTakesTheCaptureAndANegativeOneIsRefused) {
  EXPECT_EQ(a->SetDragThreshold(-1), E_INVALIDARG);
  EXPECT_EQ(a->GetDragThreshold(), 1);
  ASSERT_EQ(a->SetDragThreshold(0), 0);
  Press(a, 1, 5, 5);
  EXPECT_EQ(a->GetConditionFlags() & (kLeftPressed | kLeftDragging), kLeftDragging);
  Release(a, 1, 5, 5);
}

TEST_F(MouseTest, AReleaseAfterThePointerLeftEndsTheCaptureClicksNothingAndMovesTheHover) {
  Press(a, 1, 5, 5);
  Move(a, 80, 5);
  a->OnMouseLeave();
  log->Take();
  services.cursor = {110, 20};  // over b
  EXPECT_EQ(Release(a, 1, 80, 5), 0);
  EXPECT_EQ(log->Take(), "a NID_MOUSE_UP 80,5; a NID_LEFT_DRAG_CONDITION_CHANGE");
  EXPECT_FALSE(window->GetCaptureControl());
  EXPECT_FALSE(a->HasCapture());
  // The capture over, the hover goes to what is under the pointer.
  EXPECT_EQ(window->GetHoverControl().Get(), b.Get());
  EXPECT_TRUE(b->GetConditionFlags() & 0x4);
}

TEST_F(MouseTest, ADisabledControlIgnoresAPressButAReleaseDuringItsCaptureStillEndsIt) {
  a->SetEnabled(false);
  EXPECT_EQ(Press(a, 1, 5, 5), 1);
  services.mouseButtons = 0;
  EXPECT_EQ(log->Take(), "");
  EXPECT_FALSE(a->HasFocus());

  a->SetEnabled(true);
  Press(a, 1, 5, 5);
  a->SetEnabled(false);
  log->Take();
  EXPECT_EQ(Release(a, 1, 5, 5), 0);
  EXPECT_EQ(log->Take(), "a NID_MOUSE_UP 5,5; a NID_LEFT_DRAG_CONDITION_CHANGE");
  EXPECT_FALSE(window->GetCaptureControl());
}

TEST_F(MouseTest, ASecondButtonDuringTheCaptureKeepsTheCaptureAndDoesNotMoveTheFocusAgain) {
  Press(a, 1, 5, 5);
  EXPECT_GE(b->SetFocus(true), 0);
  ASSERT_TRUE(b->HasFocus());
  EXPECT_EQ(Press(a, 4, 6, 6), 0);
  EXPECT_TRUE(b->HasFocus());
  EXPECT_EQ(window->GetCaptureControl().Get(), a.Get());
  // The right button's release leaves the left one held: the capture stays.
  Release(a, 4, 6, 6);
  EXPECT_TRUE(a->HasCapture());
  Release(a, 1, 5, 5);
  EXPECT_FALSE(a->HasCapture());
}

TEST_F(MouseTest, APressOnAControlThatIsNotFocusableFocusesTheNearestAncestorThatTakesTheFocus) {
  RCPtr<TestControl> label = TestControl::Make(a, u"label");
  RCPtr<VL::LControlDescriptor> descriptor = Describe(u"label", {test::OpaqueLook()});
  descriptor->layout->tabStop = -1;
  EXPECT_EQ(label->CreateFromDescriptor(descriptor), 0);
  Place(label, 0, 0, 10, 10);
  label->OnMouseEnter();
  EXPECT_EQ(Press(label, 1, 1, 1), 0);
  EXPECT_TRUE(a->HasFocus());
  EXPECT_FALSE(label->HasFocus());
  EXPECT_EQ(window->GetCaptureControl().Get(), label.Get());
  Release(label, 1, 1, 1);
}

TEST_F(MouseTest, AControlClosedByAHandlerDuringAPressOrAClickIsLeftAloneAfterwards) {
  // Closed by its press handler: it neither takes the capture nor keeps the focus.
  log->onReceive = [&](const ConstRCPtr<VL::LNotification>& notification) {
    if (VL::GetNotificationName(notification->GetId()) != u"NID_MOUSE_DOWN") return;
    a->Close();
    a = nullptr;
  };
  EXPECT_GE(b->SetFocus(true), 0);
  EXPECT_EQ(Press(a, 1, 5, 5), 0);
  EXPECT_FALSE(a);
  EXPECT_FALSE(window->GetCaptureControl());
  EXPECT_EQ(window->GetFocusControl().Get(), b.Get());
  services.mouseButtons = 0;
  b->OnMouseEnter();
  log->Listen(b, u"NID_LEFT_CLICK");

  // Closed by its click handler while the release is still running in it.
  log->onReceive = [&](const ConstRCPtr<VL::LNotification>& notification) {
    if (VL::GetNotificationName(notification->GetId()) != u"NID_LEFT_CLICK") return;
    b->Close();
    b = nullptr;
  };
  Press(b, 1, 5, 5);
  EXPECT_EQ(Release(b, 1, 5, 5), 0);
  EXPECT_FALSE(b);
  EXPECT_EQ(root->GetChildren().GetCount(), 0);
}

TEST_F(MouseTest, ARightClickRaisesTheRightClickNotification) {
  Press(a, 4, 5, 5);
  Release(a, 4, 5, 5);
  EXPECT_EQ(log->Take(), "a NID_MOUSE_DOWN 5,5; a NID_MOUSE_UP 5,5; a NID_RIGHT_CLICK 5,5");
}

TEST_F(MouseTest, TheControlsCursorIsShownWhileHoveredAndTheOneBeforeComesBack) {
  const HCURSOR before = app->GetCursor(u"UI_CURSOR_BEFORE");
  const HCURSOR own = app->GetCursor(u"UI_CURSOR_OWN");
  services.shownCursor = before;
  b->SetCursor(own);
  EXPECT_EQ(services.shownCursor, before);
  b->OnMouseEnter();
  EXPECT_EQ(services.shownCursor, own);
  b->OnMouseLeave();
  EXPECT_EQ(services.shownCursor, before);
}

// ---- wheel ----

class WheelTest : public MouseTest {
 protected:
  // An overlay o, child of a but drawn outside it (unclipped), lies over b from (100, 20) to (130, 50).
  void SetUp() override {
    MouseTest::SetUp();
    overlay = TestControl::Make(a, u"o");
    EXPECT_EQ(overlay->CreateFromDescriptor(Describe(u"o", {test::OpaqueLook()})), 0);
    overlay->SetClipToBounds(false);
    Place(overlay, 80, 10, 40, 40);
    for (TestControl* control : {root.Get(), a.Get(), b.Get(), overlay.Get()}) control->wheelLog = &asked;
  }
  void TearDown() override {
    overlay = nullptr;
    MouseTest::TearDown();
  }
  int Wheel(const RCPtr<TestControl>& control, int direction) {
    return control->OnWheelInput(VL::LMouseWheelParam::Create({110, 30}, 0, direction));
  }

  RCPtr<TestControl> overlay;
  std::string asked;
};

TEST_F(WheelTest, AWheelNobodyConsumesGoesFromTheOverlayToWhatLiesUnderItAndEndsAtTheRoot) {
  EXPECT_EQ(Wheel(overlay, 0), 1);
  // Not the overlay's parent a: b is under the point.
  EXPECT_EQ(asked, "obroot");
  EXPECT_EQ(overlay->OnWheelInput(nullptr), -1);
}

TEST_F(WheelTest, TheFirstControlThatConsumesTheWheelEndsTheRouteWithItsResult) {
  b->wheelResult = 0;
  EXPECT_EQ(Wheel(overlay, 1), 0);
  EXPECT_EQ(asked, "ob");
  // The overlay is found by hit tests again afterwards.
  VL::PointT<LONG> local;
  EXPECT_EQ(window->FindControlAt({110, 30}, local, false).Get(), overlay.Get());
}

}  // namespace
