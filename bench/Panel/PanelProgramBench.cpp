// What the panel costs a user on the simulated machine with the product installed, for the GDI+ and the
// OpenGL renderer (headless, in-memory windows):
// - start-up: from nothing to the main window first painted: the program from its wWinMain, the shipped skin
//   loaded, the main window made with the renderer and painted once. The clock stops at the program's first
//   idle pass, which follows the first paint; shutting the program down is not counted.
// - idle pass after a change: the buffer-size slider moved one step (back and forth), then one pass of the
//   open panel's loop: its notifications processed, then what is invalid painted (the window's own paint
//   path, as the message loop would call it): the repaint a user's change causes.
// Beside them, their reference: one full paint of the open panel.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <chrono>
#include <functional>

#include "Application.h"
#include "PanelProgramRun.h"
#include "Renderer/Renderer.h"
#include "SimulatedMachine.h"

namespace {

using Clock = std::chrono::steady_clock;

// The machine with the driver on the emulated unit and the panel installed, once for the process.
bool MachineReady(benchmark::State& state) {
  static machine::SimulatedMachine* machine = new machine::SimulatedMachine;
  static std::string error;
  static const bool installed = machine->Ready() && paneltest::InstallPanelProduct(&error);
  if (!installed) state.SkipWithError(machine->Ready() ? error.c_str() : "the driver did not start the emulated interface");
  return installed;
}

HWND MainWindow(LApplication& application) {
  VL::LRootWindow* window = application.GetRootWindowCount() > 0 ? application.GetRootWindow(0) : nullptr;
  return window != nullptr && window->GetOSServices() != nullptr
             ? static_cast<HWND>(window->GetOSServices()->GetNativeHandle())
             : nullptr;
}

void BM_StartToFirstPaint(benchmark::State& state) {
  if (!MachineReady(state)) return;
  const int renderer = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Clock::time_point firstIdle{};
    bool painted = false;
    const Clock::time_point start = Clock::now();
    const int exitCode = paneltest::RunPanelProgram(
        [&](LApplication& application) {
          if (firstIdle != Clock::time_point{}) return;
          firstIdle = Clock::now();
          HWND main = MainWindow(application);
          painted = main != nullptr;
          if (main != nullptr) PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0);
          else PostQuitMessage(0);
        },
        renderer);
    if (!painted || exitCode != 1) {
      state.SkipWithError("the panel did not open its main window and close again");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(firstIdle - start).count());
  }
}
BENCHMARK(BM_StartToFirstPaint)
    ->ArgName("renderer")
    ->Arg(VL::LRenderer::kGDIPlus)
    ->Arg(VL::LRenderer::kOpenGL)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Runs the open panel and times pass on its thread, after the panel has settled (its first polls of the unit
// answered).
void TimeOpenPanel(benchmark::State& state, const std::function<void(LApplication&, HWND)>& pass) {
  if (!MachineReady(state)) return;
  const int renderer = static_cast<int>(state.range(0));
  bool measured = false;
  bool inside = false;
  const int exitCode = paneltest::RunPanelProgram(
      [&](LApplication& application) {
        // The passes timed here come through the application's own ProcessNotifications as well.
        if (measured || inside) return;
        HWND main = MainWindow(application);
        if (main == nullptr) return;
        inside = true;
        for (int i = 0; i < 50; ++i) {
          application.ProcessNotifications(false);
          UpdateWindow(main);
        }
        for (auto _ : state) pass(application, main);
        inside = false;
        measured = true;
        PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0);
      },
      renderer);
  if (!measured || exitCode != 1) state.SkipWithError("the panel did not open its main window and close again");
}

// The first control named `name` at or below `control`, depth first; null when there is none.
VL::ConstRCPtr<VL::LControl> FindDescendant(const VL::ConstRCPtr<VL::LControl>& control, const char16_t* name) {
  if (!control) return nullptr;
  if (control->GetName() == name) return control;
  const VL::LControl::ChildControlList& children = control->GetChildren();
  for (int i = 0; i < children.GetCount(); ++i) {
    VL::ConstRCPtr<VL::LControl> found =
        FindDescendant(children.GetAt(static_cast<uint32_t>(i), VL::LControl::kCreationOrder), name);
    if (found) return found;
  }
  return nullptr;
}

void BM_IdlePass(benchmark::State& state) {
  VL::RCPtr<VL::LControl> slider;
  double values[2] = {0, 0};
  int flip = 0;
  TimeOpenPanel(state, [&](LApplication& application, HWND main) {
    if (!slider) {
      slider = VL::RCPtr<VL::LControl>(FindDescendant(application.GetRootWindow(0)->GetRootControl(), u"slider"));
      if (!slider) {
        state.SkipWithError("the panel shows no buffer-size slider");
        return;
      }
      values[0] = slider->GetValue();
      values[1] = slider->SetValue(values[0] + 1) != values[0] ? values[0] + 1 : values[0] - 1;
    }
    slider->SetValue(values[flip ^= 1]);
    application.ProcessNotifications(false);
    UpdateWindow(main);
  });
}
BENCHMARK(BM_IdlePass)
    ->ArgName("renderer")
    ->Arg(VL::LRenderer::kGDIPlus)
    ->Arg(VL::LRenderer::kOpenGL)
    ->Unit(benchmark::kMicrosecond);

// The reference: the whole open panel painted once, the paint that start-up ends with and that an idle pass
// costs at most when everything is invalid.
void BM_Reference_FullPaint(benchmark::State& state) {
  TimeOpenPanel(state, [](LApplication& application, HWND) { application.GetRootWindow(0)->RedrawNow(); });
}
BENCHMARK(BM_Reference_FullPaint)
    ->ArgName("renderer")
    ->Arg(VL::LRenderer::kGDIPlus)
    ->Arg(VL::LRenderer::kOpenGL)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
