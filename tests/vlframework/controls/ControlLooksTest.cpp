// A control's looks (adding, weights with their refusals and the invalidation they cause, the fall-back
// rules, client rectangles, paint regions) and invalidation travelling up the tree to the root window,
// rounded and shifted by each parent's client origin and scroll offset.
#include <gtest/gtest.h>

#include "ControlFixture.h"
#include "Utilities/Graphics/Bitmap.h"

namespace {

using test::Child;
using test::ControlTest;
using test::Create;
using test::Describe;
using test::FlatLook;
using test::Place;
using test::TestControl;
using VL::RCPtr;

// A top-level control of three looks in a window, 30 x 20, its repaint requests counted by the window.
class LooksTest : public ControlTest {
 protected:
  void SetUp() override {
    // The looks are added in order 0, 1, 2, and the checks below find look 0 weighted 1 after
    // creation.
    control = Create(Describe(u"looks", {FlatLook(0xFF000001), FlatLook(0xFF000002), FlatLook(0xFF000003)}));
    window->SetRootControl(control);
    Place(control, 0, 0, 30, 20);
    // Repaints caused by attaching and placing are dropped so that each test counts only its own.
    os.repaints.clear();
  }
  void TearDown() override {
    // The control is detached from the window before the pointer to it is released.
    window->SetRootControl(nullptr);
    control = nullptr;
    ControlTest::TearDown();
  }
  std::vector<float> Weights() const {
    return {control->GetLookWeight(0), control->GetLookWeight(1), control->GetLookWeight(2)};
  }

