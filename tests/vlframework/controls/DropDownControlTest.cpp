// The drop-down base on a control whose drop-down is a plain child: a press opens it, a second press
// closes it without opening it again, taking or losing the focus closes it, and a focus move into the
// drop-down itself leaves it open.
#include <gtest/gtest.h>

#include "ControlFixture.h"
#include "Controls/DropDownControl.h"

namespace dropdowntest {

using VL::RCPtr;

// Its drop-down is the child "part"; the part takes the focus when it opens, as a combo box's list does.
class TestDropDown : public VL::LDropDownControl {
 public:
  TestDropDown(const VL::ConstRCPtr<VL::LControl>& parent, const String& name) : LDropDownControl(parent, name) {}

  bool IsDropDownOpen() const override {
    const VL::ConstRCPtr<VL::LControl>& part = FindChildByName(u"part");
    return part && part->IsVisible(0);
  }
  // Opening shows the part and, unless focusPartOnOpen is cleared, moves the focus into it; shows
  // counts every call, including a failed one that returns E_FAIL because no part exists.
  int ShowDropDown(bool open) override {
    ++shows;
    RCPtr<VL::LControl> part(FindChildByName(u"part"));
    if (!part) return E_FAIL;
    part->SetVisible(open);
    if (open && focusPartOnOpen) {
      EXPECT_GE(part->SetFocus(true), 0);
    }
    return 0;
  }

  int shows = 0;
  bool focusPartOnOpen = true;
};

}  // namespace dropdowntest

VL_CLASS_NAME(dropdowntest::TestDropDown);

namespace {

using dropdowntest::TestDropDown;
using test::Place;
using test::TestControl;
using test::WindowTest;
using VL::RCPtr;

// The same class name is registered with the factory and set as the drop-down descriptor's class,
// so the factory builds a TestDropDown for the child "dropDown".
constexpr char16_t kDropDownClass[] = u"Test.DropDown";
class DropDownControlTest : public WindowTest {
 protected:
  void SetUp() override {
    app->factory->RegisterControlClass(kDropDownClass, &VL::CreateControl<TestDropDown>);
    RCPtr<VL::LControlDescriptor> descriptor = test::Describe(u"root", {test::OpaqueLook()});
    RCPtr<VL::LControlDescriptor> d = test::AddChild(descriptor, u"dropDown", {test::OpaqueLook()});
    d->className = kDropDownClass;
    RCPtr<VL::LControlDescriptor> part = test::AddChild(d, u"part", {test::OpaqueLook()});
    // The part starts hidden, so the drop-down starts closed, and it is not clipped, so placing it
    // below the control at y 20 with height 60 keeps it visible outside the control's own 20-pixel
    // height.
    part->layout->visible = false;
    part->layout->clipToParent = false;
    test::AddChild(descriptor, u"other", {test::OpaqueLook()});
    root = test::Create(descriptor);
    Attach(root, 300, 200);
    dropDown = RCPtr<TestDropDown>(root->FindChildByName(u"dropDown"));
    ASSERT_TRUE(dropDown);
    Place(dropDown, 10, 10, 100, 20);
    this->part = RCPtr<VL::LControl>(dropDown->FindChildByName(u"part"));
    Place(this->part, 0, 20, 100, 60);
    // The part, the drop-down and "other" are made focusable, since the tests move the focus
    // between them.
    this->part->SetNotFocusable(false);
    dropDown->SetNotFocusable(false);
    other = test::Child(root, u"other");
    Place(other, 200, 10, 40, 20);
    other->SetNotFocusable(false);
  }
  void TearDown() override {
    part = nullptr;
    dropDown = nullptr;
    other = nullptr;
    root = nullptr;
    WindowTest::TearDown();
  }

  // Press and Release keep services.mouseButtons in step with the event, so bit 1 is set while the
  // button is down and the button state passed with each event matches it.
  void Press() {
    services.mouseButtons |= 1;
    dropDown->OnMouseDown(VL::LMouseButtonParam::Create(1, {5, 5}, 0, false, services.mouseButtons));
  }
  void Release() {
    services.mouseButtons &= ~1;
    dropDown->OnMouseUp(VL::LMouseButtonParam::Create(1, {5, 5}, 0, false, services.mouseButtons));
  }

  RCPtr<TestControl> root;
  RCPtr<TestDropDown> dropDown;
  RCPtr<VL::LControl> part;
  RCPtr<TestControl> other;
};

TEST_F(DropDownControlTest, APressOpensAndASecondPressClosesWithoutReopening) {
  Press();
  EXPECT_TRUE(dropDown->IsDropDownOpen());
  EXPECT_TRUE(part->HasFocus()) << "the drop-down took the focus as it opened";
  Release();
  EXPECT_TRUE(dropDown->IsDropDownOpen()) << "the release of the opening press keeps it open";
  // A press while open closes the drop-down and marks the press, so that its release does not open
  // it again; PressClosedDropDown then reports that mark as already used.
  Press();
  EXPECT_FALSE(dropDown->IsDropDownOpen());
  EXPECT_TRUE(dropDown->HasFocus()) << "the press took the focus back from the drop-down";
  EXPECT_FALSE(dropDown->PressClosedDropDown()) << "the memory of the closing press is spent";
  Release();
  EXPECT_FALSE(dropDown->IsDropDownOpen());
  Press();
  EXPECT_TRUE(dropDown->IsDropDownOpen()) << "the next press opens it again";
  Release();
}

TEST_F(DropDownControlTest, FocusTakenOrLostClosesTheDropDownButAMoveIntoItDoesNot) {
  dropDown->focusPartOnOpen = false;
  EXPECT_GE(dropDown->SetFocus(true), 0);
  dropDown->ShowDropDown(true);
  EXPECT_GE(part->SetFocus(true), 0);
  EXPECT_TRUE(dropDown->IsDropDownOpen()) << "the focus went into the control's own child";
  EXPECT_TRUE(dropDown->ContainsFocus());
  // Moving the focus to a control outside the drop-down and its children closes it.
  EXPECT_GE(other->SetFocus(true), 0);
  EXPECT_FALSE(dropDown->IsDropDownOpen()) << "the focus left the control and its children";
  EXPECT_TRUE(other->HasFocus());

  dropDown->ShowDropDown(true);
  // Taking the focus into the control itself while open closes it and sets ClosedOnFocus; a second
  // SetFocus finds it already closed and clears the flag.
  EXPECT_GE(dropDown->SetFocus(true), 0);
  EXPECT_FALSE(dropDown->IsDropDownOpen()) << "taking the focus closes it";
  EXPECT_TRUE(dropDown->ClosedOnFocus());
  EXPECT_GE(dropDown->SetFocus(true), 0);
  EXPECT_FALSE(dropDown->ClosedOnFocus()) << "found closed this time";
}

}  // namespace
