// The panel program on the simulated machine while its unit is pulled out and plugged back in, without a
// restart: with the unit gone the window says "Hardware Not Connected", its choices are disabled and a rate
// chosen anyway does not show as taken; with the unit back (the same unit, in the same port) the window
// says "Hardware Connected" again and a rate chosen in its list reaches the unit. Headless; the steps run
// one per idle pass on the panel's thread, the replug on a thread of its own (it waits for the removal).
#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Application.h"
#include "Application/MFCFrameworkAppBase.h"
#include "Controls/ComboBox.h"
#include "PanelProgramRun.h"
#include "SimulatedMachine.h"
#include "System/RootWindow.h"

namespace {

constexpr char kAttachedState[] = "viewDevice/labelAttachedState";
constexpr char kRates[] = "viewDevice/panelDriverStandardProperties/panelSampleRate/comboBoxSampleRate";

std::string Narrow(const VL::StringT<WCHAR, char>& text) { return text.ToNarrow().GetText(); }

// The index of a rate of the list other than the one shown; -1 without one.
int OtherRate(const VL::LComboBox& rates) {
  for (uint32_t i = 0; i < rates.GetItemCount(); ++i)
    if (rates.GetItemText(static_cast<int>(i)) != rates.GetText()) return static_cast<int>(i);
  return -1;
}

TEST(PanelUnplugTest, AUnitPulledOutShowsNotConnectedAndTakesNothingAndPluggedBackInIsServedAgain) {
  machine::SimulatedMachine machine;
  ASSERT_TRUE(machine.Ready()) << "the driver did not start the emulated interface";
  std::string error;
  ASSERT_TRUE(paneltest::InstallPanelProduct(&error)) << error;
  hw::EmulatedInterface& unit = machine.Interface();

  enum class Stage { kConnected, kGone, kBack, kChosen, kClose, kDone };
  Stage stage = Stage::kConnected;
  std::string failure;
  std::string rateWhileGone, shownAfterChoiceWhileGone;
  bool usableWhileGone = true;
  std::string chosen;
  std::atomic<bool> replugged{false};
  std::thread replug;
  auto stageStart = std::chrono::steady_clock::now();

  const auto step = [&](LApplication& application) {
    if (stage == Stage::kDone) return;
    if (stage != Stage::kClose && std::chrono::steady_clock::now() - stageStart > paneltest::kProgramHang) {
      failure = "timed out at stage " + std::to_string(static_cast<int>(stage));
      stage = Stage::kClose;
    }
    VL::LRootWindow* window = application.GetRootWindowCount() > 0 ? application.GetRootWindow(0) : nullptr;
    VL::ConstRCPtr<VL::LControl> main = window ? window->GetRootControl() : nullptr;
    VL::RCPtr<VL::LComboBox> rates(
        VL::ConstRCPtr<VL::LComboBox>(main ? panelrun::FindControlByPath(main, kRates) : nullptr));
    const std::string attached = main ? panelrun::ControlTextByPath(main, kAttachedState) : "";
    const auto next = [&](Stage to) {
      stage = to;
      stageStart = std::chrono::steady_clock::now();
    };
    switch (stage) {
      case Stage::kConnected:
        if (attached != "Hardware Connected" || !rates || rates->GetItemCount() < 2) return;
        machine.Unplug();
        next(Stage::kGone);
        return;
      case Stage::kGone: {
        if (attached != "Hardware Not Connected") return;
        usableWhileGone = rates->IsUsable();
        // A choice that arrives anyway (it was on its way as the unit went) reaches nothing.
        rateWhileGone = Narrow(rates->GetText());
        rates->SetSelectedIndex(OtherRate(*rates));
        shownAfterChoiceWhileGone = Narrow(rates->GetText());
        replug = std::thread([&] { replugged = machine.Replug(); });
        next(Stage::kBack);
        return;
      }
      case Stage::kBack: {
        if (attached != "Hardware Connected" || !rates->IsUsable() || OtherRate(*rates) < 0) return;
        const int other = OtherRate(*rates);
        chosen = Narrow(rates->GetItemText(other));
        rates->SetSelectedIndex(other);
        next(Stage::kChosen);
        return;
      }
      case Stage::kChosen:
        if (std::to_string(unit.SampleRate()) != chosen || Narrow(rates->GetText()) != chosen) return;
        next(Stage::kClose);
        return;
      case Stage::kClose:
        if (HWND hwnd = FindWindowW(VL::MFCFrameworkAppBase::GetWindowClassName(), nullptr)) {
          PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        stage = Stage::kDone;
        return;
      case Stage::kDone:
        return;
    }
  };

  const int exitCode = paneltest::RunPanelProgram(step);
  if (replug.joinable()) replug.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(stage, Stage::kDone);
  EXPECT_EQ(exitCode, 1);
  EXPECT_FALSE(usableWhileGone) << "the rate list takes choices while no unit is attached";
  EXPECT_EQ(shownAfterChoiceWhileGone, rateWhileGone) << "a rate that reached no unit shows as taken";
  EXPECT_TRUE(replugged);
  EXPECT_EQ(std::to_string(unit.SampleRate()), chosen);
  machine.Unload();
}

}  // namespace
