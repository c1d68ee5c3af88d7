// The control object's life: creation from descriptors (deferred and unclipped children, texts from the
// string tables), moving between parents with the unclipped counts following, refusals that are reported,
// re-reading a descriptor in place, attaching to and closing from a root window, and the final release
// that frees a whole tree once the last outside holder lets go.
#include <gtest/gtest.h>

#include "ControlFixture.h"

namespace {

using test::AddChild;
using test::Child;
using test::ControlTest;
using test::Create;
using test::Describe;
using test::TestControl;
using VL::ConstRCPtr;
using VL::LControl;
using VL::RCPtr;

// root { a (label from its table), b (unclipped), c (deferred: "DEFER_CREATE" in capitals with blanks) }
RCPtr<VL::LControlDescriptor> Tree() {
  RCPtr<VL::LControlDescriptor> root = Describe(u"root");
  AddChild(root, u"a");
  AddChild(root, u"b")->layout->clipToParent = false;
  test::SetProperty(AddChild(root, u"c"), u"DEFER_CREATE", u"  TRUE \r\n");
  return root;
}

// Tree gives root three descriptors, but c is deferred, so creation yields root, a and b; a takes
// its texts from the loaded table and root, which has no table, keeps an empty text.
TEST_F(ControlTest, CreatesATreeFromDescriptorsSkippingDeferredChildrenAndCountingUnclippedOnes) {
  // The table's ID ends in the child's name a, and only a reads LABEL and TOOLTIP from it.
  app->LoadStrings(
      "<StringTable ID=\"Test.Control|a\"><String ID=\"LABEL\"><Locale LCID=\"0x0009\">Alpha</Locale></String>"
      "<String ID=\"TOOLTIP\"><Locale LCID=\"0x0009\">tip</Locale></String></StringTable>");
  RCPtr<TestControl> root = Create(Tree());
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->IsInitialized());
  // There are two children rather than three because the deferral flag on c is still recognised
  // after the padding and line break are trimmed.
  ASSERT_EQ(root->GetChildren().GetCount(), 2);
  EXPECT_TRUE(Child(root, u"a")->IsInitialized());
  EXPECT_FALSE(root->FindChildByName(u"c"));
  // Only b was described with clipToParent off, so root counts one unclipped descendant.
  EXPECT_EQ(root->GetUnclippedDescendantCount(), 1);
  EXPECT_TRUE(Child(root, u"a")->GetText() == u"Alpha");
  EXPECT_TRUE(Child(root, u"a")->GetToolTipText() == u"tip");
  EXPECT_TRUE(root->GetText().IsEmpty());  // no table for the top-level control
  EXPECT_EQ(Child(root, u"a")->GetParent().Get(), root.Get());
  // The three live controls are root, a and b; the deferred c was never constructed.
  EXPECT_EQ(TestControl::liveCount, 3);
}

TEST_F(ControlTest, ReleasingTheLastOutsideReferenceFreesTheWholeTree) {
  RCPtr<TestControl> root = Create(Tree());
  // The grandchild g is made under a, so once the test drops its own pointer, a is g's only
  // holder.
  RCPtr<TestControl> grandchild = TestControl::Make(Child(root, u"a"), u"g");
  grandchild = nullptr;
  // The four live controls are root, a, b and g.
  EXPECT_EQ(TestControl::liveCount, 4);
  // g holds a reference on a, not on root, so root's internal count covers just a and b.
  EXPECT_EQ(root->GetInternalRefCount(), 2);  // one per child
  // Dropping the last outside holder of root cascades down every level, so g is freed through a.
  root = nullptr;
  EXPECT_EQ(TestControl::liveCount, 0);
}

TEST_F(ControlTest, TheFinalReleaseFailsWhileAnotherHolderRemainsAndTheTreeLivesOn) {
  RCPtr<TestControl> root = Create(Tree());
  RCPtr<TestControl> a = Child(root, u"a");
  RCPtr<TestControl> second = root;  // another outside holder
  // The release reports E_FAIL because second still holds root, yet the checks after it show the
  // child list is emptied and a is detached anyway.
  EXPECT_EQ(root->ReleaseInternalReferences(), E_FAIL);
  EXPECT_EQ(root->GetChildren().GetCount(), 0);
  EXPECT_FALSE(a->GetParent());
  root = nullptr;
  EXPECT_EQ(TestControl::liveCount, 2);  // second keeps the root, the test keeps a; b went with the list
  second = nullptr;
  a = nullptr;
}

