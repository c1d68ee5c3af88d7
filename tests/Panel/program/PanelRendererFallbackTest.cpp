// The panel program with a "RendererType" in its "AppSettings.ini" that names no renderer: it starts with
// the default, GDI+, as it does when the value is no number, and closes through its system menu.
//
// The program reads its renderer once per process, so this test has a program of its own.
#include <windows.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "Application.h"
#include "Application/MFCFrameworkAppBase.h"
#include "PanelProgramRun.h"
#include "Renderer/Renderer.h"
#include "SimulatedMachine.h"
#include "System/RootWindow.h"

namespace {

TEST(PanelRendererFallbackTest, ARendererTypeThatNamesNoRendererStartsThePanelWithGdiPlus) {
  machine::SimulatedMachine machine;
  ASSERT_TRUE(machine.Ready()) << "the driver did not start the emulated interface";
  std::string error;
  ASSERT_TRUE(paneltest::InstallPanelProduct(&error)) << error;

  int renderer = -1;
  bool closed = false;
  const auto deadline = std::chrono::steady_clock::now() + paneltest::kProgramHang;
  const auto step = [&](LApplication& application) {
    if (closed) return;
    VL::LRootWindow* window = application.GetRootWindowCount() > 0 ? application.GetRootWindow(0) : nullptr;
    HWND hwnd = FindWindowW(VL::MFCFrameworkAppBase::GetWindowClassName(), nullptr);
    if ((window == nullptr || hwnd == nullptr) && std::chrono::steady_clock::now() < deadline) return;
    renderer = window && window->GetRenderer() ? window->GetRenderer()->GetRendererType() : -1;
    if (hwnd) PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    closed = true;
  };

  const int exitCode = paneltest::RunPanelProgramWithRendererSetting(step, 7);
  EXPECT_EQ(exitCode, 1) << "the program ends as closed from its system menu, not with the start-up error";
  EXPECT_EQ(renderer, VL::LRenderer::kGDIPlus);
  machine.Unload();
}

}  // namespace
