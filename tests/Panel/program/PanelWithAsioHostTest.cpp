// The panel program from its wWinMain on the simulated machine while an ASIO host streams through Sarnel:
// a sample rate chosen in the panel is put off while the host streams, reaches the unit once the host
// stops, and the host's next start is answered with a reset request rather than streaming at a rate its
// buffers were not made for. Headless; the steps run one per idle pass on the panel's thread.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Application.h"
#include "Controls/ComboBox.h"
#include "HostSession.h"
#include "PanelProgramRun.h"
#include "ProductInstall.h"
#include "SimulatedMachine.h"
#include "System/RootWindow.h"

namespace {

// Counts buffer switches from both callbacks. The driver calls them on its own thread while the
// panel's thread reads the count, so it is atomic.
std::atomic<int> g_switches{0};
// Counts the reset requests the driver sends to the host; the test expects exactly one, from the
// restart at the new rate.
std::atomic<int> g_resetRequests{0};

void BufferSwitch(int32_t, ASIOBool) { ++g_switches; }
ASIOTime* BufferSwitchTimeInfo(ASIOTime*, int32_t, ASIOBool) {
  ++g_switches;
  return nullptr;
}
void SampleRateDidChange(ASIOSampleRate) {}
// A reset request is counted and acknowledged with 1; any other selector gets 0, so the host
// reports no other message as supported.
int32_t Message(int32_t selector, int32_t, void*, double*) {
  if (selector == kAsioResetRequest) {
    ++g_resetRequests;
    return 1;
  }
  return 0;
}

constexpr char kRates[] = "viewDevice/panelDriverStandardProperties/panelSampleRate/comboBoxSampleRate";

TEST(PanelWithAsioHostTest, ARateChosenInThePanelReachesTheUnitAfterTheHostStopsAndItsNextStartAsksForAReset) {
  machine::SimulatedMachine machine;
  ASSERT_TRUE(machine.Ready()) << "the driver did not start the emulated interface";
  std::string error;
  ASSERT_TRUE(paneltest::InstallPanelProduct(&error)) << error;
  hw::EmulatedInterface& unit = machine.Interface();

  auto session = std::make_unique<asiohost::HostSession>(asiohost::kDriverName);
  ASSERT_TRUE(session->Open()) << session->Error();
  IASIO* driver = session->Driver();
  int32_t inputs = 0, outputs = 0;
  driver->getChannels(&inputs, &outputs);
  std::vector<ASIOBufferInfo> buffers;
  // One buffer per input channel, marked ASIOTrue, and one per output channel; the driver fills in
  // the null buffer pointers.
  for (int32_t c = 0; c < inputs; ++c) buffers.push_back({ASIOTrue, c, {nullptr, nullptr}});
  for (int32_t c = 0; c < outputs; ++c) buffers.push_back({ASIOFalse, c, {nullptr, nullptr}});
  ASIOCallbacks callbacks{&BufferSwitch, &SampleRateDidChange, &Message, &BufferSwitchTimeInfo};
  // The host streams at 48000, so the 96000 chosen later in the panel differs from the rate its
  // buffers were made for.
  ASSERT_EQ(driver->setSampleRate(48000), ASE_OK);
  ASSERT_EQ(driver->createBuffers(buffers.data(), static_cast<int32_t>(buffers.size()), 128, &callbacks), ASE_OK);
  // gtest evaluates this message only when the start fails; it then carries the driver's own error
  // text.
  ASSERT_EQ(driver->start(), ASE_OK) << [&] {
    char text[128] = {};
    driver->getErrorMessage(text);
    return std::string(text);
  }();

  enum class Stage { kChoose, kPutOff, kStopHost, kRateOnUnit, kClose, kDone };
  Stage stage = Stage::kChoose;
  std::string failure;
  // A single deadline covers the whole run. stageStart only times the 300 ms wait in kPutOff.
  const auto deadline = std::chrono::steady_clock::now() + paneltest::kProgramHang;
  auto stageStart = std::chrono::steady_clock::now();
  int switchesAtChoice = 0;
  int rateWhileStreaming = 0;
  ASIOError restart = ASE_OK;

  const auto step = [&](LApplication& application) {
    if (stage == Stage::kDone) return;
    // A timeout records the stage it reached and jumps to closing, so the program ends and the
    // expectations below report it instead of the test hanging.
    if (stage != Stage::kClose && std::chrono::steady_clock::now() > deadline) {
      failure = "timed out at stage " + std::to_string(static_cast<int>(stage));
      stage = Stage::kClose;
    }
    VL::LRootWindow* window = application.GetRootWindowCount() > 0 ? application.GetRootWindow(0) : nullptr;
    VL::ConstRCPtr<VL::LControl> main = window ? window->GetRootControl() : nullptr;
    VL::RCPtr<VL::LComboBox> rates{VL::ConstRCPtr<VL::LComboBox>(panelrun::FindControlByPath(main, kRates))};
    switch (stage) {
      case Stage::kChoose:
        // Waits for the rate list and for at least ten buffer switches, so the choice lands while
        // the host is really streaming.
        if (!rates || rates->GetItemCount() < 2 || g_switches < 10) return;
        for (uint32_t i = 0; i < rates->GetItemCount(); ++i) {
          if (rates->GetItemText(static_cast<int>(i)).ToNarrow().GetText() == std::string("96000")) {
            // kPutOff moves on only after more than ten further switches past this count, which
            // shows the host kept streaming after the choice.
            switchesAtChoice = g_switches;
            rates->SetSelectedIndex(static_cast<int>(i));
            stage = Stage::kPutOff;
            stageStart = std::chrono::steady_clock::now();
            return;
          }
        }
        // Reached only when no item's text is "96000"; the run then closes with this failure.
        failure = "the panel lists no 96000 Hz";
        stage = Stage::kClose;
        return;
      case Stage::kPutOff:
        // The host goes on streaming at its rate meanwhile.
        if (std::chrono::steady_clock::now() - stageStart < std::chrono::milliseconds(300)) return;
        rateWhileStreaming = static_cast<int>(unit.SampleRate());
        if (g_switches <= switchesAtChoice + 10) return;
        stage = Stage::kStopHost;
        return;
      case Stage::kStopHost:
        // A refused stop is recorded, but the steps carry on, so the window still closes.
        if (driver->stop() != ASE_OK) failure = "the host's stop was refused";
        stage = Stage::kRateOnUnit;
        return;
      case Stage::kRateOnUnit:
        // Once the unit runs at 96000, the host starts again with buffers made for 48000; that
        // start is expected to return ASE_HWMalfunction and to send one reset request.
        if (unit.SampleRate() != 96000u) return;
        restart = driver->start();
        stage = Stage::kClose;
        return;
      case Stage::kClose:
        // The close is posted so it runs on the program's own loop; the stage becomes kDone even
        // when no native window was found.
        if (window && window->GetOSServices())
          PostMessageW(static_cast<HWND>(window->GetOSServices()->GetNativeHandle()), WM_SYSCOMMAND, SC_CLOSE, 0);
        stage = Stage::kDone;
        return;
      case Stage::kDone:
        return;
    }
  };

  const int exitCode = paneltest::RunPanelProgram(step);
  EXPECT_EQ(failure, "");
  EXPECT_EQ(stage, Stage::kDone);
  EXPECT_EQ(exitCode, 1);
  EXPECT_EQ(rateWhileStreaming, 48000);
  EXPECT_EQ(unit.SampleRate(), 96000u);
  EXPECT_EQ(restart, ASE_HWMalfunction);
  EXPECT_EQ(g_resetRequests, 1);
  // The host's cleanup comes after the program has ended: stop, dispose of the buffers, close the
  // session, and unload the machine last.
  driver->stop();
  driver->disposeBuffers();
  session.reset();
  machine.Unload();
}

}  // namespace
