// Frames from rules: the reference areas and anchors of ComputeLayoutFrame, the pixel snap, the size-change
// threshold, later siblings that follow a moved one, the top-level layout against the work area, the window
// and the cursor; and the limits: text that widens or heightens a label, the box of the children with the
// look's margin (once per axis), control-relative limits and their anchors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ControlFixture.h"

namespace {

using test::Child;
using test::ClientPlacement;
using test::ControlTest;
using test::Create;
using test::Describe;
using test::Place;
using test::SelfSize;
using test::TestControl;
using VL::ConstRCPtr;
using VL::LControl;
using VL::LLayoutDescriptor;
using VL::LLayoutLimit;
using VL::LLayoutPlacementRule;
using VL::LLayoutRule;
using VL::RCPtr;
using VL::RectT;

std::string Show(const RectT<double>& r) {
  return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) + ", " +
         std::to_string(r.height) + ")";
}

LLayoutPlacementRule PlaceRule(int reference, float anchor, float relative, double absolute,
                               const char16_t* name = u"", bool docked = false) {
  LLayoutPlacementRule rule;
  rule.anchor = anchor;
  rule.reference = reference;
  rule.referenceName = name;
  rule.relative = relative;
  rule.absolute = absolute;
  rule.docked = docked;
  return rule;
}

LLayoutRule SizeRule(int reference, float relative, double absolute, const char16_t* name = u"") {
  return LLayoutRule{reference, name, relative, absolute};
}

LLayoutLimit Limit(double absolute) { return LLayoutLimit{false, {}, 0, absolute}; }
LLayoutLimit LimitTo(const char16_t* name, float relative, double absolute) {
  return LLayoutLimit{true, name, relative, absolute};
}

// A top-level parent of that size with one plain child "c".
RCPtr<TestControl> ParentOfC(double width, double height) {
  RCPtr<VL::LControlDescriptor> descriptor = Describe(u"parent");
  test::AddChild(descriptor, u"c");
  RCPtr<TestControl> parent = Create(descriptor);
  Place(parent, 0, 0, width, height);
  return parent;
}

// A 320 x 220 top-level parent whose look's client part is inset by 10 (300 x 200 at (10, 10)), scrolled by
// (0, 7), with a child "a" at (30, 40, 20, 10) in its client area.
class ComputeLayoutFrameTest : public ControlTest {
 protected:
  void SetUp() override {
    RCPtr<VL::LControlDescriptor> descriptor = Describe(u"parent", {test::FlatLook(0xFF000000, 10)});
    test::AddChild(descriptor, u"a");
    parent = Create(descriptor);
    Place(parent, 0, 0, 320, 220);
    Place(Child(parent, u"a"), 30, 40, 20, 10);
    parent->SetScrollOffset({0, 7});
  }
  void TearDown() override {
    parent = nullptr;
    ControlTest::TearDown();
  }

  RCPtr<TestControl> parent;
};

