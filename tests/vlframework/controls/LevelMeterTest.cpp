// Level meters: the overlay sized to the level on either axis, the peak marker along its track (also a
// vertical one that starts at the bottom), the clip light with and without latching and its unlatching
// click, and meters whose skin lacks parts.
#include <gtest/gtest.h>

#include "ControlFixture.h"
#include "Controls/Button.h"
#include "Controls/LevelMeter.h"
#include "Notification/NotificationNames.h"

namespace {

using test::NotificationLog;
using test::TestControl;
using test::WindowTest;
using VL::LLevelMeter;
using VL::RCPtr;

constexpr char16_t kMeterClass[] = u"Framework.LevelMeter";
constexpr char16_t kButtonClass[] = u"Framework.Button";

class LevelMeterTest : public WindowTest {
 protected:
  void SetUp() override {
    app->factory->RegisterControlClass(kMeterClass, &VL::CreateControl<LLevelMeter>);
    app->factory->RegisterControlClass(kButtonClass, &VL::CreateControl<VL::LButton>);
    descriptor = test::Describe(u"root", {test::OpaqueLook()});
    log = NotificationLog::Create();
  }
  void TearDown() override {
    meter = nullptr;
    root = nullptr;
    log = nullptr;
    WindowTest::TearDown();
  }

  // Part bits for Make. kPeakLoOnly adds peakLo without peakHi. kAll leaves that bit out because
  // kPeaks already adds peakLo.
  enum Parts { kOverlay = 1, kPeaks = 2, kPeakLoOnly = 4, kClip = 8, kAll = kOverlay | kPeaks | kClip };

  // A horizontal 200 x 20 meter (peak track x 0 .. 196) or a vertical 20 x 100 one (peak track from the
  // bottom, y 96, up to y 0), with the parts asked for.
  void Make(bool vertical, int parts = kAll) {
    const double w = vertical ? 20 : 200;
    const double h = vertical ? 100 : 20;
    RCPtr<VL::LControlDescriptor> d = test::AddPart(descriptor, u"meter", kMeterClass, 10, 10, w, h);
    if (parts & kOverlay) test::AddPart(d, u"activeOverlay", test::kTestClass, 0, 0, w, h);
    if (parts & (kPeaks | kPeakLoOnly)) {
      // peakLo is 4 pixels thick along its track. Horizontally it is 4 x 20 at x 0; vertically it
      // is 20 x 4 at y 96, so its track runs from y 96 up to y 0.
      test::AddPart(d, u"peakLo", test::kTestClass, 0, vertical ? 96 : 0, vertical ? 20 : 4, vertical ? 4 : 20);
    }
    // peakHi is a 4 x 4 part, at x 196 on a horizontal meter or at the top-left corner on a
    // vertical one.
    if (parts & kPeaks) test::AddPart(d, u"peakHi", test::kTestClass, vertical ? 0 : 196, 0, 4, 4);
    if (parts & kClip) {
      // The clip light is a button with one opaque look for each of the button class's kLookCount
      // looks.
      test::AddPart(d, u"clipButton", kButtonClass, 0, 0, 8, 8,
                    std::vector<RCPtr<VL::LLookDescriptor>>(VL::LButton::kLookCount, test::OpaqueLook()));
    }
    root = test::Create(descriptor);
    Attach(root, 300, 200);
    meter = RCPtr<LLevelMeter>(root->FindChildByName(u"meter"));
    ASSERT_TRUE(meter);
    // Only unlatching and value changes are logged; the clip and focus checks read the meter
    // directly.
    log->Listen(meter, {VL::NID_CLIPLIGHT_UNLATCHED, VL::NID_VALUE_CHANGE});
  }
  RCPtr<VL::LControl> Part(const char16_t* name) const { return RCPtr<VL::LControl>(meter->FindChildByName(name)); }
  // A press and release at (2, 2), inside the 8 x 8 button, with the button word set to match each
  // event, as a real click would have it.
  void ClickClip() {
    RCPtr<VL::LControl> clip = Part(u"clipButton");
    clip->OnMouseEnter();
    services.mouseButtons = 1;
    clip->OnMouseDown(VL::LMouseButtonParam::Create(1, {2, 2}, 0, false, 1));
    services.mouseButtons = 0;
    clip->OnMouseUp(VL::LMouseButtonParam::Create(1, {2, 2}, 0, false, 0));
  }

