// Sliders on a manual clock with synthetic input: the thumb made from the start marker and placed by the
// value, drags along horizontal, vertical and diagonal tracks with their capture notifications, a value set
// during a drag, the square-law scale, track paging that never passes the pointer, arrow keys and the
// wheel, a skin change, and sliders whose markers are missing or coincide.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "ControlFixture.h"
#include "Controls/Slider.h"
#include "Notification/NotificationNames.h"

namespace {

using test::NotificationLog;
using test::TestControl;
using test::WindowTest;
using VL::LButton;
using VL::LSlider;
using VL::RCPtr;

constexpr char16_t kSliderClass[] = u"Framework.Slider";
constexpr char16_t kButtonClass[] = u"Framework.Button";

// Where the markers lie in the slider, and the slider's size; a marker at x < 0 is left out.
struct Track {
  double startX, startY, endX, endY, width, height;
};
// The shipped buffer-size slider: 100 x 12, markers 13 x 12, the thumb travels 87 pixels.
constexpr Track kShipped{0, 0, 87, 0, 100, 12};

class SliderTest : public WindowTest {
 protected:
  void SetUp() override {
    app->factory->RegisterControlClass(kSliderClass, &VL::CreateControl<LSlider>);
    app->factory->RegisterControlClass(kButtonClass, &VL::CreateControl<LButton>);
    log = NotificationLog::Create();
  }
  void TearDown() override {
    slider = nullptr;
    thumb = nullptr;
    root = nullptr;
    log = nullptr;
    WindowTest::TearDown();
  }

  // A slider at (10, 10) of the root with its markers, and a focusable button "other" beside it.
  void Build(const Track& t) {
    descriptor = test::Describe(u"root", {test::OpaqueLook()});
    sliderDescriptor = test::AddChild(descriptor, u"slider", {test::OpaqueLook(), test::OpaqueLook(), test::OpaqueLook()});
    sliderDescriptor->className = kSliderClass;
    test::SetRules(sliderDescriptor, 10, 10, t.width, t.height);
    if (t.startX >= 0) test::SetRules(test::AddButton(sliderDescriptor, u"thumbStart"), t.startX, t.startY, 13, 12);
    if (t.endX >= 0) test::SetRules(test::AddButton(sliderDescriptor, u"thumbEnd"), t.endX, t.endY, 13, 12);
    test::SetRules(test::AddButton(descriptor, u"other"), 150, 10, 20, 20);
    root = test::Create(descriptor);
    Attach(root, 300, 200);
    slider = RCPtr<LSlider>(root->FindChildByName(u"slider"));
    ASSERT_TRUE(slider);
    thumb = slider->GetThumb();
    log->Listen(slider, {VL::NID_VALUE_CHANGE, VL::NID_VALUE_CHANGE_CAPTURE, VL::NID_VALUE_CHANGE_KEY_DOWN,
                         VL::NID_VALUE_CHANGE_KEY_UP});
  }

  void At(double seconds) { app->elapsedSeconds = std::round(seconds * 1000) / 1000; }
  void Idle() { window->ProcessNotifications(true); }
  VL::PointT<double> ThumbAt() const { return {thumb->GetFrame().x, thumb->GetFrame().y}; }
  void Press(const RCPtr<VL::LControl>& control, int x, int y) {
    control->OnMouseEnter();
    PressLeft(control, x, y);
  }
  // Grabs the thumb at (gx, gy) of its own.
  void Grab(int gx, int gy) { Press(thumb, gx, gy); }
  // The pointer at slider point (x, y), given to the thumb in its own coordinates as the window would.
  void DragTo(int x, int y) {
    const VL::PointT<double> t = ThumbAt();
    thumb->OnMouseMove(VL::LPointWithModifiersParam::Create({x - LONG(t.x), y - LONG(t.y)}, 0));
  }
  void Drop() {
    ReleaseLeft(thumb, 0, 0);
    thumb->OnMouseLeave();
  }
  // A key to the focused control, as the window hands it on.
  int Key(int virtualKey, bool down) {
    RCPtr<VL::LControl> focused(window->GetFocusControl());
    if (!focused) return E_FAIL;
    return focused->OnKeyInput(VL::LKeyParam::Create(VL::KeyCode::FromVirtualKey(virtualKey, down, 0, 0), 0));
  }
  void Wheel(int direction) { slider->OnWheelInput(VL::LMouseWheelParam::Create({20, 15}, 0, direction)); }

