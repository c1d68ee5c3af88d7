// Scroll bars on a manual clock with synthetic input: the thumb's length and place from the channel, the
// fraction and the value, a range change that keeps the range value, channel paging that stops at the
// pointer, a thumb drag with a value set meanwhile, the step buttons and the bar's keys.
#include <gtest/gtest.h>

#include <cmath>

#include "ControlFixture.h"
#include "Controls/Scrollbar.h"
#include "Notification/NotificationNames.h"

namespace {

using test::Place;
using test::TestControl;
using test::WindowTest;
using VL::LButton;
using VL::LScrollbar;
using VL::RCPtr;

// The factory builds an LScrollbar for any descriptor whose className is this name, so SetUp
// registers the name before test::Create runs.
constexpr char16_t kBarClass[] = u"Framework.ScrollBar";
constexpr char16_t kButtonClass[] = u"Framework.Button";

// A vertical bar at (10, 10) in the root: "dec" 16 x 16 at the top, "inc" at the bottom, and a 300-pixel
// channel between them holding a 16-pixel-wide thumb.
class ScrollbarTest : public WindowTest {
 protected:
  // The bar's 332-pixel height is 16 + 300 + 16, which leaves the channel between the two step
  // buttons starting at bar y 16. The thumb's 16 x 16 rules are only its starting frame; the bar
  // resizes it along the channel.
  void SetUp() override {
    app->factory->RegisterControlClass(kBarClass, &VL::CreateControl<LScrollbar>);
    app->factory->RegisterControlClass(kButtonClass, &VL::CreateControl<LButton>);
    RCPtr<VL::LControlDescriptor> descriptor = test::Describe(u"root", {test::OpaqueLook()});
    RCPtr<VL::LControlDescriptor> bar = test::AddChild(descriptor, u"bar", {test::OpaqueLook()});
    bar->className = kBarClass;
    test::SetRules(bar, 10, 10, 16, 332);
    test::SetRules(test::AddButton(bar, u"dec"), 0, 0, 16, 16);
    test::SetRules(test::AddButton(bar, u"inc"), 0, 316, 16, 16);
    // The channel gets a second look because paging highlights the paged part through look 1's
    // weight.
    RCPtr<VL::LControlDescriptor> channel = test::AddChild(bar, u"channel", {test::OpaqueLook(), test::OpaqueLook()});
    test::SetRules(channel, 0, 16, 16, 300);
    test::SetRules(test::AddButton(channel, u"thumb"), 0, 0, 16, 16);
    root = test::Create(descriptor);
    Attach(root, 200, 400);
    this->bar = RCPtr<LScrollbar>(root->FindChildByName(u"bar"));
    ASSERT_TRUE(this->bar);
    this->channel = RCPtr<VL::LControl>(this->bar->FindChildByName(u"channel"));
    thumb = RCPtr<LButton>(this->channel->FindChildByName(u"thumb"));
    ASSERT_TRUE(thumb);
  }
  // The fixture's references are dropped children first, before the base teardown runs.
  void TearDown() override {
    thumb = nullptr;
    channel = nullptr;
    bar = nullptr;
    root = nullptr;
    WindowTest::TearDown();
  }

  // Snaps the manual clock to whole milliseconds, so 5.401 becomes 5401 / 1000 and the repeat
  // thresholds compare against exact millisecond times.
  void At(double seconds) { app->elapsedSeconds = std::round(seconds * 1000) / 1000; }
  // One idle pass. The channel's paging repeats run here, not on their own.
  void Idle() { window->ProcessNotifications(true); }
  double ThumbY() const { return thumb->GetFrame().y; }
  // Sends only a key-down, straight to the bar, without going through the focus.
  int Key(int virtualKey) {
    return bar->OnKeyInput(VL::LKeyParam::Create(VL::KeyCode::FromVirtualKey(virtualKey, true, 0, 0), 0));
  }

