// Labels: never the focus control, the tooltip that shows the whole text while it does not fit the look,
// and the float point conversion the text box uses.
#include <gtest/gtest.h>

#include "ControlFixture.h"
#include "Controls/Label.h"

namespace {

using test::WindowTest;
using VL::LLabel;
using VL::RCPtr;

constexpr char16_t kLabelClass[] = u"Framework.Label";

class LabelControlTest : public WindowTest {
 protected:
  void SetUp() override {
    app->factory->RegisterControlClass(kLabelClass, &VL::CreateControl<LLabel>);
    // The string table named for the control "label" gives it the text "abc" and the tooltip
    // string "tip"; the tooltip cases expect "tip" whenever the text fits the look.
    app->LoadStrings(
        "<StringTable ID=\"Test.Control|label\"><String ID=\"LABEL\"><Locale LCID=\"0x0009\">abc</Locale></String>"
        "<String ID=\"TOOLTIP\"><Locale LCID=\"0x0009\">tip</Locale></String></StringTable>");
    descriptor = test::Describe(u"root", {test::OpaqueLook()});
    test::AddChild(descriptor, u"label", {test::TextLook(0xFF00FF00)})->className = kLabelClass;
    // "bare" gets no looks at all, so it is the label that has nothing to measure its text
    // against.
    test::AddChild(descriptor, u"bare")->className = kLabelClass;
    test::AddChild(descriptor, u"other", {test::OpaqueLook()});
    root = test::Create(descriptor);
    Attach(root);
    label = RCPtr<LLabel>(root->FindChildByName(u"label"));
    bare = RCPtr<LLabel>(root->FindChildByName(u"bare"));
    test::Place(label, 10, 10, 50, 20);
    test::Place(bare, 10, 40, 50, 20);
    test::Place(test::Child(root, u"other"), 100, 10, 50, 20);
  }
  void TearDown() override {
    label = bare = nullptr;
    root = nullptr;
    WindowTest::TearDown();
  }

  test::FixedTextMeasurer measurer;  // 10 pixels a character: the label's 50 pixels hold 5
  RCPtr<VL::LControlDescriptor> descriptor;
  RCPtr<test::TestControl> root;
  RCPtr<LLabel> label, bare;
};

TEST_F(LabelControlTest, ALabelNeverTakesTheFocusByTabOrByAClick) {
  ASSERT_TRUE(label && bare);
  EXPECT_FALSE(label->CanTakeFocus());
  label->OnMouseEnter();
  services.mouseButtons = 1;
  label->OnMouseDown(VL::LMouseButtonParam::Create(1, {5, 5}, 0, false, 1));
  EXPECT_FALSE(label->HasFocus());
  services.mouseButtons = 0;
  label->OnMouseUp(VL::LMouseButtonParam::Create(1, {5, 5}, 0, false, 0));
  // Tab (virtual key 9) goes four times to whichever control holds the focus, or to the root while
  // none does; if either label could take the focus, one of these steps would land on it.
  for (int step = 0; step < 4; ++step) {
    RCPtr<VL::LControl>(window->GetFocusControl() ? window->GetFocusControl() : root)
        ->OnKeyInput(VL::LKeyParam::Create(VL::KeyCode::FromVirtualKey(9, true, 0, 0), 0));
    EXPECT_NE(window->GetFocusControl().Get(), label.Get());
    EXPECT_NE(window->GetFocusControl().Get(), bare.Get());
  }
}

TEST_F(LabelControlTest, TheTooltipIsTheWholeTextWhileItDoesNotFitElseTheTooltipString) {
  struct Case {
    const char16_t* text;
    const char16_t* tooltip;
  };
  // At 10 pixels a character in 50 pixels: "abcde" (50) still fits, so it keeps "tip"; "abcdef"
  // (60) does not, so the whole text shows. "ab\nabcdefgh" has a line of 8 characters (80 pixels),
  // and "ab" fits.
  for (const Case& c : {Case{u"abc", u"tip"}, Case{u"abcde", u"tip"}, Case{u"abcdef", u"abcdef"},
                        Case{u"ab\nabcdefgh", u"ab\nabcdefgh"}, Case{u"ab", u"tip"}}) {
    label->SetText(c.text);
    // The message gives only the text's length, which names the failing case.
    EXPECT_TRUE(label->GetToolTipText() == c.tooltip) << "text of " << VL::StringT<WCHAR, char>(c.text).GetLength();
  }
}

TEST_F(LabelControlTest, ALabelWithoutALookNeverCountsAsTruncatedAndHasNoTooltipOfItsOwn) {
  // The text is far wider than the label's 50 pixels, but with no look nothing counts it as cut
  // off, and no TOOLTIP string exists for "bare".
  bare->SetText(u"a text far wider than fifty pixels");
  EXPECT_FALSE(bare->IsTextTruncated());
  EXPECT_TRUE(bare->GetToolTipText().IsEmpty());
}

TEST_F(LabelControlTest, PointsBecomeFloatsClampedToTwoToTheTwentyThird) {
  struct Case {
    double x, y;
    float fx, fy;
  };
  // 2^23 is 8388608. The first case converts exactly, 1e12 and -1e12 clamp to plus and minus 2^23,
  // and the bound itself passes through unchanged.
  for (const Case& c : {Case{1.5, -2.25, 1.5f, -2.25f}, Case{1e12, -1e12, 8388608.0f, -8388608.0f},
                        Case{8388608.0, -8388608.0, 8388608.0f, -8388608.0f}}) {
    const VL::PointT<float> p = LLabel::ToFloatPoint({c.x, c.y});
    EXPECT_EQ(p.x, c.fx);
    EXPECT_EQ(p.y, c.fy);
  }
}

}  // namespace