TEST_F(ComputeLayoutFrameTest, ThePlacementAndSizeRulesMeasureAgainstTheParentClientAndNamedSibling) {
  struct Row {
    const char* what;
    LLayoutPlacementRule placement;
    LLayoutRule size;
    double x, width;
  } rows[] = {
      // round(0.5 * 300) - 0.5 * 100
      {"centred in the client", PlaceRule(VL::kPlaceToClient, 0.5f, 0.5f, 0), SizeRule(VL::kSizeToSelf, 0, 100), 100, 100},
      // the size's end is the position itself: d = 0
      {"anchor 1 at the client's end", PlaceRule(VL::kPlaceToClient, 1, 1, 0), SizeRule(VL::kSizeToClient, 1, 0), 300, 0},
      // 300 - 10 - 5
      {"to the client's end less 10", PlaceRule(VL::kPlaceToClient, 0, 0, 5), SizeRule(VL::kSizeToClient, 1, -10), 5, 285},
      {"a negative own size", PlaceRule(VL::kPlaceToClient, 0, 0, 5), SizeRule(VL::kSizeToSelf, 0, -3), 5, 0},
      // edges 10.4 and 30.6 round to 10 and 31 before the width is taken
      {"edges rounded", PlaceRule(VL::kPlaceToClient, 0, 0, 10.4), SizeRule(VL::kSizeToSelf, 0, 20.2), 10, 21},
      // the parent area starts at the frame's edge: -10 in client coordinates, 320 wide
      {"the parent's frame", PlaceRule(VL::kPlaceToParent, 0, 0, 0), SizeRule(VL::kSizeToParent, 1, 0), -10, 320},
      // 30 + round(1 * 20) + 5
      {"after the named sibling", PlaceRule(VL::kPlaceToControl, 0, 1, 5, u"a"), SizeRule(VL::kSizeToSelf, 0, 8), 55, 8},
      // from a's right edge (50) to its left edge (30) with anchor 1: the control spans 30 .. 50
      {"back to the sibling's origin", PlaceRule(VL::kPlaceToControl, 1, 1, 0, u"a"),
       SizeRule(VL::kSizeToControl, 0, 0, u"a"), 30, 20},
      {"a sibling that is not there", PlaceRule(VL::kPlaceToControl, 0, 1, 5, u"zz"), SizeRule(VL::kSizeToSelf, 0, 8), 5, 8},
      // anchor 0.25 from 40 to the client's end 300: d = 260, z = 260 / 0.75, p = 40 - z / 4
      {"a quarter anchor", PlaceRule(VL::kPlaceToClient, 0.25f, 0, 40), SizeRule(VL::kSizeToClient, 1, 0),
       std::round(40 - 260.0 / 3), std::round(40 - 260.0 / 3 + 260.0 / 0.75) - std::round(40 - 260.0 / 3)},
  };
  for (const Row& row : rows) {
    RCPtr<LLayoutDescriptor> rules = LLayoutDescriptor::Create();
    rules->xPlacement = row.placement;
    rules->xSize = row.size;
    RectT<double> frame;
    ASSERT_EQ(LControl::ComputeLayoutFrame(rules, parent, {}, {}, {}, frame), 0) << row.what;
    EXPECT_EQ(frame.x, row.x) << row.what << " " << Show(frame);
    EXPECT_EQ(frame.width, row.width) << row.what << " " << Show(frame);
  }
}

TEST_F(ComputeLayoutFrameTest, ADockedAxisAddsTheParentsScrollSoTheControlStaysPut) {
  RCPtr<LLayoutDescriptor> rules = LLayoutDescriptor::Create();
  rules->yPlacement = PlaceRule(VL::kPlaceToClient, 0, 0, 3, u"", true);
  RectT<double> frame;
  LControl::ComputeLayoutFrame(rules, parent, {}, {}, {}, frame);
  EXPECT_EQ(frame.y, 10);  // 3 + scroll 7
  rules->yPlacement.docked = false;
  LControl::ComputeLayoutFrame(rules, parent, {}, {}, {}, frame);
  EXPECT_EQ(frame.y, 3);
}

TEST_F(ComputeLayoutFrameTest, WithoutRulesNothingIsComputed) {
  RectT<double> frame{1, 2, 3, 4};
  EXPECT_EQ(LControl::ComputeLayoutFrame(nullptr, parent, {}, {}, {}, frame), E_INVALIDARG);
  EXPECT_EQ(LControl::ComputeLayoutFrame(nullptr, nullptr, {0, 0, 5, 5}, {}, {}, frame), E_INVALIDARG);
  EXPECT_EQ(frame, (RectT<double>{1, 2, 3, 4}));
}

TEST_F(ControlTest, ThePixelSnapFloorsEdgesButLandsANearlyWholeEdgeOnItsPixel) {
  RCPtr<TestControl> parent = ParentOfC(100, 100);
  RCPtr<TestControl> child = Child(parent, u"c");
  struct Row {
    double minimum;
    float anchor;
    double x, width;
  } rows[] = {
      {2.9999999999999996, 0, 0, 3},  // one bit below 3: snaps up
      {2.5, 0, 0, 2},                 // the right edge 2.5 floors to 2
      {2.5, 1, -3, 2},                // grown to the left by round(2.5) = 3: edges -3 and -0.5 floor to -3 and -1
  };
  for (const Row& row : rows) {
    LLayoutPlacementRule placement = ClientPlacement(0, false, row.anchor);
    child->SetAxisLayout(0, placement, SelfSize(0));
    child->SetAxisLimits(0, Limit(row.minimum), Limit(0));
    EXPECT_EQ(child->GetFrame().x, row.x) << row.minimum << " anchor " << row.anchor;
    EXPECT_EQ(child->GetFrame().width, row.width) << row.minimum << " anchor " << row.anchor;
  }
}