  RCPtr<TestControl> root;
  RCPtr<LScrollbar> bar;
  RCPtr<VL::LControl> channel;
  RCPtr<LButton> thumb;
};

// The thumb's length is fraction × 300 but at least 16, and its y is value × (300 − length). For
// example, 0.02 gives 6, raised to 16, so y = 0.5 × 284 = 142; 0.5 × 150 = 150 and 0.333 × 150 =
// 49.95, which places at 50.
TEST_F(ScrollbarTest, TheThumbTakesItsShareOfTheChannelAndEndsFlushAtTheEnd) {
  EXPECT_EQ(bar->GetOrientation(), 1);
  EXPECT_EQ(bar->GetChannelEnd(), 300);
  EXPECT_EQ(bar->minThumbLength, 16) << "the thumb's thickness";
  struct Case {
    double fraction, value, length, y;
  };
  for (const Case& c : {Case{0.1, 0.0, 30, 0}, Case{0.1, 1.0, 30, 270}, Case{0.1, 0.5, 30, 135},
                        Case{0.02, 0.5, 16, 142}, Case{0.5, 0.333, 150, 50}}) {
    // visibleFraction is a plain field, so UpdateThumbSize is called to apply it before SetValue
    // places the thumb.
    bar->visibleFraction = c.fraction;
    bar->UpdateThumbSize();
    bar->SetValue(c.value);
    EXPECT_EQ(bar->GetThumbLength(), c.length);
    EXPECT_EQ(thumb->GetFrame().height, c.length);
    EXPECT_EQ(ThumbY(), c.y) << "fraction " << c.fraction << " value " << c.value;
  }
}

// 0.3 of the starting range is the range value 30, which is 30 / 50 = 0.6 in 0..50. The
// logarithmic range from 0 is refused, and the value and the 0..50 range are left as they were.
TEST_F(ScrollbarTest, ARangeChangeKeepsTheRangeValueAndABadLogarithmicRangeIsRefused) {
  bar->SetValue(0.3);
  EXPECT_EQ(bar->SetValueRange(0, 50, 0), 0);
  EXPECT_DOUBLE_EQ(bar->GetValue(), 0.6);
  EXPECT_EQ(bar->SetValueRange(0, 10, 1), E_INVALIDARG);
  EXPECT_DOUBLE_EQ(bar->GetValue(), 0.6);
  EXPECT_DOUBLE_EQ(bar->ValueFromNormalized(bar->GetValue()), 30.0) << "the old range stays";
}

TEST_F(ScrollbarTest, AChannelPressPagesAtOnceThenRepeatsUntilTheThumbReachesThePointer) {
  bar->visibleFraction = 0.1;
  bar->UpdateThumbSize();
  channel->OnMouseEnter();
  // The pointer at channel point (8, 200): root (10 + 8, 10 + 16 + 200).
  services.cursor = {18, 226};
  At(5);
  PressLeft(channel, 8, 200);
  EXPECT_EQ(bar->GetPagingZone(), 2);
  EXPECT_DOUBLE_EQ(bar->GetValue(), 0.2) << "one page at once";
  EXPECT_EQ(channel->GetLookWeight(1), 1.0f) << "the paged part highlighted";
  struct Step {
    double at, value;
  };
  // The first repeat comes 0.4 s after the press at 5 and then every 0.2 s, each adding 0.2. With
  // a 30-pixel thumb, value 0.6 puts it at 162..192, still above the pointer at 200. At 0.8 it is
  // at 216, so paging stops, and at 6.5 the value is still 0.8.
  for (const Step& s : {Step{5.39, 0.2}, Step{5.401, 0.4}, Step{5.5, 0.4}, Step{5.602, 0.6}, Step{5.803, 0.8},
                        Step{6.5, 0.8}}) {
    At(s.at);
    Idle();
    EXPECT_NEAR(bar->GetValue(), s.value, 1e-9) << "at " << s.at;
  }
  EXPECT_GT(ThumbY(), 200 - bar->GetThumbLength()) << "the thumb stopped at the pointer";
  ReleaseLeft(channel, 8, 200);
  EXPECT_EQ(bar->GetPagingZone(), 0);
  EXPECT_EQ(bar->GetIdleRequestCount(), 0);
  EXPECT_EQ(channel->GetLookWeight(1), 0.0f);
}

// With a 30-pixel thumb the travel is 270. A pointer at channel y 140, grabbed 5 into the thumb,
// puts the thumb at 135, and 135 / 270 = 0.5.
TEST_F(ScrollbarTest, AValueSetDuringAThumbDragWaitsForTheDragsEnd) {
  for (bool apply : {true, false}) {
    SCOPED_TRACE(apply);
    bar->applyPendingAtDragEnd = apply;
    bar->SetValue(0.0);
    thumb->OnMouseEnter();
    PressLeft(thumb, 5, 5);
    thumb->OnMouseMove(VL::LPointWithModifiersParam::Create({5, 9}, 0));
    EXPECT_EQ(ThumbY(), 4) << "the grab point stays under the pointer";
    // Points are the thumb's own: the pointer at channel y 140 is thumb y 136 now.
    thumb->OnMouseMove(VL::LPointWithModifiersParam::Create({5, 136}, 0));
    EXPECT_TRUE(bar->IsDragging());
    EXPECT_EQ(ThumbY(), 135);
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.5) << "the value follows the thumb live";
    // During a drag, SetValue returns the drag's value and holds 0.9 until the release.
    EXPECT_DOUBLE_EQ(bar->SetValue(0.9), 0.5);
    thumb->OnMouseMove(VL::LPointWithModifiersParam::Create({5, 900}, 0));
    EXPECT_EQ(ThumbY(), 270) << "kept inside the channel";
    ReleaseLeft(thumb, 5, 5);
    EXPECT_FALSE(bar->IsDragging());
    // At the release the held 0.9 is applied only when applyPendingAtDragEnd is set. Otherwise the
    // drag's own 1.0 stays, with the thumb at 270 / 270.
    EXPECT_DOUBLE_EQ(bar->GetValue(), apply ? 0.9 : 1.0);
  }
}

