// The driver-properties page with its sample-rate and buffer-size pages, end to end: the engine on the
// scripted Halvern feeds the unit's values through the main control, the user's choices are made on the
// real combo boxes, slider and buttons, and the library's log tells what reached the unit. A value the unit
// reported is never written back to it; what a page raises for another identifier meanwhile is (a size or
// clock index that waited for its list, the rate of a list whose selection moved).
#include <gtest/gtest.h>

#include <thread>

#include "Common/BufferSizePanel.h"
#include "Common/DriverStandardPropertiesPanel.h"
#include "Common/SampleRatePanel.h"
#include "Controls/Button.h"
#include "Controls/ComboBox.h"
#include "Controls/Slider.h"
#include "Notification/NotificationNames.h"
#include "PanelFixture.h"
#include "Utilities/PackedListWriter.h"
#include "Utilities/VariantPair.h"

namespace {

using test::List;
using VL::BoolVariant;
using VL::DoubleVariant;
using VL::Int32Variant;
using VL::PackedListWriter;

constexpr char kPage[] = "viewDevice/panelDriverStandardProperties";

VL::Variant Range(int32_t minimum, int32_t maximum, int32_t step) {
  return List(PackedListWriter().AddInt32(minimum).AddInt32(maximum).AddInt32(step));
}

VL::Variant RateList(int32_t current, int32_t locked, std::initializer_list<double> rates) {
  PackedListWriter writer;
  writer.AddInt32(current).AddInt32(locked);
  for (double rate : rates) writer.AddDouble(rate);
  return List(writer);
}

VL::Variant ClockList(std::initializer_list<int32_t> typeCodes) {
  PackedListWriter writer;
  for (int32_t code : typeCodes) writer.AddList(PackedListWriter().AddInt32(code).AddInt32(0));
  return List(writer);
}

class PagesTest : public test::PanelTest {
 protected:
  template <class T>
  VL::RCPtr<T> Get(const std::string& path) const {
    VL::RCPtr<T> control(VL::ConstRCPtr<T>(Find(path.c_str())));
    EXPECT_TRUE(control) << path;
    return control;
  }
  VL::RCPtr<VL::LComboBox> Combo(const char* path) const { return Get<VL::LComboBox>(std::string(kPage) + "/" + path); }
  VL::RCPtr<VL::LComboBox> RateCombo() const { return Combo("panelSampleRate/comboBoxSampleRate"); }
  VL::RCPtr<VL::LComboBox> BufferCombo() const { return Combo("panelBufferSize/comboBoxBuffer"); }
  VL::RCPtr<VL::LComboBox> ClockCombo() const { return Combo("comboBoxClockSource"); }
  VL::RCPtr<VL::LControl> Child(const char* path) const { return Find((std::string(kPage) + "/" + path).c_str()); }
  std::string ChildText(const char* path) const { return Text((std::string(kPage) + "/" + path).c_str()); }