TEST_F(ControlTest, ASizeChangeBelowTheToleranceIsStoredButDoesNotLayTheChildrenOut) {
  RCPtr<TestControl> parent = ParentOfC(1, 100);
  int relayouts = 0;
  Child(parent, u"c")->onRelayout = [&] { ++relayouts; };
  EXPECT_EQ(parent->SetFrame({0, 0}, {1 + 1e-15, 100}), 0);
  EXPECT_EQ(parent->GetFrame().width, 1 + 1e-15);
  EXPECT_EQ(relayouts, 0);
  EXPECT_EQ(parent->SetFrame({0, 0}, {1 + 1e-14, 100}), 0);
  EXPECT_EQ(relayouts, 1);
  EXPECT_EQ(parent->SetFrame({0, 0}, {1 + 1e-14, 100}), 1);  // the same frame: nothing happens
}

TEST_F(ControlTest, LaterSiblingsFollowAMovedSiblingDownTheChain) {
  RCPtr<VL::LControlDescriptor> descriptor = Describe(u"parent");
  for (const char16_t* name : {u"a", u"fixed", u"b", u"c"}) test::AddChild(descriptor, name);
  RCPtr<TestControl> parent = Create(descriptor);
  Place(parent, 0, 0, 500, 100);
  Place(Child(parent, u"fixed"), 0, 50, 10, 10);
  // b after a, c after b: a move of a carries past the unchanged "fixed" to b, and b's move on to c.
  Child(parent, u"b")->SetAxisLayout(0, PlaceRule(VL::kPlaceToControl, 0, 1, 2, u"a"), SelfSize(20));
  Child(parent, u"c")->SetAxisLayout(0, PlaceRule(VL::kPlaceToControl, 0, 1, 3, u"b"), SelfSize(20));
  Place(Child(parent, u"a"), 40, 0, 10, 10);
  EXPECT_EQ(Child(parent, u"b")->GetFrame().x, 52);
  EXPECT_EQ(Child(parent, u"c")->GetFrame().x, 75);
  EXPECT_EQ(Child(parent, u"fixed")->GetFrame().x, 0);
}

TEST_F(ControlTest, ATopLevelControlIsLaidOutAgainstTheWorkAreaTheWindowAndTheCursor) {
  test::TestWindowServices services;  // the client area's origin on the screen is (100, 50)
  RCPtr<VL::LRootWindow> window = VL::LRootWindow::Create(&services);
  app->activeWindow = window;
  app->workArea = {0, 0, 1600, 900};
  app->cursor = {400, 300};
  RCPtr<VL::LControlDescriptor> descriptor = Describe(u"top");
  // x: centred on the screen; y: at the cursor; the size of the window's client area (1024 x 768).
  descriptor->layout->xPlacement = PlaceRule(VL::kPlaceToParent, 0.5f, 0.5f, 0);
  descriptor->layout->xSize = SizeRule(VL::kSizeToSelf, 0, 200);
  descriptor->layout->yPlacement = PlaceRule(VL::kPlaceToControl, 0, 0, 5, u"mouse");
  descriptor->layout->ySize = SizeRule(VL::kSizeToClient, 1, 0);
  RCPtr<TestControl> top = Create(descriptor);
  // round(0.5 * 1600) - 100 - 0.5 * 200 = 600; 300 - 50 + 5 = 255; down to the client's 768: 513
  EXPECT_EQ(top->GetFrame(), (RectT<double>{600, 255, 200, 513})) << Show(top->GetFrame());
  // The frame's origin does not move the window; only its size reaches the client area.
  EXPECT_TRUE(services.placements.empty());
  window->SetRootControl(top);
  top->SetLayoutRules(descriptor->layout->xPlacement, SelfSize(300), descriptor->layout->yPlacement, SelfSize(384));
  ASSERT_FALSE(services.placements.empty());
  EXPECT_EQ(services.placements.back(), (RectT<LONG>{100, 50, 300, 384}));
  window->SetRootControl(nullptr);
  app->activeWindow = nullptr;
}

