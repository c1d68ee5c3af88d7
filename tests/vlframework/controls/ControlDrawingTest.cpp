// Drawing a control tree through a recording renderer: client parts of every weighted look before any
// non-client part, children once per weighted look at that look's opacity, docked children outside the
// client clip, unclipped controls handed to the deferred pass and drawn there by z order, and a renderer
// whose state stack comes back balanced even when drawing throws.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ControlFixture.h"
#include "RecordingRenderer.h"

namespace {

using test::AddChild;
using test::Child;
using test::ControlTest;
using test::Create;
using test::Describe;
using test::FlatLook;
using test::Place;
using test::TestControl;
using VL::RCPtr;

// Every TestControl appends "content <name> <weight>" and "overlay <name> <weight>" to log. The
// region covers 1000 x 1000, so each Paint reaches every control of the 100 x 100 root.
class DrawingTest : public ControlTest {
 protected:
  DrawingTest() {
    TestControl::log = &log;
    region.AddRect({0, 0, 1000, 1000});
  }
  // The root is detached from the window before the base teardown, so the window no longer holds
  // the tree.
  void TearDown() override {
    window->SetRootControl(nullptr);
    ControlTest::TearDown();
  }

  // The root of a descriptor tree in the window, 100 x 100, its look's client area inset by `inset`.
  RCPtr<TestControl> Show(const RCPtr<VL::LControlDescriptor>& descriptor) {
    RCPtr<TestControl> root = Create(descriptor);
    window->SetRootControl(root);
    Place(root, 0, 0, 100, 100);
    return root;
  }
  void Paint() { window->Paint(region); }
  // The colours appear in the order the renderer received the fills, which is the drawing order
  // the tests compare.
  std::vector<uint32_t> FillColors() const {
    std::vector<uint32_t> colors;
    for (const auto& fill : renderer->fills) colors.push_back(fill.argb);
    return colors;
  }
  // The origin of the first fill of a colour.
  VL::PointT<double> OriginOf(uint32_t argb) const {
    for (const auto& fill : renderer->fills) {
      if (fill.argb == argb) return fill.origin;
    }
    // ADD_FAILURE records the miss without stopping the test. The returned (-1, -1) then fails
    // whichever comparison used it.
    ADD_FAILURE() << "no fill of " << std::hex << argb;
    return {-1, -1};
  }