  static std::vector<std::string> Items(const VL::LComboBox& combo) {
    std::vector<std::string> items;
    for (uint32_t i = 0; i < combo.GetItemCount(); ++i) items.push_back(test::Narrow(combo.GetItemText(static_cast<int>(i))));
    return items;
  }
  int AllWrites() const {
    int writes = 0;
    for (int id = 0; id < kDeviceParamCount; ++id) writes += Writes(id);
    return writes;
  }
  // One device value handed to the main control as the engine's notification would.
  void Deliver(int id, const VL::Variant& value) {
    test::Center()->Post(VL::LNotification::Create(VL::NID_PARAM_MODULE_STATE_CHANGE,
                                                   VL::LVariantPair::Create(static_cast<unsigned>(id), value)));
    Pump();
  }
};

TEST_F(PagesTest, TheConnectedUnitFillsTheRateBufferAndClockListsAndWritesOnlyTheRateItsListSelects) {
  Start();
  VL::RCPtr<VL::LComboBox> rates = RateCombo();
  ASSERT_TRUE(rates);
  EXPECT_EQ(Items(*rates), (std::vector<std::string>{"44100", "48000", "88200", "96000"}));
  EXPECT_EQ(rates->GetSelectedIndex(), 1);
  EXPECT_EQ(test::Narrow(rates->GetText()), "48000");
  EXPECT_TRUE(rates->IsEnabled(true));

  VL::RCPtr<VL::LComboBox> sizes = BufferCombo();
  ASSERT_TRUE(sizes);
  EXPECT_EQ(Items(*sizes), (std::vector<std::string>{"32", "64", "128", "256", "512", "1024", "2048"}));
  EXPECT_EQ(sizes->GetSelectedIndex(), 4);
  EXPECT_EQ(test::Narrow(sizes->GetText()), "512");
  EXPECT_TRUE(sizes->GetLayoutRules()->visible);
  EXPECT_FALSE(Child("panelBufferSize/slider")->GetLayoutRules()->visible);
  EXPECT_FALSE(Child("panelBufferSize/labelValue")->GetLayoutRules()->visible);
  EXPECT_TRUE(Child("panelBufferSize/labelBufferSize")->GetLayoutRules()->visible);

  VL::RCPtr<VL::LComboBox> clocks = ClockCombo();
  ASSERT_TRUE(clocks);
  EXPECT_EQ(Items(*clocks), (std::vector<std::string>{"Internal"}));
  EXPECT_EQ(clocks->GetSelectedIndex(), 0);
  EXPECT_TRUE(Child("panelSampleRate")->IsEnabled(false));

  // Clock status 1: neither warning; the latencies are written but stay hidden.
  EXPECT_FALSE(Child("labelClockExternalAbsent")->GetLayoutRules()->visible);
  EXPECT_FALSE(Child("labelClockRateMismatch")->GetLayoutRules()->visible);
  EXPECT_TRUE(Child("labelBufferInfo")->GetLayoutRules()->visible);
  EXPECT_EQ(ChildText("labelInputLatency"), "160");
  EXPECT_EQ(ChildText("labelOutputLatency"), "224");
  EXPECT_EQ(ChildText("labelRoundTripLatency"), "384");
  for (const char* label : {"labelInputLatency", "labelInputLatencyLabel", "labelRoundTripLatency"})
    EXPECT_FALSE(Child(label)->GetLayoutRules()->visible) << label;

  // The rate list's first selection raises its rate, which goes to the unit (the list, not the rate, was
  // being applied), and so does the clock index selected when its list came; the unit holds both already.
  EXPECT_EQ(Writes(PARAM_SAMPLE_RATE), 1) << halvern.Log();
  EXPECT_EQ(Writes(PARAM_CLOCK_SOURCE), 1) << halvern.Log();
  EXPECT_EQ(AllWrites(), 2) << halvern.Log();
  EXPECT_EQ(Held(PARAM_SAMPLE_RATE), DoubleVariant(48000));
  EXPECT_EQ(Held(PARAM_CLOCK_SOURCE), Int32Variant(0));
}

TEST_F(PagesTest, AUsersBufferSizeIsWrittenOnceAndTheUnitsAnswersComeBackWithoutASecondWrite) {
  Start();
  VL::RCPtr<VL::LComboBox> sizes = BufferCombo();
  ASSERT_TRUE(sizes);
  sizes->SetSelectedIndex(5);
  EXPECT_EQ(Writes(PARAM_BUFFER_SIZE), 1) << halvern.Log();
  Pump();
  // The unit confirms from its own thread: nothing changes and nothing is written again.
  Report(PARAM_BUFFER_SIZE, Int32Variant(1024));
  Pump();
  EXPECT_EQ(sizes->GetSelectedIndex(), 5);
  // The unit settles on another size of its own: the page follows it without writing.
  Report(PARAM_BUFFER_SIZE, Int32Variant(256));
  Pump();
  EXPECT_EQ(sizes->GetSelectedIndex(), 3);
  EXPECT_EQ(test::Narrow(sizes->GetText()), "256");
  EXPECT_EQ(Writes(PARAM_BUFFER_SIZE), 1) << halvern.Log();
  EXPECT_EQ(AllWrites(), 3) << "the size, and at the start the rate and the clock index";
}

TEST_F(PagesTest, ARateListWhoseSelectionMovesWritesItsRateAndTheUnitsRateIsNotWrittenBack) {
  Start();
  ASSERT_EQ(Writes(PARAM_SAMPLE_RATE), 1) << "the first list's selection";
  Report(PARAM_SAMPLE_RATE_LIST, RateList(3, -1, {44100, 48000, 88200, 96000}));
  Pump();
  VL::RCPtr<VL::LComboBox> rates = RateCombo();
  EXPECT_EQ(rates->GetSelectedIndex(), 3);
  EXPECT_EQ(test::Narrow(rates->GetText()), "96000");
  EXPECT_EQ(Writes(PARAM_SAMPLE_RATE), 2) << halvern.Log();
  EXPECT_EQ(Held(PARAM_SAMPLE_RATE), DoubleVariant(96000));
  // The unit's rate itself is only shown.
  Report(PARAM_SAMPLE_RATE, DoubleVariant(96000));
  Pump();
  EXPECT_EQ(Writes(PARAM_SAMPLE_RATE), 2) << halvern.Log();
  // A locked list at the selected rate disables the choice and moves nothing.
  Report(PARAM_SAMPLE_RATE_LIST, RateList(0, 3, {44100, 48000, 88200, 96000}));
  Pump();
  EXPECT_EQ(rates->GetSelectedIndex(), 3);
  EXPECT_FALSE(rates->IsEnabled(false));
  EXPECT_EQ(Writes(PARAM_SAMPLE_RATE), 2) << halvern.Log();

  // The user's pick of an unlocked list goes to the unit once.
  Report(PARAM_SAMPLE_RATE_LIST, RateList(1, -1, {44100, 48000}));
  Pump();
  ASSERT_EQ(Writes(PARAM_SAMPLE_RATE), 3) << "the new list's selection";
  ASSERT_TRUE(rates->IsEnabled(false));
  rates->SetSelectedIndex(0);
  Pump();
  EXPECT_EQ(Writes(PARAM_SAMPLE_RATE), 4) << halvern.Log();
  EXPECT_EQ(Held(PARAM_SAMPLE_RATE), DoubleVariant(44100));
  EXPECT_EQ(Writes(PARAM_BUFFER_SIZE), 0) << halvern.Log();
}

TEST_F(PagesTest, ChoosingAnExternalClockWritesItOnceAndTheUnitsAnswerDisablesTheRatePage) {
  Start();
  Report(PARAM_CLOCK_SOURCE_LIST, ClockList({0, 0x77726463, 0x61736275}));
  Pump();
  VL::RCPtr<VL::LComboBox> clocks = ClockCombo();
  EXPECT_EQ(Items(*clocks), (std::vector<std::string>{"Internal", "Word Clock", "AES"}));
  EXPECT_EQ(clocks->GetSelectedIndex(), 0);

  ASSERT_EQ(Writes(PARAM_CLOCK_SOURCE), 1) << "the start's";
  clocks->SetSelectedIndex(1);
  EXPECT_EQ(Writes(PARAM_CLOCK_SOURCE), 2) << halvern.Log();
  Pump();
  EXPECT_FALSE(Child("panelSampleRate")->IsEnabled(false));
  // With the external clock the field shows the unit's rate, whatever the list says; the list keeps its
  // selection, also for a rate it does not hold.
  for (double rate : {44100.0, 32000.0}) {
    Report(PARAM_SAMPLE_RATE, DoubleVariant(rate));
    Pump();
    EXPECT_EQ(test::Narrow(RateCombo()->GetText()), std::to_string(static_cast<int>(rate)));
    EXPECT_EQ(RateCombo()->GetSelectedIndex(), 1) << rate;
  }

  // The unit goes back to its internal clock by itself: the page follows without writing.
  Report(PARAM_CLOCK_SOURCE, Int32Variant(0));
  Pump();
  EXPECT_TRUE(Child("panelSampleRate")->IsEnabled(false));
  EXPECT_EQ(test::Narrow(RateCombo()->GetText()), "48000");
  EXPECT_EQ(clocks->GetSelectedIndex(), 0);
  EXPECT_EQ(Writes(PARAM_CLOCK_SOURCE), 2) << halvern.Log();
}

TEST_F(PagesTest, AThousandChangesFromTheLibrarysThreadEndOnTheLastValuesWithNoSizeWritten) {
  Start();
  const int sizes[] = {64, 128, 256, 2048};
  const double rates[] = {44100, 48000, 88200, 96000};
  // Sizes, rate lists and rates, the last of each at i = 999: 2048, list index 1, 48000 Hz.
  for (int i = 0; i < 1000; ++i) {
    const int rate = (i / 3) % 4;
    VL::Variant size = Int32Variant(sizes[i % 4]);
    VL::Variant list = RateList(rate, -1, {44100, 48000, 88200, 96000});
    VL::Variant current = DoubleVariant(rates[rate]);
    ASSERT_EQ(halvern.Report(&device, PARAM_BUFFER_SIZE, &size, 0), 0);
    ASSERT_EQ(halvern.Report(&device, PARAM_SAMPLE_RATE_LIST, &list, 0), 0);
    ASSERT_EQ(halvern.Report(&device, PARAM_SAMPLE_RATE, &current, i == 999 ? 1 : 0), 0);
    if (i % 100 == 0) Pump();
  }
  Pump();
  EXPECT_EQ(test::Narrow(BufferCombo()->GetText()), "2048");
  EXPECT_EQ(RateCombo()->GetSelectedIndex(), 1);
  EXPECT_EQ(test::Narrow(RateCombo()->GetText()), "48000");
  // The lists' moving selections wrote their rates; the last one is the unit's.
  EXPECT_EQ(Held(PARAM_SAMPLE_RATE), DoubleVariant(48000));
  EXPECT_EQ(Writes(PARAM_BUFFER_SIZE), 0) << halvern.Log();
  EXPECT_EQ(Writes(PARAM_CLOCK_SOURCE), 1) << "the start's only: " << halvern.Log();
}

TEST_F(PagesTest, TheBufferSizeRangeDecidesTheListOrTheSliderAndBadRangesAreRefused) {
  Start();
  VL::RCPtr<VL::LBufferSizePanel> page = Get<VL::LBufferSizePanel>(std::string(kPage) + "/panelBufferSize");
  VL::RCPtr<VL::LSlider> slider = Get<VL::LSlider>(std::string(kPage) + "/panelBufferSize/slider");
  struct Row {
    const char* what;
    VL::Variant range;
    int result;
    std::vector<std::string> items;  // the list's sizes in doubling mode; empty in step mode
    const char* shown;               // the size the page shows afterwards
  } rows[] = {
      {"doubling to a power of two", Range(64, 1024, -1), 0, {"64", "128", "256", "512", "1024"}, "512"},
      {"the same range again", Range(64, 1024, -1), 1, {"64", "128", "256", "512", "1024"}, "512"},
      {"the last size is the maximum", Range(64, 1000, -1), 0, {"64", "128", "256", "512", "1000"}, "512"},
      // 512 is not on the new list: the next larger size.
      {"a size off the list moves up", Range(100, 1000, -1), 0, {"100", "200", "400", "800", "1000"}, "800"},
      {"one size, step 0", Range(32, 32, 0), 0, {"32"}, "32"},
      {"one size, doubling", Range(48, 48, -1), 0, {"48"}, "48"},
      {"a step of 0 below the maximum never ends", Range(64, 1024, 0), E_INVALIDARG, {"48"}, "48"},
      {"doubling from 0 never ends", Range(0, 1024, -1), E_INVALIDARG, {"48"}, "48"},
      {"a negative step other than -1", Range(64, 1024, -2), E_INVALIDARG, {"48"}, "48"},
      {"minimum above maximum", Range(2048, 1024, -1), E_INVALIDARG, {"48"}, "48"},
      {"two elements", List(PackedListWriter().AddInt32(64).AddInt32(1024)), E_INVALIDARG, {"48"}, "48"},
      {"not a list", Int32Variant(64), E_INVALIDARG, {"48"}, "48"},
      // Doubling near the top of the 32-bit range ends at the maximum instead of wrapping to 0.
      {"doubling near the top", Range(0x40000000, -1, -1), 0, {"1073741824", "2147483648", "4294967295"}, "1073741824"},
      {"steps of 64", Range(64, 256, 64), 0, {}, "256"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(page->SetBufferSizeRange(row.range), row.result);
    if (row.items.empty()) {
      EXPECT_EQ(page->GetStepMode(), VL::LBufferSizePanel::kStepping);
      EXPECT_TRUE(slider->GetLayoutRules()->visible);
      EXPECT_FALSE(BufferCombo()->GetLayoutRules()->visible);
      EXPECT_EQ(test::Narrow(Child("panelBufferSize/labelValue")->GetText()), row.shown);
    } else {
      EXPECT_EQ(page->GetStepMode(), VL::LBufferSizePanel::kDoubling);
      EXPECT_EQ(Items(*BufferCombo()), row.items);
      EXPECT_EQ(test::Narrow(BufferCombo()->GetText()), row.shown);
      EXPECT_FALSE(slider->GetLayoutRules()->visible);
    }
  }
  EXPECT_DOUBLE_EQ(slider->pageStep, 0.25);
  EXPECT_EQ(slider->ValueFromNormalized(1.0), 3.0);
  EXPECT_EQ(Writes(PARAM_BUFFER_SIZE), 0) << "a new range moves the size without raising it";
}

TEST_F(PagesTest, InStepModeEachButtonStepAndSliderMoveWritesItsSizeOnce) {
  Start();
  Report(PARAM_BUFFER_SIZE, Int32Variant(128));
  Report(PARAM_BUFFER_SIZE_RANGE, Range(64, 256, 64));
  Pump();
  ASSERT_EQ(Writes(PARAM_BUFFER_SIZE), 0);
  VL::RCPtr<VL::LBufferSizePanel> page = Get<VL::LBufferSizePanel>(std::string(kPage) + "/panelBufferSize");
  VL::RCPtr<VL::LButton> plus = Get<VL::LButton>(std::string(kPage) + "/panelBufferSize/buttonInc");
  VL::RCPtr<VL::LButton> minus = Get<VL::LButton>(std::string(kPage) + "/panelBufferSize/buttonDec");
  VL::RCPtr<VL::LSlider> slider = Get<VL::LSlider>(std::string(kPage) + "/panelBufferSize/slider");
  EXPECT_TRUE(plus->autoRepeat);
  EXPECT_DOUBLE_EQ(plus->repeatInterval, 0.25);
  EXPECT_DOUBLE_EQ(minus->firstRepeatDelay, 0.3);
  EXPECT_TRUE(slider->IsSquareLaw());
  EXPECT_TRUE(slider->notifyPendingIfUnchanged);

  const auto repeat = [](const VL::RCPtr<VL::LButton>& button) {
    button->Notify(VL::LNotification::Create(VL::NID_BUTTON_AUTOREPEAT, nullptr));
  };
  repeat(plus);
  EXPECT_EQ(Writes(PARAM_BUFFER_SIZE), 1) << halvern.Log();
  EXPECT_EQ(test::Narrow(Child("panelBufferSize/labelValue")->GetText()), "192");
  Pump();
  repeat(plus);
  repeat(plus);  // past the end: the maximum again
  EXPECT_EQ(page->GetCurrentIndex(), 3u);
  EXPECT_EQ(Writes(PARAM_BUFFER_SIZE), 3) << halvern.Log();
  Pump();
  // The slider moved by the user (paging, keys): one write of the size at its position.
  slider->SetValue(slider->NormalizedFromValue(1));
  EXPECT_EQ(test::Narrow(Child("panelBufferSize/labelValue")->GetText()), "128");
  EXPECT_EQ(Writes(PARAM_BUFFER_SIZE), 4) << halvern.Log();
  repeat(minus);
  repeat(minus);
  repeat(minus);  // at index 0 nothing happens
  EXPECT_EQ(page->GetCurrentIndex(), 0u);
  EXPECT_EQ(Writes(PARAM_BUFFER_SIZE), 5) << halvern.Log();
}

TEST_F(PagesTest, ANewRangeLeavesTheWindowOnTheSizeTheUnitHolds) {
  Start();
  struct Row {
    const char* what;
    VL::Variant range;
    const char* shown;  // in the list, or the value label in step mode
    int held;           // what the unit holds afterwards
    int writes;         // writes of the size so far
  } rows[] = {
      // The unit's 2048 is past the new maximum: the window shows 1000 and the unit is asked for it.
      {"the unit's size past the maximum", Range(64, 1000, -1), "1000", 1000, 1},
      // 1000 is no size of the new list: its next larger one, taken by the unit.
      {"the unit's size off the new list", Range(64, 4096, -1), "1024", 1024, 2},
      // On the new list: shown as it is, nothing written.
      {"the unit's size on the new list", Range(64, 4096, 32), "1024", 1024, 2},
      {"the unit's size above the new minimum", Range(2048, 4096, 64), "2048", 2048, 3},
  };
  Report(PARAM_BUFFER_SIZE, Int32Variant(2048));
  Pump();
  ASSERT_EQ(test::Narrow(BufferCombo()->GetText()), "2048");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Report(PARAM_BUFFER_SIZE_RANGE, row.range);
    Pump();
    const bool doubling = BufferCombo()->GetLayoutRules()->visible;
    EXPECT_EQ(doubling ? test::Narrow(BufferCombo()->GetText()) : ChildText("panelBufferSize/labelValue"), row.shown);
    EXPECT_EQ(Held(PARAM_BUFFER_SIZE), Int32Variant(row.held));
    EXPECT_EQ(Writes(PARAM_BUFFER_SIZE), row.writes) << halvern.Log();
  }
}

TEST_F(PagesTest, AChoiceThatDoesNotReachTheUnitGoesBackToWhatTheUnitHolds) {
  Start();
  Report(PARAM_CLOCK_SOURCE_LIST, ClockList({0, 0x77726463}));
  Pump();
  struct Row {
    const char* what;
    ParamID id;
    const char* combo;
    int choice;
    const char* held;  // the text the unit's value shows
  } rows[] = {
      {"a rate", PARAM_SAMPLE_RATE, "panelSampleRate/comboBoxSampleRate", 0, "48000"},
      {"a buffer size", PARAM_BUFFER_SIZE, "panelBufferSize/comboBoxBuffer", 5, "512"},
      {"a clock source", PARAM_CLOCK_SOURCE, "comboBoxClockSource", 1, "Internal"},
  };
  // The unit refuses each write; then it is pulled out before it is reported gone, and every write fails.
  for (bool gone : {false, true}) {
    if (gone) {
      ASSERT_EQ(halvern.RemoveDevice(&device), 0);
    }
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.what) + (gone ? ", the unit gone" : ", refused"));
      if (!gone) {
        ASSERT_EQ(halvern.RefuseWrites(&device, row.id, -5), 0);
      }
      VL::RCPtr<VL::LComboBox> combo = Combo(row.combo);
      const int writes = Writes(row.id);
      combo->SetSelectedIndex(row.choice);
      Pump();
      EXPECT_EQ(Writes(row.id), writes + 1) << halvern.Log();
      EXPECT_EQ(test::Narrow(combo->GetText()), row.held);
      EXPECT_NE(combo->GetSelectedIndex(), row.choice);
    }
  }
  EXPECT_TRUE(Child("panelSampleRate")->IsEnabled(false)) << "the internal clock is the unit's still";
}