TEST_F(ControlTest, AnInitializedTopLevelControlWithoutAWindowKeepsItsFrame) {
  RCPtr<TestControl> top = Create(Describe(u"top"));
  Place(top, 1, 2, 30, 40);
  EXPECT_EQ(top->RelayoutFromRules(), E_FAIL);
  EXPECT_EQ(top->GetFrame(), (RectT<double>{1, 2, 30, 40}));
}

TEST_F(ControlTest, RuleSettersReportWhetherTheRulesStuckAndRefuseAnUnknownAxis) {
  RCPtr<TestControl> parent = ParentOfC(100, 100);
  RCPtr<TestControl> child = Child(parent, u"c");
  EXPECT_EQ(child->SetAxisLayout(1, ClientPlacement(4), SelfSize(6)), 0);
  EXPECT_EQ(child->GetFrame().y, 4);
  EXPECT_EQ(child->GetFrame().height, 6);
  EXPECT_EQ(child->SetAxisLayout(2, ClientPlacement(9), SelfSize(9)), 1);
  EXPECT_EQ(child->SetAxisLimits(2, Limit(9), Limit(9)), 1);
  EXPECT_EQ(child->GetFrame().y, 4);
  EXPECT_EQ(child->SetAxisLimits(1, Limit(10), Limit(0)), 0);
  EXPECT_EQ(child->GetFrame().height, 10);
}

// ---- limits ----

TEST_F(ControlTest, AnAbsoluteMinimumGrowsAboutTheAnchorAndAZeroMaximumNeverLimits) {
  RCPtr<TestControl> parent = ParentOfC(400, 100);
  RCPtr<TestControl> child = Child(parent, u"c");
  struct Row {
    const char* what;
    float anchor;
    double width;
    LLayoutLimit minimum, maximum;
    double x, expectedWidth;
  } rows[] = {
      // anchor 0.5 at 105 puts the control at 100 .. 110; it grows by 10 on both sides
      {"minimum about the centre", 0.5f, 10, Limit(20), Limit(0), 95, 20},
      {"minimum to the left", 1, 10, Limit(20), Limit(0), 90, 20},
      {"maximum towards the anchor", 1, 60, Limit(0), Limit(40), 70, 40},
      {"a zero maximum", 0, 300, Limit(0), Limit(0), 105, 300},
  };
  for (const Row& row : rows) {
    child->SetAxisLimits(0, row.minimum, row.maximum);
    // The anchor point is at 105, or for anchor 1 the right edge at 110.
    child->SetAxisLayout(0, ClientPlacement(row.anchor == 1 ? 110 : 105, false, row.anchor), SelfSize(row.width));
    EXPECT_EQ(child->GetFrame().x, row.x) << row.what;
    EXPECT_EQ(child->GetFrame().width, row.expectedWidth) << row.what;
  }
}

// A 400 x 200 parent with one label that widens to its text; text measures 10 pixels a character.
class LabelTest : public ControlTest {
 protected:
  RCPtr<TestControl> MakeLabel(const RCPtr<VL::LLookDescriptor>& look, bool expandY) {
    RCPtr<VL::LControlDescriptor> descriptor = Describe(u"parent");
    test::AddChild(descriptor, u"label", {look});
    parent = Create(descriptor);
    Place(parent, 0, 0, 400, 200);
    RCPtr<TestControl> label = Child(parent, u"label");
    label->GetLayoutRules()->textOverflowX = VL::kOverflowExpand;
    if (expandY) label->GetLayoutRules()->textOverflowY = VL::kOverflowExpand;
    return label;
  }
  void TearDown() override {
    parent = nullptr;
    ControlTest::TearDown();
  }

  test::FixedTextMeasurer measurer;
  RCPtr<TestControl> parent;
};