TEST_F(ControlTest, SetParentToTheCurrentParentAnswers1AndChangesNothing) {
  RCPtr<TestControl> root = Create(Tree());
  RCPtr<TestControl> a = Child(root, u"a");
  // The change counter is sampled so that a hidden remove-and-re-add would show up as a
  // difference.
  const int changes = root->GetChildren().GetChangeCount();
  // Re-parenting to the current parent answers 1 instead of 0 to say nothing was done.
  EXPECT_EQ(a->SetParent(root), 1);
  EXPECT_EQ(root->GetChildren().GetChangeCount(), changes);
  // a keeps index 0 in creation order, so it was not moved to the end of the list.
  EXPECT_EQ(root->IndexOfChild(a, LControl::kCreationOrder), 0);
}

TEST_F(ControlTest, AParentThatRefusesADuplicateNameIsReportedAndTheControlStaysDetached) {
  RCPtr<TestControl> root = Create(Tree());
  // stray is parentless and named a, the same as a child root already has.
  RCPtr<TestControl> stray = TestControl::Make(nullptr, u"a");
  // The parent refuses the duplicate name, and SetParent passes that refusal on as E_FAIL.
  EXPECT_EQ(stray->SetParent(root), E_FAIL);
  EXPECT_FALSE(stray->GetParent());
  EXPECT_EQ(root->GetChildren().GetCount(), 2);

  // A sub-control named like an earlier sibling is refused at creation: the creator hears of it.
  RCPtr<VL::LControlDescriptor> twice = Describe(u"twice");
  AddChild(twice, u"same");
  AddChild(twice, u"same");
  RCPtr<TestControl> parent = TestControl::Make(nullptr, u"twice");
  // CreateFromDescriptor answers 0 without building sub-controls, and CreateChildren does that in
  // a separate call.
  EXPECT_EQ(parent->CreateFromDescriptor(twice), 0);
  EXPECT_EQ(parent->CreateChildren(twice), E_FAIL);
  // The first "same" stays attached; only the second is refused.
  EXPECT_EQ(parent->GetChildren().GetCount(), 1);
}

TEST_F(ControlTest, MovingAnUnclippedControlMovesItsWholeUnclippedCountBetweenAncestors) {
  RCPtr<TestControl> root = Create(Tree());
  RCPtr<TestControl> a = Child(root, u"a");
  RCPtr<TestControl> b = Child(root, u"b");
  RCPtr<TestControl> inner = TestControl::Make(b, u"inner");
  // b is already unclipped from its descriptor, so inner makes a second unclipped control under
  // root.
  inner->SetClipToBounds(false);
  EXPECT_EQ(b->GetUnclippedDescendantCount(), 1);
  // root counts both b and inner, giving 2, while b counts only inner, giving 1.
  EXPECT_EQ(root->GetUnclippedDescendantCount(), 2);

  EXPECT_EQ(b->SetParent(a), 0);  // b (unclipped) and its unclipped child: 2 move
  // Root's count stays 2 because b and inner are still below it, now through a.
  EXPECT_EQ(root->GetUnclippedDescendantCount(), 2);
  EXPECT_EQ(a->GetUnclippedDescendantCount(), 2);
  // Detaching b subtracts its 2 from every former ancestor, so both a and root drop to 0.
  EXPECT_EQ(b->SetParent(nullptr), 0);
  EXPECT_EQ(root->GetUnclippedDescendantCount(), 0);
  EXPECT_EQ(a->GetUnclippedDescendantCount(), 0);
}

TEST_F(ControlTest, AFailedInitializeIsReportedAndTheControlNeitherInitializedNorAttached) {
  // Initialize is made to fail for the control named a only.
  test::FailInitializeOf(u"a");
  RCPtr<VL::LControlDescriptor> descriptor = Tree();
  RCPtr<TestControl> root = TestControl::Make(nullptr, u"root");
  EXPECT_EQ(root->CreateFromDescriptor(descriptor), 0);
  // The failure is reported, but creation goes on to b, which the check after it finds attached.
  EXPECT_EQ(root->CreateChildren(descriptor), E_FAIL);
  EXPECT_FALSE(root->FindChildByName(u"a"));
  EXPECT_TRUE(root->FindChildByName(u"b"));
  // The two left alive are root and b; c stays deferred.
  EXPECT_EQ(TestControl::liveCount, 2);  // the failed control is gone
}