  // os is declared before window, so it exists when window's initializer takes its address, and
  // C++ destroys window first.
  test::TestWindowServices os;
  RCPtr<VL::LRootWindow> window = VL::LRootWindow::Create(&os);
  RCPtr<TestControl> control;
};

TEST_F(ControlTest, AFirstLookStartsUnweightedYetServesAsTheFallBack) {
  RCPtr<TestControl> control = TestControl::Make(nullptr, u"c");
  RCPtr<VL::LLook> look = VL::LLook::Create(FlatLook(0xFF000001), 0);
  // The first look goes in with weight 0, so no look is active (index -1).
  EXPECT_EQ(control->AddLook(look), 0);
  EXPECT_EQ(control->GetLookWeight(0), 0.0f);
  EXPECT_EQ(control->GetActiveLookIndex(), -1);
  // With no look weighted, both -1 and the out-of-range index 5 fall back to the first look.
  EXPECT_EQ(control->GetLook(-1).Get(), look.Get());
  EXPECT_EQ(control->GetLook(5).Get(), look.Get());

  RCPtr<TestControl> bare = TestControl::Make(nullptr, u"bare");
  Place(bare, 3, 4, 30, 20);
  // With no looks, the client rectangle is the control's whole size in its own coordinates, so x
  // is 0, not 3.
  VL::RectT<double> client = bare->GetLookClientRect(-1);
  EXPECT_EQ(client.x, 0);
  EXPECT_EQ(client.width, 30);
  EXPECT_EQ(client.height, 20);
  EXPECT_FALSE(bare->GetLook(0));
}

TEST_F(LooksTest, SelectingALookWeighsItAloneAndInvalidatesOnlyOnAChange) {
  // The non-exclusive weight on look 2 leaves look 0 at 1.
  EXPECT_EQ(control->SetLookWeight(2, 0.5f, false), 0);
  EXPECT_EQ(Weights(), (std::vector<float>{1, 0, 0.5f}));
  os.repaints.clear();
  EXPECT_EQ(control->SelectLook(1, false), 0);  // exclusive whatever the caller says
  EXPECT_EQ(Weights(), (std::vector<float>{0, 1, 0}));
  // The one weight change by selection caused exactly one repaint.
  EXPECT_EQ(os.repaints.size(), 1u);
  EXPECT_EQ(control->GetActiveLookIndex(), 1);
  // Selecting the look that is already sole-active repaints nothing.
  EXPECT_EQ(control->SelectLook(1, true), 0);
  EXPECT_EQ(os.repaints.size(), 1u);
}

TEST_F(LooksTest, AWeightOutsideZeroToOneIsIgnoredButExclusiveStillClearsTheOthers) {
  ASSERT_EQ(control->SetLookWeight(1, 0.5f, false), 0);
  os.repaints.clear();
  // The weight 1.5 is dropped without an error and without a repaint.
  EXPECT_EQ(control->SetLookWeight(0, 1.5f, false), 0);
  EXPECT_EQ(Weights(), (std::vector<float>{1, 0.5f, 0}));
  EXPECT_TRUE(os.repaints.empty());
  // The weight is still ignored, but exclusive zeroes look 1, and that change repaints once.
  EXPECT_EQ(control->SetLookWeight(0, 1.5f, true), 0);
  EXPECT_EQ(Weights(), (std::vector<float>{1, 0, 0}));
  EXPECT_EQ(os.repaints.size(), 1u);
  // Index 3 is past the three looks; -1 cast to uint32_t is likewise out of range.
  EXPECT_EQ(control->SetLookWeight(3, 1.0f, true), E_INVALIDARG);
  EXPECT_EQ(control->SetLookWeight(static_cast<uint32_t>(-1), 1.0f, true), E_INVALIDARG);
}

TEST_F(LooksTest, ALookCanBeGivenThePaintRegionWhereAnotherDoesNotPaint) {
  VL::RectList square;
  square.AddRect({0, 0, 10, 10});
  EXPECT_EQ(control->SetLookRegion(1, square), 0);
  // Look 0 takes the complement of look 1's square within the control's 30 x 20 bounds.
  EXPECT_EQ(control->SetLookRegionFromLook(0, 1), 0);
  const VL::RectList& region = control->GetLook(0)->GetPaintRegion();
  VL::RectList::Rect bounds;
  ASSERT_TRUE(region.GetBounds(bounds));
  EXPECT_EQ(bounds, (VL::RectList::Rect{0, 0, 30, 20}));
  EXPECT_FALSE(region.Intersects({0, 0, 10, 10}));
  // The pixels just right of and just below the square are painted by look 0.
  EXPECT_TRUE(region.Intersects({10, 0, 11, 1}));
  EXPECT_TRUE(region.Intersects({0, 10, 1, 11}));
  control->ClearLookRegions();
  // Clearing empties the region of every look.
  EXPECT_EQ(control->GetLook(1)->GetPaintRegion().Count(), 0);
}

TEST_F(LooksTest, OverlayAndTextPartChangesAnswerByWhatTheyChanged) {
  EXPECT_EQ(control->SetLookOverlayImage(nullptr, 0, 0, false), 1);  // no overlay to clear
  EXPECT_TRUE(os.repaints.empty());
  VL::ConstRCPtr<VL::LBitmap> image = VL::LBitmap::CreateFilledBitmap({2, 2}, {1, 0, 0, 1});
  EXPECT_EQ(control->SetLookOverlayImage(image, 0, 1, true), 0);  // look 1 is not the active one
  EXPECT_TRUE(control->GetLook(1)->GetOverlayPart());
  EXPECT_TRUE(os.repaints.empty());
  // Look 0 is the active one, so its overlay change repaints once.
  EXPECT_EQ(control->SetLookOverlayImage(image, 0, 0, false), 0);
  EXPECT_EQ(os.repaints.size(), 1u);
  EXPECT_EQ(control->SetLookOverlayImage(nullptr, 0, 0, false), 0);  // cleared
  EXPECT_FALSE(control->GetLook(0)->GetOverlayPart());
  EXPECT_EQ(control->SetLookTextPart(nullptr, 0), E_INVALIDARG);
  RCPtr<TestControl> bare = TestControl::Make(nullptr, u"bare");
  // A control with no looks answers E_FAIL for an overlay and E_INVALIDARG for a region on a look
  // it lacks.
  EXPECT_EQ(bare->SetLookOverlayImage(nullptr, 0, 0, false), E_FAIL);
  EXPECT_EQ(bare->SetLookRegion(0, VL::RectList()), E_INVALIDARG);
  EXPECT_FALSE(bare->IsTextTruncated());
}

// ---- invalidation ----

TEST_F(ControlTest, ADeepChildsDirtyRectangleArrivesRoundedAndShiftedByEveryClientOriginAndScroll) {
  test::TestWindowServices os;
  RCPtr<VL::LRootWindow> window = VL::LRootWindow::Create(&os);
  RCPtr<VL::LControlDescriptor> descriptor = Describe(u"root", {FlatLook(0xFF000000, 10)});
  test::AddChild(test::AddChild(descriptor, u"child", {FlatLook(0xFF000000, 3)}), u"deep", {FlatLook(0xFF000000)});
  RCPtr<TestControl> root = Create(descriptor);
  window->SetRootControl(root);
  Place(root, 0, 0, 200, 200);
  RCPtr<TestControl> child = Child(root, u"child");
  RCPtr<TestControl> deep = Child(child, u"deep");
  Place(child, 5, 6, 100, 100);
  Place(deep, 7, 8, 50, 50);
  child->SetScrollOffset({0, 1.6});  // rounds to 2
  os.repaints.clear();
  window->GetDirtyRegion().FreeAll();

  EXPECT_EQ(deep->Invalidate({2.4, 3.5, 10.5, 4.4}, true), 0);
  // (2, 4, 11, 4) + deep's origin in child (7 + 3, 8 - 2 + 3) + child's origin in root (5 + 10, 6 + 10)
  ASSERT_EQ(os.repaints.size(), 1u);
  // The result is x = 2 + 10 + 15 = 27 and y = 4 + 9 + 16 = 29, while the size of 11 x 4 passes up
  // unchanged.
  EXPECT_EQ(os.repaints[0].x, 27);
  EXPECT_EQ(os.repaints[0].y, 29);
  EXPECT_EQ(os.repaints[0].width, 11);
  EXPECT_EQ(os.repaints[0].height, 4);
  // The window's dirty region holds the same rectangle that was sent for repaint.
  EXPECT_TRUE(window->GetDirtyRegion().EqualsRect(27, 29, 11, 4));

  Place(deep, 500, 500, 10, 10);  // wholly outside its parent
  os.repaints.clear();
  // The clipped request lies wholly outside the parent, so nothing is passed on and the answer is
  // 1.
  EXPECT_EQ(deep->Invalidate({0, 0, 10, 10}, true), 1);
  EXPECT_EQ(deep->Invalidate({0, 0, 10, 10}, false), 0);  // unclipped requests are passed on whole
  deep->SetVisible(false);
  // A hidden control passes nothing on, even unclipped, and answers 1.
  EXPECT_EQ(deep->Invalidate({0, 0, 10, 10}, false), 1);
  window->SetRootControl(nullptr);
}

TEST_F(ControlTest, ShowingAControlInvalidatesItsOverlaysThatLieOutsideItsClippedAncestors) {
  test::TestWindowServices os;
  RCPtr<VL::LRootWindow> window = VL::LRootWindow::Create(&os);
  RCPtr<VL::LControlDescriptor> descriptor = Describe(u"root", {FlatLook(0xFF000000)});
  test::AddChild(test::AddChild(descriptor, u"box", {FlatLook(0xFF000000)}), u"popup", {FlatLook(0xFF000000)})
      ->layout->clipToParent = false;
  RCPtr<TestControl> root = Create(descriptor);
  window->SetRootControl(root);
  Place(root, 0, 0, 300, 300);
  RCPtr<TestControl> box = Child(root, u"box");
  Place(box, 10, 10, 20, 20);
  // popup is unclipped, so at 100, 100 inside a box placed at 10, 10 it covers 110, 110 in the
  // window.
  Place(Child(box, u"popup"), 100, 100, 50, 50);  // far outside the box
  box->SetVisible(false);
  os.repaints.clear();
  box->SetVisible(true);
  bool popupRepainted = false;
  // Showing box must repaint popup's own rectangle, which lies outside box's bounds.
  for (const auto& r : os.repaints) popupRepainted |= r.x == 110 && r.y == 110 && r.width == 50 && r.height == 50;
  EXPECT_TRUE(popupRepainted);
  window->SetRootControl(nullptr);
}

}  // namespace