TEST_F(LabelTest, ALabelThatExpandsGrowsToItsWidestLineAboutItsAnchor) {
  RCPtr<TestControl> label = MakeLabel(test::TextLook(0xFF00FF00), false);
  label->SetText(u"Hello");  // 50 pixels
  label->SetAxisLayout(0, ClientPlacement(100), SelfSize(10));
  EXPECT_EQ(label->GetFrame().x, 100);
  EXPECT_EQ(label->GetFrame().width, 50);
  // Anchor 1: the right edge stays at 100.
  label->SetAxisLayout(0, ClientPlacement(100, false, 1), SelfSize(10));
  EXPECT_EQ(label->GetFrame().x, 50);
  EXPECT_EQ(label->GetFrame().width, 50);
  EXPECT_FALSE(label->GetLook(-1)->GetLabel()->GetWrap());
}

TEST_F(LabelTest, ALabelCappedByItsMaximumWrapsAndGrowsInHeightToTheWrappedText) {
  RCPtr<TestControl> label = MakeLabel(test::TextLook(0xFF00FF00), true);
  label->SetAxisLimits(0, Limit(0), Limit(40));
  label->SetText(u"aaa bbb ccc");  // 110 wide; three words of 30 wrap to three lines of 12 at 40
  label->SetLayoutRules(ClientPlacement(0), SelfSize(10), ClientPlacement(0), SelfSize(5));
  EXPECT_EQ(label->GetFrame().width, 40);
  EXPECT_EQ(label->GetFrame().height, 36);
  EXPECT_TRUE(label->GetLook(-1)->GetLabel()->GetWrap());
}

TEST_F(LabelTest, AnInsetTextAreaGrowsTheLabelByTheRoomItLacksAndMeasuresWrapsAtItsOwnWidth) {
  RCPtr<VL::LLookDescriptor> look = test::TextLook(0xFF00FF00);
  look->textProperties.leftAbs = 5;  // the text area is the look less 5 on the left and 5 on the right
  look->textProperties.rightAbs = -5;
  RCPtr<TestControl> label = MakeLabel(look, true);
  label->SetAxisLimits(0, Limit(0), Limit(55));
  label->SetText(u"aa bb");  // 50 wide
  label->SetLayoutRules(ClientPlacement(0), SelfSize(10), ClientPlacement(0), SelfSize(5));
  // 50 + 10 of insets wants 60, capped to 55: the text area of 45 wraps "aa bb" to two lines, which the
  // look's whole 55 would have held on one.
  EXPECT_EQ(label->GetFrame().width, 55);
  EXPECT_EQ(label->GetFrame().height, 24);
}

TEST_F(ControlTest, AMinimumNamingTheChildrenFitsThemWithTheLooksMarginOncePerAxis) {
  RCPtr<VL::LControlDescriptor> descriptor = Describe(u"parent");
  test::AddChild(descriptor, u"box", {test::FlatLook(0xFF000000, 10)});
  RCPtr<TestControl> parent = Create(descriptor);
  Place(parent, 0, 0, 400, 400);
  RCPtr<TestControl> box = Child(parent, u"box");
  for (const char16_t* name : {u"one", u"two", u"overlay"}) {
    RCPtr<TestControl> child = TestControl::Make(box, name);
    EXPECT_EQ(child->CreateFromDescriptor(Describe(name)), 0);
  }
  Place(Child(box, u"one"), 0, 0, 50, 20);
  Place(Child(box, u"two"), 60, 10, 30, 30);
  Place(Child(box, u"overlay"), 0, 0, 300, 300);
  Child(box, u"overlay")->SetClipToBounds(false);  // drawn over everything: need not fit

  // X by the children, Y absolute: 90 + the 20 of the look's border.
  box->SetAxisLimits(1, Limit(15), Limit(0));
  box->SetAxisLimits(0, LimitTo(u"Children", 1, 0), Limit(0));
  box->SetLayoutRules(ClientPlacement(5), SelfSize(0), ClientPlacement(5), SelfSize(0));
  EXPECT_EQ(box->GetFrame(), (RectT<double>{5, 5, 110, 15})) << Show(box->GetFrame());
  // Both axes by the children: each margin counted once, not once per axis pass.
  box->SetAxisLimits(1, LimitTo(u"Children", 1, 0), Limit(0));
  EXPECT_EQ(box->GetFrame(), (RectT<double>{5, 5, 110, 60})) << Show(box->GetFrame());
  // A child growing grows the box.
  Place(Child(box, u"two"), 60, 10, 40, 30);
  EXPECT_EQ(box->GetFrame().width, 120);
  box->SetAxisLimits(0, LimitTo(u"nobody", 1, 0), Limit(0));
  EXPECT_EQ(box->GetFrame().width, 0);  // a name no child has changes nothing
}