TEST_F(PagesTest, WhileNoUnitIsAttachedThePagesControlsAreDisabled) {
  Start();
  VL::RCPtr<VL::LComboBox> rates = RateCombo();
  ASSERT_TRUE(rates->IsEnabled(true));
  ASSERT_EQ(halvern.RemoveDevice(&device), 0);
  Report(PARAM_ATTACHED_STATE, BoolVariant(false));
  Pump();
  EXPECT_EQ(Text("viewDevice/labelAttachedState"), "Hardware Not Connected");
  for (const char* path : {"panelSampleRate/comboBoxSampleRate", "panelBufferSize/comboBoxBuffer", "comboBoxClockSource"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(Combo(path)->IsEnabled(true));
    EXPECT_FALSE(Combo(path)->IsUsable());
  }
  // The unit's values stay as it last held them.
  EXPECT_EQ(test::Narrow(rates->GetText()), "48000");
  ASSERT_EQ(halvern.AddDevice(&device), 0);
  Report(PARAM_ATTACHED_STATE, BoolVariant(true));
  Pump();
  EXPECT_EQ(Text("viewDevice/labelAttachedState"), "Hardware Connected");
  EXPECT_TRUE(rates->IsEnabled(true));
}

// A unit that has no buffer-size range and no clock list yet: its size and clock index wait for them.
class PendingValuesTest : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    const VL::Variant none;
    for (ParamID id : {PARAM_BUFFER_SIZE_RANGE, PARAM_BUFFER_SIZE, PARAM_CLOCK_SOURCE, PARAM_CLOCK_SOURCE_LIST})
      ASSERT_EQ(halvern.SetValue(&device, id, &none), 0);
  }
};

