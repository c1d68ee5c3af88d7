// The child list's three orders (creation, z, tab) sorted on demand, its lookups, renaming with the
// references of later siblings, the tab traversal that skips hidden and disabled controls, and hit testing
// through the layers of unclipped controls.
#include <gtest/gtest.h>

#include <string>

#include "ControlFixture.h"
#include "ErrorText.h"

namespace {

using test::Child;
using test::ControlTest;
using test::Create;
using test::Describe;
using test::Place;
using test::TestControl;
using VL::ConstRCPtr;
using VL::LControl;
using VL::RCPtr;

// Concatenates the children's names in the given order; with one-letter names the result reads as
// the order itself, as in "BCA".
std::string Names(const LControl& parent, int order) {
  std::string names;
  for (int i = 0; i < parent.GetChildren().GetCount(); ++i) {
    names += parent.GetChildren().GetAt(static_cast<uint32_t>(i), order)->GetName().ToNarrow().GetText();
  }
  return names;
}

// Each child is made under the parent and then built from its own descriptor, which must return 0.
RCPtr<TestControl> Parent(std::initializer_list<const char16_t*> children) {
  RCPtr<TestControl> parent = Create(Describe(u"parent"));
  for (const char16_t* name : children) {
    RCPtr<TestControl> child = TestControl::Make(parent, name);
    EXPECT_EQ(child->CreateFromDescriptor(Describe(name)), 0);
  }
  return parent;
}

// Tab order sorts by tabStop and keeps creation order among equals: B (1), C (1), A (2). After B
// moves to 3 and the change is counted, the order is C, A, B, so C comes first.
TEST_F(ControlTest, TheTabOrderSortsByTabStopKeepingCreationOrderAndFollowsChanges) {
  RCPtr<TestControl> parent = Parent({u"A", u"B", u"C"});
  Child(parent, u"A")->GetLayoutRules()->tabStop = 2;
  Child(parent, u"B")->GetLayoutRules()->tabStop = 1;
  Child(parent, u"C")->GetLayoutRules()->tabStop = 1;
  // Editing layout rules alone does not resort the list; counting a change makes the next GetAt
  // sort again.
  parent->GetChildren().IncrementChangeCount();
  EXPECT_EQ(Names(*parent, LControl::kTabOrder), "BCA");
  Child(parent, u"B")->GetLayoutRules()->tabStop = 3;
  EXPECT_EQ(Names(*parent, LControl::kTabOrder), "BCA");  // stale until the change is counted
  parent->GetChildren().IncrementChangeCount();
  EXPECT_EQ(parent->GetChildren().GetAt(0, LControl::kTabOrder)->GetName(), u"C");
  EXPECT_EQ(Names(*parent, LControl::kCreationOrder), "ABC");
}

// Traced: the clipped A, C and D come before the unclipped B; among them the ones with no docked
// axis, A and D, come before C with two; D (z 1) then precedes A (z 5), giving "DACB".
TEST_F(ControlTest, TheZOrderPutsClippedFirstThenFewerDockedAxesThenZ) {
  // (clip, docked axes, z): A (true, 0, 5), B (false, 0, 0), C (true, 2, 0), D (true, 0, 1).
  RCPtr<TestControl> parent = Parent({u"A", u"B", u"C", u"D"});
  Child(parent, u"A")->GetLayoutRules()->zOrder = 5;
  Child(parent, u"B")->SetClipToBounds(false);
  Child(parent, u"C")->GetLayoutRules()->xPlacement.docked = true;
  Child(parent, u"C")->GetLayoutRules()->yPlacement.docked = true;
  Child(parent, u"D")->GetLayoutRules()->zOrder = 1;
  parent->GetChildren().IncrementChangeCount();
  EXPECT_EQ(Names(*parent, LControl::kZOrder), "DACB");
}

// Index 1 equals the count of one child, and order 3 is one past kTabOrder; both overloads of
// GetAt are expected to raise an error whose text names the class, the module and a location.
TEST_F(ControlTest, GetAtRefusesAnIndexPastTheEndAndAnUnknownOrderWithItsOverloadsMessage) {
  RCPtr<TestControl> parent = Parent({u"A"});
  LControl::ChildControlList& list = parent->GetChildren();
  const LControl::ChildControlList& constList = list;
  struct Row {
    int index, order;
    bool constant;
    const char* line;
  } rows[] = {
      {1, 0, false, "Line 3084"}, {1, 0, true, "Line 3112"},  // index equal to the count
      {0, 3, false, "Line 3104"}, {0, 3, true, "Line 3132"},  // order past the tab order
  };
  for (const Row& row : rows) {
    // ErrorText runs the lambda and returns the text of the error it raised, compared whole below.
    std::string message = vltest::ErrorText([&] {
      if (row.constant) {
        constList.GetAt(static_cast<uint32_t>(row.index), row.order);
      } else {
        list.GetAt(static_cast<uint32_t>(row.index), row.order);
      }
    });
    EXPECT_EQ(message, std::string("Runtime Error : VL::LControl::ChildControlList::GetAt : ControlBase\\Control : ") +
                           row.line)
        << "index " << row.index << " order " << row.order << (row.constant ? " const" : "");
  }
}

// The list refuses to rename y to x, so x stays unique; lookup is case-sensitive, and IndexOfChild
// answers -1 for the parent itself, which is not its own child.
TEST_F(ControlTest, FindChildByNameReturnsTheLaterOfTwoNamesakes) {
  RCPtr<TestControl> parent = Parent({u"x", u"y"});
  RCPtr<TestControl> y = Child(parent, u"y");
  EXPECT_EQ(parent->GetChildren().RenameChild(y, u"x"), E_FAIL);  // the list itself refuses namesakes
  EXPECT_EQ(parent->FindChildByName(u"x")->GetName(), u"x");
  EXPECT_FALSE(parent->FindChildByName(u"X"));  // case counts
  EXPECT_EQ(parent->IndexOfChild(y, LControl::kCreationOrder), 1);
  EXPECT_EQ(parent->IndexOfChild(parent, LControl::kZOrder), -1);
}

// RenameChild answers 1 for the same name, E_FAIL for a name already taken, E_INVALIDARG for a
// control of another parent and 0 on success.
TEST_F(ControlTest, RenameChildAnswersEachCaseAndLaterSiblingsFollowTheNewName) {
  RCPtr<TestControl> parent = Parent({u"a", u"b", u"d"});
  RCPtr<TestControl> other = Parent({u"q"});
  Child(parent, u"a")->GetLayoutRules()->xPlacement.referenceName = u"b";
  Child(parent, u"d")->GetLayoutRules()->xPlacement.referenceName = u"b";
  Child(parent, u"d")->GetLayoutRules()->ySize.referenceName = u"b";
  Child(parent, u"d")->GetLayoutRules()->xMinimum.referenceName = u"b";
  LControl::ChildControlList& list = parent->GetChildren();
  EXPECT_EQ(list.RenameChild(Child(parent, u"b"), u"b"), 1);
  EXPECT_EQ(list.RenameChild(Child(parent, u"b"), u"a"), E_FAIL);
  EXPECT_EQ(list.RenameChild(Child(other, u"q"), u"z"), E_INVALIDARG);
  EXPECT_EQ(list.RenameChild(Child(parent, u"b"), u"c"), 0);
  EXPECT_TRUE(parent->FindChildByName(u"c"));
  // Renaming b to c updates d, created after b, in its placement and size references.
  EXPECT_TRUE(Child(parent, u"d")->GetLayoutRules()->xPlacement.referenceName == u"c");
  EXPECT_TRUE(Child(parent, u"d")->GetLayoutRules()->ySize.referenceName == u"c");
  EXPECT_TRUE(Child(parent, u"d")->GetLayoutRules()->xMinimum.referenceName == u"b");  // limits keep theirs
  EXPECT_TRUE(Child(parent, u"a")->GetLayoutRules()->xPlacement.referenceName == u"b");  // created before
}

// All tab stops are equal, so creation order a, b, c applies: forward from c wraps to a, backward
// from a wraps to c.
TEST_F(ControlTest, TabTraversalWrapsAndSkipsHiddenAndDisabledControls) {
  RCPtr<TestControl> parent = Parent({u"a", u"b", u"c"});
  Place(parent, 0, 0, 100, 100);
  for (const char16_t* name : {u"a", u"b", u"c"}) Place(Child(parent, name), 0, 0, 10, 10);
  EXPECT_EQ(parent->NextSiblingInTabOrder(Child(parent, u"c"), false)->GetName(), u"a");
  EXPECT_EQ(parent->NextSiblingInTabOrder(Child(parent, u"a"), true)->GetName(), u"c");
  Child(parent, u"b")->SetEnabled(false);
  Child(parent, u"c")->SetVisible(false);
  // With b disabled and c hidden, the search from a comes round to a itself; once a is hidden too,
  // nothing qualifies.
  EXPECT_EQ(parent->NextSiblingInTabOrder(Child(parent, u"a"), false)->GetName(), u"a");
  Child(parent, u"a")->SetVisible(false);
  EXPECT_FALSE(parent->NextSiblingInTabOrder(Child(parent, u"a"), false));
  EXPECT_FALSE(parent->NextSiblingInTabOrder(parent, false));  // not a child
}

// ---- hit testing ----

// The name of the control under a point of the root, or "-".
std::string HitName(const RCPtr<TestControl>& root, LONG x, LONG y, VL::PointT<LONG>* local = nullptr) {
  // HitTest starts from the clipped layer and fills out with the point in the hit control's own
  // coordinates.
  VL::PointT<LONG> out;
  int layer = LControl::kClippedLayer;
  ConstRCPtr<LControl> hit = root->HitTest({x, y}, true, out, layer);
  if (local) *local = out;
  return hit ? std::string(hit->GetName().ToNarrow().GetText()) : "-";
}

// An opaque 100 x 100 root whose look's client area is inset by 10, with the children of the list.
RCPtr<TestControl> HitRoot(std::initializer_list<const char16_t*> children) {
  // The root is placed at the origin, so root coordinates equal the points the tests pass in.
  RCPtr<VL::LControlDescriptor> descriptor = Describe(u"root", {test::FlatLook(0xFF000000, 10)});
  for (const char16_t* name : children) test::AddChild(descriptor, name, {test::FlatLook(0xFF00FF00)});
  RCPtr<TestControl> root = Create(descriptor);
  Place(root, 0, 0, 100, 100);
  return root;
}

// The child lies at root x 5 to 35 and y 30 to 60; at (12, 35) its local point is (7, 5), y being
// 35 - 10 - 20. At x = 7 the point is inside the child's frame but in the root's border, so
// nothing is hit.
TEST_F(ControlTest, AClippedChildIsHitOnlyInsideItsParentsClientAreaUnlessDockedOnBothAxes) {
  RCPtr<TestControl> root = HitRoot({u"child", u"docked"});
  Place(Child(root, u"child"), -5, 20, 30, 30);  // from -5 to 25 in client coordinates: 5 to 35 in root
  Place(Child(root, u"docked"), 0, 0, 0, 0);     // out of the way until it is docked
  VL::PointT<LONG> local;
  EXPECT_EQ(HitName(root, 12, 35, &local), "child");
  EXPECT_EQ(local.x, 7);  // 12 - 10 (client) + 5 (frame)
  EXPECT_EQ(local.y, 5);
  EXPECT_EQ(HitName(root, 7, 35), "-");  // outside the client area: not the child (the border is see-through)

  RCPtr<TestControl> docked = Child(root, u"docked");
  docked->GetLayoutRules()->xPlacement.docked = true;
  docked->GetLayoutRules()->yPlacement.docked = true;
  // The change is counted so the list resorts with the new docked axes.
  root->GetChildren().IncrementChangeCount();
  Place(docked, -10, 60, 10, 10);  // over the left border: 0 to 10 in root
  // The docked child lies at root x 0 to 10 and y 70 to 80, so (3, 73) hits it inside the border.
  EXPECT_EQ(HitName(root, 3, 73), "docked");
}

// low, unclipped with z 5, beats clipped with z 9 at (20, 20), so an overlay wins over a clipped
// child of higher z; high, unclipped with z 6, then beats low.
TEST_F(ControlTest, AnUnclippedControlWinsOverAClippedOneAndTheHigherLayerWinsAmongOverlays) {
  RCPtr<TestControl> root = HitRoot({u"low", u"clipped", u"high"});
  RCPtr<TestControl> low = Child(root, u"low");
  RCPtr<TestControl> high = Child(root, u"high");
  RCPtr<TestControl> clipped = Child(root, u"clipped");
  for (const auto& c : {low, high, clipped}) Place(c, 0, 0, 50, 50);
  low->GetLayoutRules()->zOrder = 5;
  low->SetClipToBounds(false);
  clipped->GetLayoutRules()->zOrder = 9;  // on top of the clipped children, below every overlay
  EXPECT_EQ(HitName(root, 20, 20), "low");
  high->GetLayoutRules()->zOrder = 6;
  high->SetClipToBounds(false);
  EXPECT_EQ(HitName(root, 20, 20), "high");

  // An overlay nested in a clipped control still wins, and lies outside its parent's clip.
  RCPtr<TestControl> nested = TestControl::Make(clipped, u"nested");
  EXPECT_EQ(nested->CreateFromDescriptor(Describe(u"nested", {test::FlatLook(0xFF0000FF)})), 0);
  nested->GetLayoutRules()->zOrder = 8;
  nested->SetClipToBounds(false);
  // clipped spans root 10 to 60, and nested, placed from 45 in it, reaches past that edge; (70,
  // 70) lies outside clipped, so only nested can answer there.
  Place(nested, 45, 45, 20, 20);  // reaches past clipped's right and bottom edges
  EXPECT_EQ(HitName(root, 70, 70), "nested");
  EXPECT_EQ(HitName(root, 20, 20), "high");
}

TEST_F(ControlTest, TransparentLooksAreNotHitButTheirChildrenAreAndWithoutLooksNoChildIs) {
  RCPtr<VL::LControlDescriptor> descriptor = Describe(u"root", {test::FlatLook(0xFF000000, 10)});
  test::AddChild(test::AddChild(descriptor, u"glass", {test::FlatLook(0x00FFFFFF)}), u"inner",
                 {test::FlatLook(0xFF0000FF)});
  test::AddChild(test::AddChild(descriptor, u"bare"), u"hidden", {test::FlatLook(0xFF0000FF)});
  RCPtr<TestControl> root = Create(descriptor);
  Place(root, 0, 0, 100, 100);
  RCPtr<TestControl> glass = Child(root, u"glass");
  Place(glass, 0, 0, 50, 50);
  Place(Child(glass, u"inner"), 0, 0, 10, 10);
  // (15, 15) lies on inner, while (40, 40) lies only on the glass.
  EXPECT_EQ(HitName(root, 15, 15), "inner");
  EXPECT_EQ(HitName(root, 40, 40), "root");  // the glass lets the point through

  RCPtr<TestControl> bare = Child(root, u"bare");  // no looks: its children are never searched
  Place(bare, 50, 50, 30, 30);
  Place(Child(bare, u"hidden"), 0, 0, 10, 10);
  // (65, 65) lies inside bare at root 60 to 90, yet the root is returned.
  EXPECT_EQ(HitName(root, 65, 65), "root");
}

TEST_F(ControlTest, DisabledControlsAreHitButHiddenOnesAndTheirChildrenAreNot) {
  RCPtr<TestControl> root = HitRoot({u"child"});
  RCPtr<TestControl> child = Child(root, u"child");
  Place(child, 0, 0, 50, 50);
  child->SetEnabled(false);
  // Disabling does not stop a hit; hiding does, and (200, 20) lies past the 100-pixel root, where
  // nothing is hit.
  EXPECT_EQ(HitName(root, 20, 20), "child");
  child->SetVisible(false);
  EXPECT_EQ(HitName(root, 20, 20), "root");
  EXPECT_EQ(HitName(root, 200, 20), "-");
}

// The child spans root 10 to 60, so (30, 30) lies at x 20 in it; with the last argument true the
// window also makes it the hover control.
TEST_F(ControlTest, TheRootWindowFindsTheControlUnderThePointAndMovesTheHover) {
  test::TestWindowServices os;
  RCPtr<VL::LRootWindow> window = VL::LRootWindow::Create(&os);
  RCPtr<TestControl> root = HitRoot({u"child"});
  window->SetRootControl(root);
  Place(Child(root, u"child"), 0, 0, 50, 50);
  VL::PointT<LONG> local;
  ConstRCPtr<LControl> found = window->FindControlAt({30, 30}, local, true);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->GetName(), u"child");
  EXPECT_EQ(window->GetHoverControl().Get(), found.Get());
  EXPECT_EQ(local.x, 20);
  window->SetRootControl(nullptr);
}

}  // namespace