TEST_F(ControlTest, AControlRelativeMinimumTheAnchorCannotReachFailsThatAxisOnly) {
  RCPtr<TestControl> box = Create(Describe(u"box"));
  RCPtr<TestControl> a = TestControl::Make(box, u"a");
  EXPECT_EQ(a->CreateFromDescriptor(Describe(u"a")), 0);
  Place(a, 0, 0, 80, 30);
  box->GetLayoutRules()->xMinimum = LimitTo(u"a", 1, 0);
  box->GetLayoutRules()->xPlacement.anchor = 1;  // would have to grow away from its own anchor point
  VL::PointT<double> origin{0, 0};
  VL::PointT<double> size{10, 10};
  EXPECT_EQ(box->ApplyMinimumLimits(origin, size), E_FAIL);
  EXPECT_EQ(size.x, 10);
  box->GetLayoutRules()->yMinimum = Limit(20);
  EXPECT_EQ(box->ApplyMinimumLimits(origin, size), 1);  // the y axis changed after x failed
  EXPECT_EQ(size.x, 10);
  EXPECT_EQ(size.y, 20);
  box->GetLayoutRules()->xPlacement.anchor = 0;
  EXPECT_EQ(box->ApplyMinimumLimits(origin, size), 1);
  EXPECT_EQ(size.x, 80);
}

TEST_F(ControlTest, AControlRelativeMaximumCutsTheFarEdgeAtTheReferenceWhateverItsCoordinate) {
  RCPtr<TestControl> box = Create(Describe(u"box"));
  RCPtr<TestControl> a = TestControl::Make(box, u"a");
  EXPECT_EQ(a->CreateFromDescriptor(Describe(u"a")), 0);
  box->GetLayoutRules()->xMaximum = LimitTo(u"a", 1, 0);
  struct Row {
    const char* what;
    double childX, childWidth;
    float anchor;
    double x, width;
  } rows[] = {
      {"end inside the control", 10, 20, 0, 0, 30},  // a spans 10 .. 30
      // anchor 0.5: p would move by round(0.5 * 70) = 35, past the end at 30: it stops there, size 0
      {"end inside, centre anchor", 10, 20, 0.5f, 30, 0},
      // a spans -20 .. 1: an end equal to an anchor value, yet a pixel position like any other
      {"end at pixel 1", -20, 21, 0, 0, 1},
      {"end before the control", -40, 20, 0, -20, 0},
  };
  for (const Row& row : rows) {
    Place(a, row.childX, 0, row.childWidth, 10);
    box->GetLayoutRules()->xPlacement.anchor = row.anchor;
    VL::PointT<double> origin{0, 0};
    VL::PointT<double> size{100, 10};
    EXPECT_EQ(box->ApplyMaximumLimits(origin, size), 1) << row.what;
    EXPECT_EQ(origin.x, row.x) << row.what;
    EXPECT_TRUE(std::isfinite(size.x)) << row.what;
    EXPECT_EQ(size.x, row.width) << row.what;
  }
}

TEST_F(LabelTest, TheNaturalSizeIsWhatTheLimitsGiveAndTheRulesComeBack) {
  RCPtr<TestControl> label = MakeLabel(test::TextLook(0xFF00FF00), false);
  label->SetText(u"Hello!");
  label->SetLayoutRules(ClientPlacement(3), SelfSize(100), ClientPlacement(4), SelfSize(30));
  label->SetAxisLimits(1, Limit(12), Limit(0));
  label->SetAxisLimits(0, Limit(0), Limit(200));
  EXPECT_EQ(label->GetNaturalSize(), (VL::PointT<double>{60, 12}));
  EXPECT_EQ(label->GetFrame(), (RectT<double>{3, 4, 100, 30}));
  EXPECT_EQ(label->GetFixedMaximumSize(), (VL::PointT<double>{200, 0}));
  label->SetAxisLimits(0, Limit(0), LimitTo(u"x", 1, 50));
  EXPECT_EQ(label->GetFixedMaximumSize().x, 0);
}

}  // namespace