  RCPtr<VL::LControlDescriptor> descriptor;
  RCPtr<VL::LControlDescriptor> sliderDescriptor;
  RCPtr<TestControl> root;
  RCPtr<LSlider> slider;
  RCPtr<LButton> thumb;
  RCPtr<NotificationLog> log;
};

TEST_F(SliderTest, TheThumbIsACopyOfTheStartMarkerPlacedByTheValueAndTheMarkersHide) {
  Build(kShipped);
  ASSERT_TRUE(thumb);
  EXPECT_TRUE(thumb->IsVisible(0));
  EXPECT_TRUE(thumb->keepsPressedOutside);
  EXPECT_EQ(thumb->GetLookCount(), 14);
  EXPECT_EQ(thumb->GetFrame().width, 13);
  EXPECT_FALSE(slider->FindChildByName(u"thumbStart")->IsVisible(0));
  EXPECT_FALSE(slider->FindChildByName(u"thumbEnd")->IsVisible(0));
  EXPECT_EQ(slider->ValueFromNormalized(1.0), 127.0) << "the default range";
  struct Case {
    double value, x;
  };
  // 87 x 0.5 = 43.5 rounds away from zero.
  for (const Case& c : {Case{0.0, 0}, Case{1.0, 87}, Case{0.5, 44}, Case{0.1, 9}, Case{2.0, 87}}) {
    slider->SetValue(c.value);
    EXPECT_EQ(ThumbAt().x, c.x) << "value " << c.value;
    EXPECT_EQ(ThumbAt().y, 0);
  }
  ASSERT_GE(slider->RelayoutFromRules(), 0);
  EXPECT_EQ(ThumbAt().x, 87) << "the place is in the thumb's rules and survives a relayout";
}

TEST_F(SliderTest, ADragRaisesCaptureTrueThenAValuePerPixelThenCaptureFalse) {
  Build(kShipped);
  Grab(6, 6);
  for (int x : {7, 8, 9, 9}) DragTo(x, 6);
  EXPECT_TRUE(slider->dragging);
  Drop();
  EXPECT_FALSE(slider->dragging);
  std::vector<std::string> names;
  for (const NotificationLog::Entry& e : log->received)
    names.push_back(VL::GetNotificationName(e.id).ToNarrow().GetText());
  EXPECT_EQ(names, (std::vector<std::string>{"NID_VALUE_CHANGE_CAPTURE", "NID_VALUE_CHANGE", "NID_VALUE_CHANGE",
                                             "NID_VALUE_CHANGE", "NID_VALUE_CHANGE_CAPTURE"}));
  EXPECT_EQ(log->entries.front(), "slider NID_VALUE_CHANGE_CAPTURE true");
  EXPECT_EQ(log->entries.back(), "slider NID_VALUE_CHANGE_CAPTURE false");
  EXPECT_EQ(ThumbAt().x, 3) << "the grab point stays under the pointer";
  EXPECT_DOUBLE_EQ(slider->GetValue(), 3.0 / 87);
}

TEST_F(SliderTest, StraightAndDiagonalTracksKeepTheThumbOnTheLineBetweenTheMarkers) {
  struct Case {
    const char* what;
    Track track;
    int x, y;          // the pointer, in slider coordinates (grabbed at the thumb's origin)
    double thumbX, thumbY, value;
  };
  const Case cases[] = {
      {"horizontal keeps y", kShipped, 40, 30, 40, 0, 40.0 / 87},
      {"horizontal clamps at the end", kShipped, 500, 0, 87, 0, 1.0},
      {"horizontal clamps at the start", kShipped, -30, 0, 0, 0, 0.0},
      {"vertical keeps x", {0, 0, 0, 87, 13, 100}, 50, 29, 0, 29, 29.0 / 87},
      // Slope 0.5: the perpendicular through (50, 0) meets the line at x = 100 / 2.5 = 40.
      {"diagonal projects perpendicularly", {0, 0, 80, 40, 100, 60}, 50, 0, 40, 20, 0.5},
      {"diagonal stays in the markers' box", {0, 0, 80, 40, 100, 60}, 200, 200, 80, 40, 1.0},
      {"diagonal below the start", {0, 0, 80, 40, 100, 60}, -50, 100, 0, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (root) TearDown(), SetUp();
    Build(c.track);
    Grab(0, 0);
    DragTo(c.x, c.y);
    EXPECT_EQ(ThumbAt().x, c.thumbX);
    EXPECT_EQ(ThumbAt().y, c.thumbY);
    EXPECT_NEAR(slider->GetValue(), c.value, 1e-9);
    Drop();
  }
}

TEST_F(SliderTest, AValueSetDuringADragIsAppliedAtItsEndAndReportedAgainWhenUnchanged) {
  Build(kShipped);
  // Applied at the end.
  Grab(0, 0);
  DragTo(20, 0);
  EXPECT_DOUBLE_EQ(slider->SetValue(0.9), 20.0 / 87) << "the drag keeps its value";
  DragTo(30, 0);
  EXPECT_EQ(ThumbAt().x, 30) << "the thumb stays under the pointer";
  Drop();
  EXPECT_DOUBLE_EQ(slider->GetValue(), 0.9);
  EXPECT_EQ(ThumbAt().x, 78);
  // Not applied when the owner says so.
  slider->applyPendingAtDragEnd = false;
  Grab(0, 0);
  DragTo(ThumbAt().x + 10, 0);
  slider->SetValue(0.1);
  Drop();
  EXPECT_DOUBLE_EQ(slider->GetValue(), 1.0) << "the drag's own value stays";
  // The same value as the drag's: reported once more before the capture ends.
  slider->applyPendingAtDragEnd = true;
  slider->notifyPendingIfUnchanged = true;
  slider->SetValue(0.0);
  Grab(0, 0);
  DragTo(29, 0);
  slider->SetValue(29.0 / 87);
  log->Take();
  Drop();
  std::ostringstream expected;
  expected << "slider NID_VALUE_CHANGE " << 29.0 / 87 << "; slider NID_VALUE_CHANGE_CAPTURE false";
  EXPECT_EQ(log->Take(), expected.str());
}

TEST_F(SliderTest, TheSquareLawPlacesAQuarterHalfwayAndSwitchingToItAgainChangesNothing) {
  Build({0, 0, 100, 0, 113, 12});
  slider->SetValue(0.25);
  EXPECT_EQ(ThumbAt().x, 25);
  EXPECT_EQ(slider->SetSquareLaw(true), 0);
  EXPECT_EQ(ThumbAt().x, 50) << "the unchanged value moves to its square-law place";
  EXPECT_EQ(slider->SetSquareLaw(true), 1);
  EXPECT_EQ(ThumbAt().x, 50);
  slider->SetValue(0.0);
  Grab(0, 0);
  DragTo(50, 0);
  EXPECT_DOUBLE_EQ(slider->GetValue(), 0.25);
  DragTo(100, 0);
  EXPECT_DOUBLE_EQ(slider->GetValue(), 1.0);
  Drop();
}

TEST_F(SliderTest, HoldingTheTrackPagesAfterAPauseByATenthAndStopsAtThePointer) {
  Build(kShipped);
  // The pointer at slider (80, 6): the thumb's middle goes there, so its origin aims at 80 - 7 = 73.
  services.cursor = {10 + 80, 10 + 6};
  At(2);
  Press(slider, 80, 6);
  EXPECT_TRUE(slider->IsPaging());
  EXPECT_EQ(slider->GetValue(), 0.0) << "the press itself does not page";
  struct Step {
    double at, value;
  };
  for (const Step& s : {Step{2.29, 0.0}, Step{2.301, 0.1}, Step{2.35, 0.1}, Step{2.402, 0.2}, Step{2.503, 0.3},
                        Step{2.604, 0.4}, Step{2.705, 0.5}, Step{2.806, 0.6}, Step{2.907, 0.7}, Step{3.008, 0.8},
                        Step{3.109, 73.0 / 87}, Step{3.5, 73.0 / 87}}) {
    At(s.at);
    Idle();
    EXPECT_NEAR(slider->GetValue(), s.value, 1e-9) << "at " << s.at;
  }
  EXPECT_EQ(ThumbAt().x, 73);
  ReleaseLeft(slider, 80, 6);
  EXPECT_FALSE(slider->IsPaging());
  EXPECT_EQ(slider->GetIdleRequestCount(), 0);
  EXPECT_NEAR(slider->GetValue(), 73.0 / 87, 1e-9) << "the click's step lands on the pointer too";

  // Toward the start, each click one page down.
  slider->SetValue(1.0);
  for (double expected : {0.9, 0.8}) {
    Press(slider, 20, 6);
    ReleaseLeft(slider, 20, 6);
    EXPECT_NEAR(slider->GetValue(), expected, 1e-9);
  }
}

TEST_F(SliderTest, ArrowKeysAndTheWheelStepOneRangeUnit) {
  Build(kShipped);
  EXPECT_GE(slider->SetFocus(true), 0);
  ASSERT_TRUE(slider->ContainsFocus());
  EXPECT_TRUE(thumb->HasFocus()) << "the slider hands the focus to its thumb, whose unused keys come back up";
  EXPECT_EQ(slider->GetActiveLookIndex(), LSlider::kFocusLook) << "the focus look";
  for (int i = 0; i < 3; ++i) Key(0x27, true);  // Right held: repeated key-downs
  EXPECT_NEAR(slider->ValueFromNormalized(slider->GetValue()), 3.0, 1e-9);
  Key(0x27, false);
  EXPECT_EQ(log->Count(VL::NID_VALUE_CHANGE_KEY_DOWN), 1);
  EXPECT_EQ(log->Count(VL::NID_VALUE_CHANGE_KEY_UP), 1);
  Key(0x28, true);  // Down
  Key(0x25, true);  // Left
  Key(0x26, true);  // Up
  EXPECT_NEAR(slider->ValueFromNormalized(slider->GetValue()), 2.0, 1e-9);
  Wheel(1);
  Wheel(3);
  Wheel(0);
  EXPECT_NEAR(slider->ValueFromNormalized(slider->GetValue()), 3.0, 1e-9);

  // At the end of the range: the key-down comes, the value does not change.
  slider->SetValue(1.0);
  Key(0x28, false);
  log->received.clear();
  Key(0x27, true);
  EXPECT_EQ(log->Count(VL::NID_VALUE_CHANGE_KEY_DOWN), 1);
  EXPECT_EQ(log->Count(VL::NID_VALUE_CHANGE), 0);

  // The focus leaves while the key is held: the key-up comes without a parameter.
  log->received.clear();
  EXPECT_GE(RCPtr<VL::LControl>(root->FindChildByName(u"other"))->SetFocus(true), 0);
  ASSERT_EQ(log->Count(VL::NID_VALUE_CHANGE_KEY_UP), 1);
  EXPECT_FALSE(log->received.back().parameter);
  EXPECT_EQ(slider->GetActiveLookIndex(), LSlider::kNormalLook);
  slider->SetEnabled(false);
  EXPECT_EQ(slider->GetActiveLookIndex(), LSlider::kDisabledLook);
}

TEST_F(SliderTest, ASkinChangeBringsTheGeneratedThumbBack) {
  Build(kShipped);
  slider->SetValue(1.0);
  EXPECT_EQ(slider->CreateFromDescriptor(sliderDescriptor), 0);
  ASSERT_EQ(slider->GetThumb(), thumb) << "the same thumb";
  EXPECT_EQ(thumb->GetParent().Get(), static_cast<VL::LControl*>(slider.Get()));
  EXPECT_TRUE(thumb->IsVisible(0));
  EXPECT_FALSE(slider->FindChildByName(u"thumbStart")->IsVisible(0));
  EXPECT_EQ(ThumbAt().x, 87);
  EXPECT_EQ(slider->ReplaceFromDescriptor(slider->FindChildByName(u"thumbEnd"), nullptr), E_FAIL);
}

TEST_F(SliderTest, MissingOrCoincidingMarkersNeitherCrashNorDivideByZero) {
  // Without an end marker there is no thumb; keys and the track still work on the value.
  Build({0, 0, -1, 0, 100, 12});
  EXPECT_FALSE(thumb);
  slider->OnUnhandledKey(VL::LKeyParam::Create(VL::KeyCode::FromVirtualKey(0x27, true, 0, 0), 0));
  EXPECT_NEAR(slider->ValueFromNormalized(slider->GetValue()), 1.0, 1e-9);
  Press(slider, 80, 6);
  ReleaseLeft(slider, 80, 6);
  EXPECT_NEAR(slider->ValueFromNormalized(slider->GetValue()), 1.0, 1e-9);
  TearDown();
  SetUp();
  Build({-1, 0, 87, 0, 100, 12});
  EXPECT_FALSE(thumb);
  TearDown();
  SetUp();

  // Markers on one spot: a track of length 0 reads 0.
  Build({20, 0, 20, 0, 100, 12});
  ASSERT_TRUE(thumb);
  slider->SetValue(0.5);
  EXPECT_EQ(ThumbAt().x, 20);
  Grab(0, 0);
  DragTo(60, 0);
  EXPECT_EQ(ThumbAt().x, 20) << "nowhere to go";
  EXPECT_EQ(slider->GetValue(), 0.5);
  Drop();
  Press(slider, 80, 6);
  ReleaseLeft(slider, 80, 6);
  EXPECT_EQ(slider->GetValue(), 0.0) << "the pointer's place on an empty track is its start";
}

}  // namespace