TEST_F(PendingValuesTest, ASizeOrClockIndexThatWaitedForItsListIsShownAndTheUnitTakesWhatIsShown) {
  Start();
  Report(PARAM_BUFFER_SIZE, Int32Variant(300));
  Report(PARAM_CLOCK_SOURCE, Int32Variant(1));
  Pump();
  Report(PARAM_BUFFER_SIZE_RANGE, Range(32, 2048, -1));
  Pump();
  Report(PARAM_CLOCK_SOURCE_LIST, ClockList({0, 0x73706466}));
  Pump();
  // 300 is not a size of the list: the next larger one shows, and the unit is asked to hold it.
  EXPECT_EQ(test::Narrow(BufferCombo()->GetText()), "512");
  EXPECT_EQ(Writes(PARAM_BUFFER_SIZE), 1) << halvern.Log();
  EXPECT_EQ(Held(PARAM_BUFFER_SIZE), Int32Variant(512));
  // The index selected when its list came is written as the selection it makes.
  EXPECT_EQ(ClockCombo()->GetSelectedIndex(), 1);
  EXPECT_EQ(test::Narrow(ClockCombo()->GetText()), "S/PDIF Coax");
  EXPECT_FALSE(Child("panelSampleRate")->IsEnabled(false));
  EXPECT_EQ(Writes(PARAM_CLOCK_SOURCE), 1) << halvern.Log();
  EXPECT_EQ(Held(PARAM_CLOCK_SOURCE), Int32Variant(1));
}