TEST_F(ControlTest, AnUnregisteredClassThrowsOutOfCreationAndEarlierChildrenStay) {
  RCPtr<VL::LControlDescriptor> descriptor = Tree();
  // The sub-controls are indexed in the order Tree added them, so index 1 is b.
  descriptor->subControls[1]->className = u"Test.Unknown";
  RCPtr<TestControl> root = TestControl::Make(nullptr, u"root");
  EXPECT_EQ(root->CreateFromDescriptor(descriptor), 0);
  // The exception escapes CreateChildren itself instead of being turned into an error code.
  EXPECT_THROW(root->CreateChildren(descriptor), std::runtime_error);
  // a, created before b's unknown class was reached, stays attached, and nothing after it is
  // built.
  EXPECT_EQ(root->GetChildren().GetCount(), 1);
}

TEST_F(ControlTest, ReReadingADescriptorKeepsNamedChildrenReleasesTheOthersAndCreatesNoNewOnes) {
  RCPtr<TestControl> root = Create(Tree());
  ConstRCPtr<LControl> a = root->FindChildByName(u"a");
  // The new descriptor gives root one look and lists "new" before a.
  RCPtr<VL::LControlDescriptor> next = Describe(u"root", {test::FlatLook(0xFF102030)});
  AddChild(next, u"new");
  AddChild(next, u"a", {test::FlatLook(0xFF405060)})->layout->zOrder = 7;
  // Re-reading the descriptor on the live root keeps matching children, releases b, and does not
  // build "new".
  EXPECT_EQ(root->CreateFromDescriptor(next), 0);
  ASSERT_EQ(root->GetChildren().GetCount(), 1);
  // The same a object survives with its settings replaced by the new descriptor's.
  EXPECT_EQ(root->FindChildByName(u"a").Get(), a.Get());
  EXPECT_EQ(a->GetLayoutRules()->zOrder, 7);
  // Each control ends with exactly the one look its new descriptor lists.
  EXPECT_EQ(a->GetLookCount(), 1);
  EXPECT_EQ(root->GetLookCount(), 1);
  EXPECT_EQ(root->GetUnclippedDescendantCount(), 0);  // b went
  // The two left alive are root and a.
  EXPECT_EQ(TestControl::liveCount, 2);
  // The rules are the control's own copy: changing them leaves the descriptor alone.
  RCPtr<LControl>(a)->SetClipToBounds(false);
  EXPECT_TRUE(next->subControls[1]->layout->clipToParent);
}

TEST_F(ControlTest, AttachingToARootWindowTitlesItAndCloseDetachesIt) {
  test::TestWindowServices os;
  RCPtr<VL::LRootWindow> window = VL::LRootWindow::Create(&os);
  RCPtr<TestControl> root = Create(Tree());
  root->SetText(u"Panel");
  // Attaching stamps the window into every control of the tree and titles the window with root's
  // text.
  window->SetRootControl(root);
  EXPECT_EQ(root->GetRootWindowSlot().Get(), window.Get());
  EXPECT_EQ(Child(root, u"a")->GetRootWindowSlot().Get(), window.Get());
  EXPECT_TRUE(os.title == u"Panel");
  // A control that is not top-level cannot be attached to a window on its own.
  EXPECT_EQ(Child(root, u"a")->SetRootWindow(window), E_FAIL);

  root->SetText(u"Renamed");
  // Changing the top-level control's text retitles the window.
  EXPECT_TRUE(os.title == u"Renamed");

  RCPtr<TestControl> a = Child(root, u"a");
  EXPECT_EQ(a->Close(), 0);  // a child leaves its parent
  EXPECT_FALSE(a->GetParent());
  EXPECT_EQ(root->GetChildren().GetCount(), 1);
  EXPECT_EQ(root->Close(), 0);  // a top-level control leaves its window
  EXPECT_FALSE(root->GetRootWindowSlot());
  window->SetRootControl(nullptr);
}

