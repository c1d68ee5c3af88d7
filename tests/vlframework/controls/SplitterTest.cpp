// Splitters dragged with synthetic mouse input: the limits from the reference control's minimum and fixed
// maximum size and from the siblings that follow the bar, the reference control resized by the drag, the
// bar tied to its reference again at the release, the horizontal bar on Y, a bar that names no control.
#include <gtest/gtest.h>

#include "ControlFixture.h"
#include "Controls/SplitterH.h"
#include "Controls/SplitterV.h"
#include "Utilities/Rounding.h"

namespace {

using test::TestControl;
using test::WindowTest;
using VL::LLayoutLimit;
using VL::LLayoutPlacementRule;
using VL::LLayoutRule;
using VL::LSplitterBase;
using VL::RCPtr;

// The drag maximum the bar reports when nothing limits its far side.
constexpr double kNoMaximum = VL::kTwoTo52;

class SplitterTest : public WindowTest {
 protected:
  // Only the empty root exists after SetUp. Each test adds its children to the descriptor and has
  // the factory create them under the already attached root.
  void SetUp() override {
    app->factory->RegisterControlClass(u"Framework.SplitterV", &VL::CreateControl<VL::LSplitterV>);
    app->factory->RegisterControlClass(u"Framework.SplitterH", &VL::CreateControl<VL::LSplitterH>);
    // The names that app->CursorName matches against a splitter's GetCursor result.
    app->cursorNames = {u"UI_CURSOR_ARROW", u"UI_CURSOR_SIZE_WE", u"UI_CURSOR_SIZE_NS"};
    descriptor = test::Describe(u"root", {test::OpaqueLook()});
    root = test::Create(descriptor);
    Attach(root, 600, 400);
  }
  void TearDown() override {
    split = nullptr;
    left = nullptr;
    root = nullptr;
    WindowTest::TearDown();
  }

  // Appends a child to the root's descriptor and creates it directly under root, because root was
  // already built from that descriptor.
  RCPtr<TestControl> AddPlain(const char16_t* name) {
    return RCPtr<TestControl>(app->factory->CreateControl(test::AddChild(descriptor, name, {test::OpaqueLook()}), root));
  }
  // Seven opaque looks give the splitter look states for the look indices checked below. className
  // picks the vertical or horizontal class registered in SetUp.
  RCPtr<LSplitterBase> AddSplitter(const char16_t* name, const char16_t* className) {
    RCPtr<VL::LControlDescriptor> child =
        test::AddChild(descriptor, name, std::vector<RCPtr<VL::LLookDescriptor>>(7, test::OpaqueLook()));
    child->className = className;
    return RCPtr<LSplitterBase>(app->factory->CreateControl(child, root));
  }
  // "left" at x 0, 200 wide, at least 50 and (with a maximum) at most 300; the bar right of it, 4 wide.
  void LeftAndBar(double maximum = 300) {
    left = AddPlain(u"left");
    test::Place(left, 0, 0, 200, 100);
    // The fourth LLayoutLimit field is the pixel limit. A maximum of 0 leaves the far side
    // unlimited, as LeftAndBar(0) shows with kNoMaximum.
    left->SetAxisLimits(0, LLayoutLimit{false, {}, 0, 50}, LLayoutLimit{false, {}, 0, maximum});
    split = AddSplitter(u"split", u"Framework.SplitterV");
    ASSERT_TRUE(split);
    // Placed against "left" with relative 1 and absolute 0, the bar's x is 0 + 200 × 1 = 200, the
    // right edge of "left".
    split->SetAxisLayout(0, LLayoutPlacementRule{0, VL::kPlaceToControl, u"left", 1, 0, false}, test::SelfSize(4));
    split->SetAxisLayout(1, test::ClientPlacement(0), test::SelfSize(100));
    ASSERT_EQ(split->GetFrame().x, 200);
  }

  // The pointer pressed on the bar at its local point, moved to points of the parent, released there.
  void Press(double localX, double localY) {
    split->OnMouseEnter();
    services.mouseButtons |= 1;
    split->OnMouseDown(VL::LMouseButtonParam::Create(1, {LONG(localX), LONG(localY)}, 0, false, 1));
  }
  // The bar's frame moves during a drag, so it is read fresh on each call to turn parent points
  // into bar-local ones.
  void MoveTo(double x, double y) {
    const VL::RectT<double>& frame = split->GetFrame();
    split->OnMouseMove(VL::LPointWithModifiersParam::Create({LONG(x - frame.x), LONG(y - frame.y)}, 0));
  }
  // The button bit is cleared before OnMouseUp so the release sees the button as up.
  void ReleaseAt(double x, double y) {
    const VL::RectT<double>& frame = split->GetFrame();
    services.mouseButtons &= ~1;
    split->OnMouseUp(VL::LMouseButtonParam::Create(1, {LONG(x - frame.x), LONG(y - frame.y)}, 0, false, 0));
  }