  RCPtr<VL::LControlDescriptor> descriptor;
  RCPtr<TestControl> root;
  RCPtr<LLevelMeter> meter;
  RCPtr<NotificationLog> log;
};

TEST_F(LevelMeterTest, AHorizontalOverlayCoversTheLitPartAndHidesBelowOnePixel) {
  Make(false);
  EXPECT_EQ(meter->GetOrientation(), 0);
  RCPtr<VL::LControl> overlay = Part(u"activeOverlay");
  EXPECT_FALSE(overlay->IsVisible(0)) << "hidden until a level shows it";
  struct Case {
    double level;
    bool shown;
    double width;
  };
  // 200 x 0.002 = 0.4 pixel rounds to 0; a level past the end is the meter's whole width.
  for (const Case& c : {Case{0.5, true, 100}, Case{0.002, false, 0}, Case{0.0025, true, 1}, Case{1.5, true, 200}}) {
    // 0.5 gives 100 of 200 pixels. 0.0025 gives 0.5 pixel, which rounds up to 1 and shows the
    // overlay. 1.5 is capped at the whole 200.
    meter->SetLevels(c.level, 0.0);
    EXPECT_EQ(overlay->IsVisible(0), c.shown) << c.level;
    if (c.shown) {
      EXPECT_EQ(overlay->GetFrame().width, c.width) << c.level;
    }
  }
  // After the 1.5 update the meter's value reads 1.0, so the stored level is clamped to the
  // range's end as well.
  EXPECT_DOUBLE_EQ(meter->GetValue(), 1.0);
}

TEST_F(LevelMeterTest, AVerticalOverlayCoversTheUnlitPartAndThePeakClimbsFromTheBottom) {
  Make(true);
  EXPECT_EQ(meter->GetOrientation(), 1);
  meter->SetLevels(0.25, 0.5);
  RCPtr<VL::LControl> overlay = Part(u"activeOverlay");
  EXPECT_TRUE(overlay->IsVisible(0));
  // The vertical overlay covers what is not lit: 100 x (1 - 0.25) = 75 pixels.
  EXPECT_EQ(overlay->GetFrame().height, 75);
  RCPtr<VL::LControl> peak = Part(u"peakLo");
  EXPECT_TRUE(peak->IsVisible(0));
  // A peak of 0.5 on the track from 96 to 0 lands at 96 - 0.5 x 96 = 48.
  EXPECT_EQ(peak->GetFrame().y, 48) << "halfway up the track from 96 to 0";
  meter->SetLevels(1.0, 1.0);
  EXPECT_FALSE(overlay->IsVisible(0)) << "nothing unlit";
  EXPECT_EQ(peak->GetFrame().y, 0);
}

TEST_F(LevelMeterTest, ThePeakMarkerMovesAlongItsTrackAndHidesAtZero) {
  Make(false);
  RCPtr<VL::LControl> peak = Part(u"peakLo");
  EXPECT_FALSE(peak->IsVisible(0));
  EXPECT_FALSE(Part(u"peakHi")->IsVisible(0));
  meter->SetLevels(0.2, 0.5);
  EXPECT_TRUE(peak->IsVisible(0));
  // A peak of 0.5 on the horizontal track from 0 to 196 lands at 0.5 x 196 = 98.
  EXPECT_EQ(peak->GetFrame().x, 98);
  meter->SetLevels(0.2, 0.0);
  EXPECT_FALSE(peak->IsVisible(0));
}

TEST_F(LevelMeterTest, TheClipLightFollowsTheClipWordAndLatchesUntilClicked) {
  Make(false);
  // Updates in order: the clip word given, whether the light is lit after it.
  struct Step {
    int32_t word;
    bool lit;
  };
  // Without latching, the light is expected lit only on an update whose clip word differs from the
  // one before; repeating a word turns it off again.
  const Step plain[] = {{0, false}, {1, true}, {1, false}, {2, true}, {2, false}};
  for (const Step& s : plain) {
    meter->SetLevelsWithClip(0.5, 0.0, s.word);
    EXPECT_EQ(meter->IsClipLit(), s.lit) << "not latching, word " << s.word;
  }
  // The clip state read back is the last word stored, 2.
  EXPECT_EQ(meter->GetClipState(), 2);
  ClickClip();
  EXPECT_EQ(log->Count(VL::NID_CLIPLIGHT_UNLATCHED), 0) << "a light that does not latch is not clicked off";

  EXPECT_EQ(meter->SetClipLatch(true), 0);
  // With latching on, the light stays lit through repeats of the same word until a click unlatches
  // it.
  const Step latching[] = {{3, true}, {3, true}, {3, true}};
  for (const Step& s : latching) {
    meter->SetLevelsWithClip(0.5, 0.0, s.word);
    EXPECT_EQ(meter->IsClipLit(), s.lit) << "latching, word " << s.word;
  }
  ClickClip();
  EXPECT_FALSE(meter->IsClipLit());
  EXPECT_EQ(log->Count(VL::NID_CLIPLIGHT_UNLATCHED), 1);
  ClickClip();
  EXPECT_EQ(log->Count(VL::NID_CLIPLIGHT_UNLATCHED), 1) << "an unlit light raises nothing";

  // Word 4 differs from the stored 3, so the light comes on before the latch is switched off.
  meter->SetLevelsWithClip(0.5, 0.0, 4);
  ASSERT_TRUE(meter->IsClipLit());
  EXPECT_EQ(meter->SetClipLatch(false), 0);
  EXPECT_FALSE(meter->IsClipLit()) << "changing the latch switches the light off";
  meter->SetLevelsWithClip(0.5, 0.0, 5);
  ClickClip();
  EXPECT_EQ(log->Count(VL::NID_CLIPLIGHT_UNLATCHED), 1) << "no longer listening to the light";
  // SetClipState only stores the word; the light is still the one lit by word 5.
  meter->SetClipState(9);
  EXPECT_TRUE(meter->IsClipLit()) << "storing a word leaves the light alone";
}

TEST_F(LevelMeterTest, AValueSetFromOutsideIsTheLevelAndNobodyTakesTheFocus) {
  Make(false);
  // Word 7 and a peak are stored first, so the checks below can show that SetValue replaces only
  // the level.
  meter->SetLevelsWithClip(0.1, 0.5, 7);
  log->received.clear();
  meter->SetValue(0.75);
  // 0.75 x 200 = 150 pixels of overlay.
  EXPECT_EQ(Part(u"activeOverlay")->GetFrame().width, 150);
  EXPECT_FALSE(Part(u"peakLo")->IsVisible(0)) << "a value carries no peak";
  EXPECT_EQ(meter->GetClipState(), 7);
  EXPECT_EQ(log->Count(VL::NID_VALUE_CHANGE), 1);
  // The overlay, both peak markers, the clip button and the meter itself all refuse the focus.
  for (const char16_t* name : {u"activeOverlay", u"peakLo", u"peakHi", u"clipButton"})
    EXPECT_TRUE(Part(name)->IsNotFocusable(false)) << VL::StringT<WCHAR, char>(name).ToNarrow().GetText();
  EXPECT_TRUE(meter->IsNotFocusable(false));
  EXPECT_TRUE(Part(u"peakLo")->UsesParentToolTip());
  EXPECT_TRUE(Part(u"activeOverlay")->UsesParentToolTip());
}

TEST_F(LevelMeterTest, AMeterWithoutPartsShowsWhatItHas) {
  struct Case {
    const char* what;
    int parts;
    bool peak;
  };
  // None of these cases has a clip button, which is why SetClipLatch fails in each of them.
  for (const Case& c : {Case{"nothing", 0, false}, Case{"no peakHi", kOverlay | kPeakLoOnly, false},
                        Case{"no clip button", kOverlay | kPeaks, true}}) {
    SCOPED_TRACE(c.what);
    descriptor = test::Describe(u"root", {test::OpaqueLook()});
    Make(false, c.parts);
    EXPECT_EQ(meter->HasPeakDisplay(), c.peak);
    // Levels are still accepted and stored with parts missing; only the clip light stays dark, as
    // there is no button to light.
    EXPECT_EQ(meter->SetLevelsWithClip(0.5, 0.5, 1), 0);
    EXPECT_DOUBLE_EQ(meter->GetValue(), 0.5);
    EXPECT_FALSE(meter->IsClipLit());
    EXPECT_EQ(meter->SetClipLatch(true), E_FAIL);
    if (c.parts & kPeakLoOnly) {
      EXPECT_FALSE(Part(u"peakLo")->IsVisible(0)) << "hidden, and never shown";
    }
    // The window lets go of the tree and the references are dropped before the next case builds a
    // new descriptor.
    window->SetRootControl(nullptr);
    meter = nullptr;
    root = nullptr;
  }
}

}  // namespace
