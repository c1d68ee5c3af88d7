// File droppers carried with synthetic mouse input: the press starts the drag without a move, the release
// hands the dropper to the drop target under the pointer (or to nobody), hides it at once and leaves its
// closing to the parent's next idle pass; a dropper never takes the focus.
#include <gtest/gtest.h>

#include "ControlFixture.h"
#include "ControlBase/ConditionsParam.h"
#include "Controls/FileDropper.h"

namespace droptest {

// A control that takes every dropped control and remembers the last one.
class DropTarget : public test::TestControl {
 public:
  DropTarget(const VL::ConstRCPtr<VL::LControl>& parent, const VL::StringT<WCHAR, char>& name)
      : TestControl(parent, name) {}
  bool AcceptsDrop(const VL::ConstRCPtr<VL::LControl>& /*dragged*/) override { return true; }
  int Drop(const VL::ConstRCPtr<VL::LControl>& dragged) override {
    dropped = dragged;
    ++drops;
    return 0;
  }
  VL::ConstRCPtr<VL::LControl> dropped;
  int drops = 0;
};

}  // namespace droptest

VL_CLASS_NAME(droptest::DropTarget);

namespace {

using droptest::DropTarget;
using test::WindowTest;
using VL::LFileDropper;
using VL::RCPtr;

class FileDropperTest : public WindowTest {
 protected:
  void SetUp() override {
    app->factory->RegisterControlClass(u"Framework.FileDropper", &VL::CreateControl<LFileDropper>);
    app->factory->RegisterControlClass(u"Test.DropTarget", &VL::CreateControl<DropTarget>);
    descriptor = test::Describe(u"root", {test::OpaqueLook()});
    RCPtr<VL::LControlDescriptor> dropper = test::AddChild(descriptor, u"dropper", {test::OpaqueLook()});
    dropper->className = u"Framework.FileDropper";
    test::AddChild(descriptor, u"target", {test::OpaqueLook()})->className = u"Test.DropTarget";
    root = test::Create(descriptor);
    Attach(root, 300, 200);
    token = RCPtr<LFileDropper>(root->FindChildByName(u"dropper"));
    target = RCPtr<DropTarget>(root->FindChildByName(u"target"));
    ASSERT_TRUE(token && target);
    test::Place(token, 10, 10, 20, 20);
    test::Place(target, 100, 10, 50, 50);
  }
  void TearDown() override {
    if (target) target->dropped = nullptr;
    token = nullptr;
    target = nullptr;
    root = nullptr;
    WindowTest::TearDown();
  }

  // The pointer at a point of the window, in the dropper's coordinates as they are now.
  VL::PointT<LONG> Local(LONG x, LONG y) const {
    const VL::PointT<LONG> at = token->GetPositionInRoot().ToIntPoint();
    return {x - at.x, y - at.y};
  }
  void PressAt(LONG x, LONG y) {
    token->OnMouseEnter();
    services.mouseButtons |= 1;
    token->OnMouseDown(VL::LMouseButtonParam::Create(1, Local(x, y), 0, false, 1));
  }
  void MoveTo(LONG x, LONG y) { token->OnMouseMove(VL::LPointWithModifiersParam::Create(Local(x, y), 0)); }
  void ReleaseAt(LONG x, LONG y) {
    services.mouseButtons &= ~1;
    token->OnMouseUp(VL::LMouseButtonParam::Create(1, Local(x, y), 0, false, 0));
  }

  RCPtr<VL::LControlDescriptor> descriptor;
  RCPtr<test::TestControl> root;
  RCPtr<LFileDropper> token;
  RCPtr<DropTarget> target;
};

TEST_F(FileDropperTest, APressStartsTheDragAtOnceAndTheDropHidesTheDropperUntilTheNextIdlePassClosesIt) {
  PressAt(15, 15);
  EXPECT_EQ(token->GetPlacementMode(), 1);
  EXPECT_TRUE(token->GetConditionFlags() & VL::LConditionsParam::kLeftDragging) << "no move was needed";
  MoveTo(120, 30);
  EXPECT_EQ(token->GetDropTarget().Get(), static_cast<VL::LControl*>(target.Get()));
  ReleaseAt(120, 30);
  EXPECT_EQ(target->drops, 1);
  EXPECT_EQ(target->dropped.Get(), static_cast<const VL::LControl*>(token.Get()));
  EXPECT_FALSE(token->IsVisible(0)) << "hidden at once";
  EXPECT_TRUE(root->FindChildByName(u"dropper")) << "still there until the parent's idle pass";
  window->ProcessNotifications(true);
  EXPECT_FALSE(root->FindChildByName(u"dropper"));
}

TEST_F(FileDropperTest, AReleaseOverNoTargetStillHidesAndClosesTheDropper) {
  PressAt(15, 15);
  ReleaseAt(15, 15);
  EXPECT_EQ(target->drops, 0);
  EXPECT_FALSE(token->IsVisible(0));
  window->ProcessNotifications(true);
  EXPECT_FALSE(root->FindChildByName(u"dropper"));
}

TEST_F(FileDropperTest, TheDropperNeverTakesTheFocus) {
  EXPECT_FALSE(token->CanTakeFocus());
  PressAt(15, 15);
  EXPECT_FALSE(token->HasFocus());
  ReleaseAt(15, 15);
}

}  // namespace
