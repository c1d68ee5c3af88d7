/*
 * Drives the panel from its own thread. The constructor makes the script the one Current returns,
 * the application calls Step after each notification pass, and Step reads the controls by path and
 * acts on its stage. It moves on only once the unit or the driver shows the change. Fail jumps to
 * closing, and Report judges the run after the message loop returns.
 */
#include "PanelScript.h"

#include <sim/UserSurface.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>

#include "Application.h"
#include "ControlPath.h"
#include "Controls/ComboBox.h"
#include "HalvernInterface.h"
#include "System/RootWindow.h"

namespace panelrun {
namespace {

// A step that outlasts this is hung: in the sanitizer build on a busy machine a step can take many times its
// usual second.
constexpr auto kStageLimit = std::chrono::seconds(60);
// Set by the constructor and cleared by the destructor; while it is null, the application's idle
// pass runs no step.
Script* g_current = nullptr;

std::string Narrow(const VL::StringT<WCHAR, char>& text) { return text.ToNarrow().GetText(); }

VL::RCPtr<VL::LComboBox> Combo(const VL::ConstRCPtr<VL::LControl>& root, const char* path) {
  return VL::RCPtr<VL::LComboBox>(VL::ConstRCPtr<VL::LComboBox>(FindControlByPath(root, path)));
}

constexpr char kRates[] = "viewDevice/panelDriverStandardProperties/panelSampleRate/comboBoxSampleRate";
constexpr char kSizes[] = "viewDevice/panelDriverStandardProperties/panelBufferSize/comboBoxBuffer";
constexpr char kClocks[] = "viewDevice/panelDriverStandardProperties/comboBoxClockSource";
constexpr char kSlider[] = "viewDevice/panelDriverStandardProperties/panelBufferSize/slider";
constexpr char kSizeLabel[] = "viewDevice/panelDriverStandardProperties/panelBufferSize/labelValue";

// The buffer size the page shows: the list's in doubling mode, the value label's in step mode.
std::string ShownSize(const VL::ConstRCPtr<VL::LControl>& main, const VL::LComboBox& sizes) {
  return sizes.GetLayoutRules()->visible ? Narrow(sizes.GetText()) : ControlTextByPath(main, kSizeLabel);
}

// Without an engine, the Variant stays as constructed and its ToInt32 is returned.
int StoredValue(LApplication& application, int id) {
  VL::RCPtr<LRootModuleEngine> engine{application.GetEngine()};
  VL::Variant value;
  if (engine) engine->GetParamValue(id, value);
  return value.ToInt32();
}

}  // namespace

Script::Script(hw::EmulatedInterface& unit, std::string picture)
    : unit_(unit), picture_(std::move(picture)), stageStart_(std::chrono::steady_clock::now()) {
  g_current = this;
}

Script::~Script() { g_current = nullptr; }

Script* Script::Current() { return g_current; }

void Script::Fail(const std::string& why) {
  failed_ = true;
  lines_.push_back("FAILED: " + why);
  stage_ = Stage::kClose;
}

// The clock restarts only when a stage is done, so each stage gets the whole kStageLimit from the
// step that entered it.
void Script::Advance(bool done, Stage next, const char* what) {
  if (done) {
    stage_ = next;
    stageStart_ = std::chrono::steady_clock::now();
  } else if (std::chrono::steady_clock::now() - stageStart_ > kStageLimit) {
    Fail(std::string("timed out waiting for ") + what);
  }
}

void Script::Step(LApplication& application) {
  VL::LRootWindow* window = application.GetRootWindowCount() > 0 ? application.GetRootWindow(0) : nullptr;
  VL::ConstRCPtr<VL::LControl> main = window ? window->GetRootControl() : nullptr;
  // Before the window exists, only the first stage is timed; a later stage without a window simply
  // waits.
  if (!main) {
    if (stage_ == Stage::kWaitForUnit) Advance(false, stage_, "the main window");
    return;
  }
  HWND hwnd = static_cast<HWND>(window->GetOSServices() ? window->GetOSServices()->GetNativeHandle() : nullptr);
  VL::RCPtr<VL::LComboBox> rates = Combo(main, kRates);
  VL::RCPtr<VL::LComboBox> sizes = Combo(main, kSizes);
  VL::RCPtr<VL::LComboBox> clocks = Combo(main, kClocks);
  switch (stage_) {
    case Stage::kWaitForUnit: {
      const std::string attached = ControlTextByPath(main, "viewDevice/labelAttachedState");
      // Waits until the attached label reads "Hardware Connected", all three lists are found, the
      // rate list has items and a buffer size shows.
      const bool shown = attached == "Hardware Connected" && rates && sizes && clocks && rates->GetItemCount() > 0 &&
                         !ShownSize(main, *sizes).empty();
      Advance(shown, Stage::kRate, "the unit's values");
      if (!shown) return;
      lines_.push_back("shown: " + attached + ", " + ControlTextByPath(main, "viewDevice/labelStreamingStatus") + ", " +
                       ControlTextByPath(main, "viewDevice/labelProductName") + ", version " +
                       ControlTextByPath(main, "viewDevice/labelVersionNumber") + ", " + Narrow(rates->GetText()) +
                       " Hz, buffer " + ShownSize(main, *sizes) + ", clock " + Narrow(clocks->GetText()));
      // The window is painted before capture so the picture holds the values just logged; without
      // a window handle, this step fails the run.
      if (hwnd) UpdateWindow(hwnd);
      const std::string path = std::filesystem::absolute(picture_).string();
      if (hwnd && sim::WriteWindowPng(hwnd, path)) {
        lines_.push_back("picture of the panel's window: " + path);
      } else {
        Fail("cannot write the window's picture to " + path);
        return;
      }
      // Another rate of the list than the unit's.
      const std::string current = std::to_string(unit_.SampleRate());
      // The first item that differs from the unit's rate is chosen. If none differs, nothing is
      // selected and the next stage finds the rate already matching.
      for (uint32_t i = 0; i < rates->GetItemCount(); ++i) {
        if (Narrow(rates->GetItemText(static_cast<int>(i))) != current) {
          rates->SetSelectedIndex(static_cast<int>(i));
          break;
        }
      }
      return;
    }
    case Stage::kRate: {
      const std::string chosen = Narrow(rates->GetText());
      const bool done = std::to_string(unit_.SampleRate()) == chosen;
      Advance(done, Stage::kBuffer, "the unit's new sample rate");
      if (!done) return;
      lines_.push_back("sample rate " + chosen + " Hz: chosen in the panel, the unit's clock runs at " +
                       std::to_string(unit_.SampleRate()) + " Hz");
      if (sizes->GetLayoutRules()->visible) {
        const int index = sizes->GetSelectedIndex();
        // Picks the neighbouring size: index 3 becomes 2, and index 0, having none below, becomes
        // 1.
        sizes->SetSelectedIndex(index > 0 ? index - 1 : index + 1);
      } else if (VL::RCPtr<VL::LControl> slider = FindControlByPath(main, kSlider)) {
        // One step of the slider, as the arrow keys move it.
        const double position = slider->ValueFromNormalized(slider->GetValue());
        // Stepped in the slider's value units: a position of 5 goes to 4, while a position below
        // 1, such as 0, goes up to 1.
        slider->SetValue(slider->NormalizedFromValue(position >= 1 ? position - 1 : position + 1));
      }
      return;
    }
    case Stage::kBuffer: {
      const std::string chosen = ShownSize(main, *sizes);
      const bool done = std::to_string(StoredValue(application, PARAM_BUFFER_SIZE)) == chosen;
      Advance(done, Stage::kClock, "the driver's new buffer size");
      if (!done) return;
      lines_.push_back("buffer size " + chosen + " samples: chosen in the panel, taken by the driver");
      // With fewer than two clock sources there is nothing to switch to, so the clock stage is
      // skipped.
      if (clocks->GetItemCount() < 2) {
        lines_.push_back("clock source: the unit lists only " + Narrow(clocks->GetText()));
        stage_ = Stage::kClose;
        return;
      }
      // The unit's selector is recorded so the clock stage can wait for it to move; the chosen
      // index is 1 when 0 is selected, otherwise 0.
      chosenSelector_ = unit_.ClockSelectorValue();
      chosenClock_ = clocks->GetSelectedIndex() == 0 ? 1 : 0;
      clocks->SetSelectedIndex(chosenClock_);
      return;
    }
    case Stage::kClock: {
      // Both must hold: the unit's selector has left the recorded value, and the engine stores the
      // chosen index.
      const bool done = unit_.ClockSelectorValue() != chosenSelector_ &&
                        StoredValue(application, PARAM_CLOCK_SOURCE) == chosenClock_;
      Advance(done, Stage::kClose, "the unit's new clock source");
      if (!done) return;
      lines_.push_back("clock source " + Narrow(clocks->GetText()) + ": chosen in the panel, the unit's selector at " +
                       std::to_string(unit_.ClockSelectorValue()) + "; the sample-rate list is " +
                       (FindControlByPath(main, "viewDevice/panelDriverStandardProperties/panelSampleRate")->IsEnabled(false)
                            ? "enabled"
                            : "disabled"));
      return;
    }
    case Stage::kClose:
      // Closed through the system menu's command, as a user's click would be; without a handle
      // nothing is posted, yet the stage still ends.
      if (hwnd) PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      stage_ = Stage::kDone;
      return;
    default:
      return;
  }
}

bool Script::Report(int exitCode) const {
  for (const std::string& line : lines_) std::printf("panel: %s\n", line.c_str());
  // A run cut short by Fail also reaches kDone through kClose, so failed_ is what tells it apart;
  // the panel returns 1 when closed as expected.
  const bool passed = !failed_ && stage_ == Stage::kDone && exitCode == 1;
  std::printf("panel: closed with exit code %d; %s\n", exitCode, passed ? "passed" : "FAILED");
  return passed;
}

}  // namespace panelrun