TEST_F(PagesTest, ClockStatusLatenciesAndShortRateListsAsTheDeviceGivesThem) {
  Start();
  struct Row {
    int status;
    bool absent;
    bool mismatch;
  } rows[] = {{0, true, false}, {2, false, true}, {7, false, true}, {1, false, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.status);
    Deliver(PARAM_CLOCK_STATUS, Int32Variant(row.status));
    EXPECT_EQ(Child("labelClockExternalAbsent")->GetLayoutRules()->visible, row.absent);
    EXPECT_EQ(Child("labelClockRateMismatch")->GetLayoutRules()->visible, row.mismatch);
  }

  VL::Variant latencies = List(PackedListWriter().AddDouble(64.4).AddDouble(128.6));
  ASSERT_EQ(halvern.SetValue(&device, PARAM_LATENCIES, &latencies), 0);
  Deliver(PARAM_SAMPLE_RATE, DoubleVariant(48000));
  EXPECT_EQ(ChildText("labelInputLatency"), "64");
  EXPECT_EQ(ChildText("labelOutputLatency"), "129");
  EXPECT_EQ(ChildText("labelRoundTripLatency"), "193");

  // Lists without a rate are refused: the page keeps the rates it has.
  for (VL::Variant shortList : {List(PackedListWriter().AddInt32(0).AddInt32(-1)), List(PackedListWriter().AddInt32(0)),
                                Int32Variant(3)}) {
    Deliver(PARAM_SAMPLE_RATE_LIST, shortList);
    EXPECT_EQ(Items(*RateCombo()), (std::vector<std::string>{"44100", "48000", "88200", "96000"}));
  }
  EXPECT_EQ(AllWrites(), 2) << "the start's rate and clock index only: " << halvern.Log();
}

}  // namespace
