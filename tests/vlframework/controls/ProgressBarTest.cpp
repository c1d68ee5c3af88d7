// Progress bars: the overlay's width and the percentage label for the value, the hidden time label, no
// redraw for an unchanged value, and a bar whose skin lacks its parts.
#include <gtest/gtest.h>

#include <string>

#include "ControlFixture.h"
#include "Controls/Label.h"
#include "Controls/ProgressBar.h"

namespace {

using test::TestControl;
using test::WindowTest;
using VL::LProgressBar;
using VL::RCPtr;

// Tests the progress bar. SetUp registers the bar and label classes, and Make builds a 300 x 20
// bar in a 400 x 100 window, with or without its overlay and two labels. Each test then drives
// SetValue and reads the parts back through Part and Percent.
constexpr char16_t kBarClass[] = u"Framework.ProgressBar";
constexpr char16_t kLabelClass[] = u"Framework.Label";

class ProgressBarTest : public WindowTest {
 protected:
  void SetUp() override {
    // The factory must know both class names before test::Create builds parts that name them.
    app->factory->RegisterControlClass(kBarClass, &VL::CreateControl<LProgressBar>);
    app->factory->RegisterControlClass(kLabelClass, &VL::CreateControl<VL::LLabel>);
    descriptor = test::Describe(u"root", {test::OpaqueLook()});
  }
  void TearDown() override {
    // Releases the controls before the base class tears the window down.
    bar = nullptr;
    root = nullptr;
    WindowTest::TearDown();
  }

  // A 300 x 20 bar with its three parts, or without any.
  void Make(bool withParts) {
    RCPtr<VL::LControlDescriptor> d = test::AddPart(descriptor, u"bar", kBarClass, 10, 10, 300, 20);
    if (withParts) {
      test::AddPart(d, u"activeOverlay", test::kTestClass, 0, 0, 300, 20);
      test::AddPart(d, u"percentCompleteLabel", kLabelClass, 0, 0, 40, 20);
      test::AddPart(d, u"timeRemainingLabel", kLabelClass, 250, 0, 40, 20);
    }
    root = test::Create(descriptor);
    Attach(root, 400, 100);
    // An ASSERT in a void helper returns only from Make, so a failed lookup still lets the calling
    // test run on.
    bar = RCPtr<LProgressBar>(root->FindChildByName(u"bar"));
    ASSERT_TRUE(bar);
  }
  RCPtr<VL::LControl> Part(const char16_t* name) const { return RCPtr<VL::LControl>(bar->FindChildByName(name)); }
  // Narrowed to std::string so EXPECT_EQ can compare it with plain char literals.
  std::string Percent() const { return Part(u"percentCompleteLabel")->GetText().ToNarrow().GetText(); }

  RCPtr<VL::LControlDescriptor> descriptor;
  RCPtr<TestControl> root;
  RCPtr<LProgressBar> bar;
};

TEST_F(ProgressBarTest, TheOverlayAndTheLabelShowTheCompletedFraction) {
  Make(true);
  RCPtr<VL::LControl> overlay = Part(u"activeOverlay");
  EXPECT_FALSE(overlay->IsVisible(0)) << "the initial state is drawn at once";
  EXPECT_EQ(Percent(), "0");
  EXPECT_FALSE(Part(u"timeRemainingLabel")->IsVisible(0));
  struct Case {
    double value;
    bool shown;
    double width;
    const char* label;
  };
  // 300 x 0.001 = 0.3 pixel rounds to nothing.
  for (const Case& c : {Case{0.5, true, 150, "50"}, Case{0.37, true, 111, "37"}, Case{0.001, false, 0, "0"},
                        Case{1.0, true, 300, "100"}}) {
    bar->SetValue(c.value);
    EXPECT_EQ(overlay->IsVisible(0), c.shown) << c.value;
    if (c.shown) {
      // The width is 300 times the value: 0.37 gives 111 and 1.0 gives 300. A hidden overlay's
      // width is not checked.
      EXPECT_EQ(overlay->GetFrame().width, c.width) << c.value;
    }
    EXPECT_EQ(Percent(), c.label) << c.value;
  }
  EXPECT_FALSE(Part(u"timeRemainingLabel")->IsVisible(0)) << "never shown";
  EXPECT_TRUE(bar->IsNotFocusable(false));
}

TEST_F(ProgressBarTest, TheCurrentValueAgainChangesNothing) {
  Make(true);
  bar->SetValue(0.5);
  // Overwriting the label means a redraw caused by the repeated 0.5 would replace this text.
  Part(u"percentCompleteLabel")->SetText(u"owner's");
  bar->SetValue(0.5);
  EXPECT_EQ(Percent(), "owner's");
}

TEST_F(ProgressBarTest, ABarWithoutItsPartsStillTakesItsValue) {
  Make(false);
  // Without parts, SetProgress still reports 0 and SetValue returns the value it was given.
  EXPECT_EQ(bar->SetProgress(0.5), 0);
  EXPECT_DOUBLE_EQ(bar->SetValue(0.25), 0.25);
}

}  // namespace