  // Returns the size rule of one axis; its absolute field holds the pixel size the drag writes.
  static LLayoutRule SizeRule(const TestControl& control, int axis) {
    LLayoutPlacementRule placement;
    LLayoutRule size;
    control.GetLayoutRules()->GetAxisRules(axis, placement, size);
    return size;
  }
  static LLayoutPlacementRule PlacementRule(const VL::LControl& control, int axis) {
    LLayoutPlacementRule placement;
    LLayoutRule size;
    control.GetLayoutRules()->GetAxisRules(axis, placement, size);
    return placement;
  }

  RCPtr<VL::LControlDescriptor> descriptor;
  RCPtr<TestControl> root, left;
  RCPtr<LSplitterBase> split;
};

TEST_F(SplitterTest, DraggingTheBarResizesItsReferenceAndTiesItBackAtTheRelease) {
  LeftAndBar();
  EXPECT_EQ(app->CursorName(split->GetCursor()), u"UI_CURSOR_SIZE_WE");
  // Grabbed at the bar's own x 0, the pointer's x is the new width of "left", so 160 gives 160.
  Press(0, 10);
  MoveTo(160, 10);  // 40 pixels to the left
  EXPECT_EQ(split->GetDragMinimum(), 50);
  EXPECT_EQ(split->GetDragMaximum(), 300);
  EXPECT_EQ(SizeRule(*left, 0).absolute, 160);
  EXPECT_EQ(split->GetFrame().x, 160);
  // During the drag the bar is placed against the client area. At the release it is tied back to
  // "left" with relative 1, landing on the 160-pixel edge, and it no longer keeps a reference
  // control.
  EXPECT_EQ(PlacementRule(*split, 0).reference, VL::kPlaceToClient) << "free of its reference while dragged";
  EXPECT_EQ(split->GetActiveLookIndex(), LSplitterBase::kFocusDraggedOverLook);

  ReleaseAt(160, 10);
  const LLayoutPlacementRule tied = PlacementRule(*split, 0);
  EXPECT_EQ(tied.reference, VL::kPlaceToControl);
  EXPECT_TRUE(tied.referenceName == u"left");
  EXPECT_EQ(tied.relative, 1.0f);
  EXPECT_EQ(tied.absolute, 0);
  EXPECT_EQ(split->GetFrame().x, 160) << "on the reference's new edge";
  EXPECT_FALSE(split->GetReferenceControl());
  split->OnMouseLeave();
  EXPECT_EQ(split->GetActiveLookIndex(), LSplitterBase::kFocusLook);
}

TEST_F(SplitterTest, ThePointerStaysInsideTheLimitsOfTheReference) {
  LeftAndBar();
  Press(0, 10);
  // The pointer is clamped to left's limits: 350 stops at the 300 maximum and 10 stops at the 50
  // minimum.
  MoveTo(350, 10);  // 150 to the right: the pointer stops at 300
  EXPECT_EQ(SizeRule(*left, 0).absolute, 300);
  MoveTo(10, 10);  // past the minimum: the pointer stops at 50
  EXPECT_EQ(SizeRule(*left, 0).absolute, 50);
  ReleaseAt(10, 10);
  EXPECT_EQ(split->GetFrame().x, 50);
}

// The follower can give up width − 20 before it reaches its 20-pixel minimum. With width 100, for
// example, a follower on the minimum side gives max(50, 200 − 80) = 120 and one on the maximum
// side gives 200 + 80 = 280. A follower with a fixed size of its own limits neither side.
TEST_F(SplitterTest, SiblingsThatFollowTheBarLimitItOnTheirSide) {
  struct Row {
    const char* what;
    LLayoutPlacementRule placement;
    LLayoutRule size;
    int side;  // -1 limits the minimum, +1 the maximum, 0 neither
  };
  const Row rows[] = {
      {"sized to the bar, relative 0", test::ClientPlacement(400), LLayoutRule{VL::kSizeToControl, u"split", 0, 100},
       -1},
      {"sized to the bar, relative 1", test::ClientPlacement(400), LLayoutRule{VL::kSizeToControl, u"split", 1, 100},
       +1},
      {"placed after the bar, sized by the client area",
       LLayoutPlacementRule{0, VL::kPlaceToControl, u"split", 1, 0, false},
       LLayoutRule{VL::kSizeToClient, {}, 0, 120}, +1},
      {"placed after the bar, a fixed size of its own",
       LLayoutPlacementRule{0, VL::kPlaceToControl, u"split", 1, 0, false}, test::SelfSize(120), 0},
  };
  // The follower's name alternates between two names from one row to the next.
  int made = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    LeftAndBar(0);  // no maximum: only the follower limits the far side
    RCPtr<TestControl> follower = AddPlain(made++ % 2 ? u"follower1" : u"follower2");
    follower->SetAxisLayout(1, test::ClientPlacement(0), test::SelfSize(50));
    follower->SetAxisLayout(0, row.placement, row.size);
    follower->SetAxisLimits(0, LLayoutLimit{false, {}, 0, 20}, LLayoutLimit{});
    const double width = follower->GetFrame().width;
    Press(0, 10);
    // A one-pixel move starts the drag, and the limits are read after it.
    MoveTo(199, 10);
    const double expectedMinimum = row.side < 0 ? std::max(50.0, 200 - (width - 20)) : 50;
    const double expectedMaximum = row.side > 0 ? 200 + (width - 20) : kNoMaximum;
    EXPECT_EQ(split->GetDragMinimum(), expectedMinimum) << "width " << width;
    EXPECT_EQ(split->GetDragMaximum(), expectedMaximum) << "width " << width;
    ReleaseAt(199, 10);
    // All three controls are closed, so the next row's LeftAndBar starts under root with only its
    // own controls.
    follower->Close();
    left->Close();
    split->Close();
  }
}