TEST_F(ControlTest, ReReadingATopLevelControlKeepsTheWindowsPlaceAndFillsItsClientArea) {
  test::TestWindowServices os;
  RCPtr<VL::LRootWindow> window = VL::LRootWindow::Create(&os);
  RCPtr<TestControl> root = Create(Tree());
  window->SetRootControl(root);
  // The placement reaches the window services, which record its width.
  test::Place(root, 0, 0, 300, 200);
  EXPECT_EQ(os.placements.back().width, 300);

  // Re-reading the same tree while attached overrides the described layout with fill-the-client
  // rules: placed and sized relative to the client, factor 1, and visible.
  EXPECT_EQ(root->CreateFromDescriptor(Tree()), 0);
  const VL::LLayoutDescriptor& rules = *root->GetLayoutRules();
  EXPECT_EQ(rules.xPlacement.reference, VL::kPlaceToClient);
  EXPECT_EQ(rules.xSize.reference, VL::kSizeToClient);
  EXPECT_EQ(rules.xSize.relative, 1.0f);
  EXPECT_EQ(rules.ySize.relative, 1.0f);
  EXPECT_TRUE(rules.visible);
  EXPECT_EQ(os.screenOrigin.x, 100);  // the window stayed where it was
  window->SetRootControl(nullptr);
}

TEST_F(ControlTest, AChildListThatShrinksWhileTheFrameChangesIsWalkedSafely) {
  RCPtr<TestControl> root = Create(Tree());
  RCPtr<TestControl> a = Child(root, u"a");
  RCPtr<TestControl> b = Child(root, u"b");
  // a's relayout closes b, so the child list shrinks while the parent is walking it.
  a->onRelayout = [&] { b->Close(); };
  EXPECT_NO_THROW(test::Place(root, 0, 0, 50, 40));
  // Only a remains after b closed itself during the walk.
  EXPECT_EQ(root->GetChildren().GetCount(), 1);
  a->onRelayout = nullptr;
}

TEST_F(ControlTest, AControlWithoutAParentTakesItsStringTableUnderTheApplicationsName) {
  // The table ID is prefixed with the application's name because lonely has no parent.
  app->LoadStrings(
      "<StringTable ID=\"TestApp|lonely\"><String ID=\"LABEL\"><Locale LCID=\"0x0009\">Solo</Locale></String>"
      "</StringTable>");
  RCPtr<TestControl> lonely = Create(Describe(u"lonely"));
  ASSERT_TRUE(lonely->GetStringTable());
  EXPECT_TRUE(lonely->GetText() == u"Solo");
}

TEST_F(ControlTest, ChildrenInheritTheirParentsFontAndFollowItsChanges) {
  // The root font is DejaVu Serif at 12.
  RCPtr<VL::LControlDescriptor> descriptor = Describe(u"root", {test::FlatLook(0xFF000000)});
  descriptor->skin->fontName = u"DejaVu Serif";
  descriptor->skin->fontSize = 12;
  RCPtr<VL::LControlDescriptor> child = AddChild(descriptor, u"a", {test::FlatLook(0xFF000000)});
  // The child inherits the face and multiplies the parent's size by 1.5, giving 18.
  child->skin->fontInheritsFromParent = true;
  child->skin->fontSizeIsRelative = true;
  child->skin->fontSize = 1.5f;
  RCPtr<TestControl> root = Create(descriptor);
  RCPtr<TestControl> a = Child(root, u"a");
  ASSERT_TRUE(a->GetFont());
  EXPECT_TRUE(a->GetFont()->GetName() == u"DejaVu Serif");
  EXPECT_EQ(a->GetFont()->GetSize(), 18.0f);

  // The arguments are face, size, style and a flag; the child follows at 10 times 1.5, which is
  // 15.
  EXPECT_EQ(root->SetFont(u"DejaVu Sans", 10, 1, false), 0);
  EXPECT_TRUE(a->GetFont()->GetName() == u"DejaVu Sans");
  EXPECT_EQ(a->GetFont()->GetSize(), 15.0f);  // the factor, not the size it made before
  EXPECT_EQ(a->GetFont()->GetStyle(), 1);
  // Re-applying the font the root already has changes nothing and answers 1.
  EXPECT_EQ(root->ApplyFont(root->GetFont()), 1);
  // A null font is refused with E_INVALIDARG.
  EXPECT_EQ(root->ApplyFont(nullptr), E_INVALIDARG);
}

}  // namespace