// With fraction 1 the thumb fills the 300-pixel channel, so its travel is 0. A drag then leaves
// both the value and the place at 0.
TEST_F(ScrollbarTest, AThumbAsLongAsItsChannelDragsWithoutDividingByZero) {
  bar->visibleFraction = 1.0;
  bar->UpdateThumbSize();
  EXPECT_EQ(bar->GetThumbLength(), 300);
  thumb->OnMouseEnter();
  PressLeft(thumb, 5, 5);
  thumb->OnMouseMove(VL::LPointWithModifiersParam::Create({5, 60}, 0));
  ReleaseLeft(thumb, 5, 60);
  EXPECT_EQ(bar->GetValue(), 0.0);
  EXPECT_EQ(ThumbY(), 0);
}

TEST_F(ScrollbarTest, StepButtonsAndKeysMoveTheValue) {
  RCPtr<LButton> inc(bar->FindChildByName(u"inc"));
  // One click on "inc" moves the value by 0.02, from 0.5 to 0.52.
  EXPECT_TRUE(inc->autoRepeat);
  bar->SetValue(0.5);
  inc->OnMouseEnter();
  PressLeft(inc, 5, 5);
  ReleaseLeft(inc, 5, 5);
  EXPECT_DOUBLE_EQ(bar->GetValue(), 0.52);
  struct Case {
    int key;
    double value;
  };
  // Down, Page Up, Left (horizontal bars only), End, Home, Up.
  for (const Case& c : {Case{0x28, 0.54}, Case{0x21, 0.34}, Case{0x25, 0.34}, Case{0x23, 1.0}, Case{0x24, 0.0},
                        Case{0x26, 0.0}}) {
    Key(c.key);
    EXPECT_NEAR(bar->GetValue(), c.value, 1e-9) << "key " << c.key;
  }
}

}  // namespace