// The horizontal bar works on Y. "top" is 100 tall with a 30 minimum and no maximum, so moving to
// y 120 makes it 120 tall, and the pointer's X is ignored.
TEST_F(SplitterTest, AHorizontalBarLimitsAndResizesOnY) {
  RCPtr<TestControl> top = AddPlain(u"top");
  test::Place(top, 0, 0, 300, 100);
  top->SetAxisLimits(1, LLayoutLimit{false, {}, 0, 30}, LLayoutLimit{});
  split = AddSplitter(u"bar", u"Framework.SplitterH");
  ASSERT_TRUE(split);
  split->SetAxisLayout(1, LLayoutPlacementRule{0, VL::kPlaceToControl, u"top", 1, 0, false}, test::SelfSize(4));
  split->SetAxisLayout(0, test::ClientPlacement(0), test::SelfSize(300));
  EXPECT_EQ(app->CursorName(split->GetCursor()), u"UI_CURSOR_SIZE_NS");
  ASSERT_EQ(split->GetFrame().y, 100);
  Press(50, 0);
  MoveTo(80, 120);  // along X nothing moves
  EXPECT_EQ(split->GetDragMinimum(), 30);
  EXPECT_EQ(split->GetDragMaximum(), kNoMaximum);
  EXPECT_EQ(SizeRule(*top, 1).absolute, 120);
  EXPECT_EQ(split->GetFrame().x, 0);
  ReleaseAt(80, 120);
  EXPECT_EQ(split->GetFrame().y, 120);
}

// The placement names a control that doesn't exist. The bar moves by the 30-pixel drag itself, and
// "left" keeps its 200 width.
TEST_F(SplitterTest, ABarThatNamesNoControlMovesItselfAndResizesNothing) {
  left = AddPlain(u"left");
  test::Place(left, 0, 0, 200, 100);
  split = AddSplitter(u"split", u"Framework.SplitterV");
  ASSERT_TRUE(split);
  split->SetAxisLayout(0, LLayoutPlacementRule{0, VL::kPlaceToControl, u"missing", 1, 0, false}, test::SelfSize(4));
  split->SetAxisLayout(1, test::ClientPlacement(0), test::SelfSize(100));
  // The starting x comes from how the missing reference is placed, so it is read rather than
  // assumed.
  const double start = split->GetFrame().x;
  Press(0, 10);
  MoveTo(start + 30, 10);
  EXPECT_FALSE(split->GetReferenceControl());
  EXPECT_EQ(split->GetFrame().x, start + 30);
  ReleaseAt(start + 30, 10);
  EXPECT_EQ(SizeRule(*left, 0).absolute, 200);
}

}  // namespace