  std::vector<std::string> log;
  VL::RectList region;
  RCPtr<test::RecordingRenderer> renderer = test::RecordingRenderer::Create();
  test::TestWindowServices os;
  // The window draws through the recording renderer, so every Paint adds to renderer->fills and
  // moves its state stack.
  RCPtr<VL::LRootWindow> window = VL::LRootWindow::Create(&os, renderer);
};

TEST_F(DrawingTest, TwoWeightedLooksDrawBothClientPartsFirstAndTheChildrenOncePerLookAtItsWeight) {
  RCPtr<VL::LControlDescriptor> descriptor = Describe(u"root", {FlatLook(0xFF0000F0)});
  // FlatLook takes a client colour, an inset and a second colour. Here 01/02 are the client parts
  // and 03/04 are the parts outside the client area.
  RCPtr<VL::LControlDescriptor> weighted =
      AddChild(descriptor, u"weighted", {FlatLook(0xFF000001, 0, 0xFF000003), FlatLook(0xFF000002, 0, 0xFF000004)});
  AddChild(weighted, u"kid", {FlatLook(0xFF0000AA)});
  RCPtr<TestControl> root = Show(descriptor);
  RCPtr<TestControl> control = Child(root, u"weighted");
  Place(control, 10, 10, 50, 50);
  Place(Child(control, u"kid"), 5, 5, 10, 10);
  // With weights 0.25 and 0.75, the kid is drawn once for each look at that weight. The weighted
  // control itself is still logged at 1.
  ASSERT_EQ(control->SetLookWeight(0, 0.25f, false), 0);
  ASSERT_EQ(control->SetLookWeight(1, 0.75f, false), 0);
  Paint();
  EXPECT_EQ(FillColors(),
            (std::vector<uint32_t>{0xFF0000F0, 0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004, 0xFF0000AA, 0xFF0000AA}));
  EXPECT_EQ(log, (std::vector<std::string>{"content root 1", "content weighted 1", "content kid 0.25",
                                           "overlay kid 0.25", "content kid 0.75", "overlay kid 0.75",
                                           "overlay weighted 1", "overlay root 1"}));
  // The kid's fill is at 15, which is the control's 10 plus the kid's 5.
  EXPECT_EQ(OriginOf(0xFF0000AA).x, 15);
  // A count of 0 means every state pushed during the paint was popped again.
  EXPECT_EQ(renderer->GetStateCount(), 0u);
}

TEST_F(DrawingTest, ADockedChildIsDrawnAfterTheOthersOutsideTheClientClipShiftedByClientOriginLessScroll) {
  RCPtr<VL::LControlDescriptor> descriptor = Describe(u"root", {FlatLook(0xFF0000F0, 10)});
  RCPtr<VL::LControlDescriptor> docked = AddChild(descriptor, u"docked", {FlatLook(0xFF0000D0)});
  // The child is docked on both axes, so it is drawn outside the client clip after its siblings.
  docked->layout->xPlacement.docked = true;
  docked->layout->yPlacement.docked = true;
  AddChild(descriptor, u"plain", {FlatLook(0xFF0000E0)});
  RCPtr<TestControl> root = Show(descriptor);
  Place(Child(root, u"docked"), -10, 0, 10, 80);  // over the left border
  Place(Child(root, u"plain"), 0, 0, 20, 20);
  // The root's content is scrolled by 5 on Y only.
  root->SetScrollOffset({0, 5});
  Paint();
  // The docked child comes after the plain one but before the root's own overlay.
  EXPECT_EQ(log, (std::vector<std::string>{"content root 1", "content plain 1", "overlay plain 1", "content docked 1",
                                           "overlay docked 1", "overlay root 1"}));
  EXPECT_EQ(OriginOf(0xFF0000D0).x, 0);  // 10 (client) - 0 (scroll) - 10 (frame)
  EXPECT_EQ(OriginOf(0xFF0000D0).y, 10);  // 10 (client) - 5 (scroll) + 5 (frame: docked, it follows the scroll)
  // 0 (place) + 10 (client inset) - 5 (scroll) = 5.
  EXPECT_EQ(OriginOf(0xFF0000E0).y, 5);
}

TEST_F(DrawingTest, UnclippedControlsAreDrawnAfterTheWholeTreeOrderedByTheirZOrderValues) {
  RCPtr<VL::LControlDescriptor> descriptor = Describe(u"root", {FlatLook(0xFF0000F0)});
  RCPtr<VL::LControlDescriptor> box = AddChild(descriptor, u"box", {FlatLook(0xFF0000B0)});
  RCPtr<VL::LControlDescriptor> three = AddChild(box, u"three", {FlatLook(0xFF000030)});
  // three is nested in box and one is the root's child. Both are unclipped, with z orders 3 and 1.
  three->layout->clipToParent = false;
  three->layout->zOrder = 3;
  RCPtr<VL::LControlDescriptor> one = AddChild(descriptor, u"one", {FlatLook(0xFF000010)});
  one->layout->clipToParent = false;
  one->layout->zOrder = 1;
  AddChild(descriptor, u"last", {FlatLook(0xFF0000C0)});
  RCPtr<TestControl> root = Show(descriptor);
  Place(Child(root, u"box"), 10, 10, 20, 20);
  Place(Child(Child(root, u"box"), u"three"), 40, 40, 10, 10);  // beyond the box's edges
  Place(Child(root, u"one"), 60, 60, 10, 10);
  Place(Child(root, u"last"), 0, 80, 10, 10);
  Paint();
  // The clipped pass ends with the root's overlay. The deferred pass then draws one (z 1) before
  // three (z 3), whatever their depth in the tree.
  EXPECT_EQ(log, (std::vector<std::string>{"content root 1", "content box 1", "overlay box 1", "content last 1",
                                           "overlay last 1", "overlay root 1", "content one 1", "overlay one 1",
                                           "content three 1", "overlay three 1"}));
  EXPECT_EQ(OriginOf(0xFF000030).x, 50);  // drawn at its place in the root, not clipped by the box
  EXPECT_EQ(renderer->GetStateCount(), 0u);

  // Each pass refuses the controls of the other.
  RCPtr<VL::LControl> overlay = Child(root, u"one");
  RCPtr<VL::LControl> clipped = Child(root, u"last");
  VL::RCPtrArray<VL::LControl> deferred;
  // Draw's last argument says which pass is running. An unclipped control in the clipped pass, or
  // a clipped one in the deferred pass, returns E_INVALIDARG.
  EXPECT_EQ(overlay->Draw(renderer, region, deferred, false), E_INVALIDARG);
  EXPECT_EQ(clipped->Draw(renderer, region, deferred, true), E_INVALIDARG);
}

TEST_F(DrawingTest, OverlaysOfALowerZOrderComeFirstAndEqualOnesKeepTheirOrder) {
  RCPtr<VL::LControlDescriptor> descriptor = Describe(u"root", {FlatLook(0xFF0000F0)});
  // They are added in the order 5, 2, 2, so a sort by z order alone must move five last and keep
  // twoA ahead of twoB.
  for (auto [name, z] : {std::pair{u"five", 5}, std::pair{u"twoA", 2}, std::pair{u"twoB", 2}}) {
    RCPtr<VL::LControlDescriptor> overlay = AddChild(descriptor, name, {FlatLook(0xFF000010)});
    overlay->layout->clipToParent = false;
    overlay->layout->zOrder = z;
  }
  RCPtr<TestControl> root = Show(descriptor);
  for (const char16_t* name : {u"five", u"twoA", u"twoB"}) Place(Child(root, name), 10, 10, 10, 10);
  Paint();
  EXPECT_EQ(log, (std::vector<std::string>{"content root 1", "overlay root 1", "content twoA 1", "overlay twoA 1",
                                           "content twoB 1", "overlay twoB 1", "content five 1", "overlay five 1"}));
}

TEST_F(DrawingTest, AControlOutsideTheClipOrTheRegionDrawsNothingButHandsOnItsOverlays) {
  RCPtr<VL::LControlDescriptor> descriptor = Describe(u"root", {FlatLook(0xFF0000F0)});
  RCPtr<VL::LControlDescriptor> box = AddChild(descriptor, u"away", {FlatLook(0xFF0000B0)});
  AddChild(box, u"popup", {FlatLook(0xFF000030)})->layout->clipToParent = false;
  RCPtr<TestControl> root = Show(descriptor);
  RCPtr<TestControl> away = Child(root, u"away");
  Place(away, 500, 500, 20, 20);  // outside the root: the clip leaves nothing of it
  Place(Child(away, u"popup"), -480, -480, 10, 10);  // back inside the window
  Paint();
  // away logs nothing because the clip leaves none of it. Its popup is still collected and drawn
  // in the deferred pass, at 500 - 480 = 20.
  EXPECT_EQ(log, (std::vector<std::string>{"content root 1", "overlay root 1", "content popup 1", "overlay popup 1"}));

  // A region that misses a control draws none of it, and still collects its overlays.
  Place(away, 50, 50, 20, 20);
  VL::RectList corner;
  corner.AddRect({0, 0, 5, 5});
  VL::RCPtrArray<VL::LControl> deferred;
  log.clear();
  renderer->fills.clear();
  // Drawing the root directly with a 5 x 5 corner region misses away at 50. Only the root's own
  // fill happens, and the popup is placed in deferred instead of being drawn.
  EXPECT_EQ(root->Draw(renderer, corner, deferred, false), 0);
  EXPECT_EQ(FillColors(), (std::vector<uint32_t>{0xFF0000F0}));
  ASSERT_EQ(deferred.GetCount(), 1);
  EXPECT_TRUE(deferred[0]->GetName() == u"popup");
}

TEST_F(DrawingTest, AControlWithoutLooksDrawsNoneOfItsChildren) {
  RCPtr<VL::LControlDescriptor> descriptor = Describe(u"root", {FlatLook(0xFF0000F0)});
  // bare has no looks. It is still logged itself, but its kid is never drawn.
  AddChild(AddChild(descriptor, u"bare"), u"kid", {FlatLook(0xFF0000AA)});
  RCPtr<TestControl> root = Show(descriptor);
  Place(Child(root, u"bare"), 0, 0, 50, 50);
  Place(Child(Child(root, u"bare"), u"kid"), 0, 0, 10, 10);
  Paint();
  EXPECT_EQ(log, (std::vector<std::string>{"content root 1", "content bare 1", "overlay bare 1", "overlay root 1"}));
}

TEST_F(DrawingTest, TheStateStackComesBackBalancedWhenDrawingThrows) {
  RCPtr<VL::LControlDescriptor> descriptor = Describe(u"root", {FlatLook(0xFF0000F0)});
  AddChild(AddChild(descriptor, u"box", {FlatLook(0xFF0000B0)}), u"bad", {FlatLook(0xFF0000AA)});
  RCPtr<TestControl> root = Show(descriptor);
  Place(Child(root, u"box"), 10, 10, 50, 50);
  RCPtr<TestControl> bad = Child(Child(root, u"box"), u"bad");
  Place(bad, 5, 5, 10, 10);
  // The exception thrown in the kid's content passes out of Paint. Every renderer state and the
  // origin must still be restored on the way out.
  bad->onContent = [] { throw std::runtime_error("broken"); };
  EXPECT_THROW(Paint(), std::runtime_error);
  EXPECT_EQ(renderer->GetStateCount(), 0u);
  EXPECT_EQ(renderer->GetOrigin().x, 0);
  // The throwing hook is removed again so later paints of this tree can run.
  bad->onContent = nullptr;
}

}  // namespace
