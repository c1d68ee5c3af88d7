// The panel program with "RendererType" 0 (OpenGL) in its "AppSettings.ini", run from its wWinMain on the
// simulated machine with the product installed: it starts with the OpenGL renderer on the machine's own
// fonts, draws its texts, keeps the buffer-size caption inside its page, and closes through its system
// menu. Headless; the steps run one per idle pass on the panel's thread.
//
// The program reads its renderer once per process, so this test has a program of its own.
#include <sim/UserSurface.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "Application.h"
#include "Application/MFCFrameworkAppBase.h"
#include "PanelProgramRun.h"
#include "Renderer/Renderer.h"
#include "SimulatedMachine.h"
#include "System/RootWindow.h"

namespace {

constexpr char kAttachedState[] = "viewDevice/labelAttachedState";
constexpr char kSizePage[] = "viewDevice/panelDriverStandardProperties/panelBufferSize";
constexpr char kSizeCaption[] = "viewDevice/panelDriverStandardProperties/panelBufferSize/labelBufferSize";

std::string Narrow(const VL::StringT<WCHAR, char>& text) { return text.ToNarrow().GetText(); }

// Pixels of a control's rectangle in another colour than the rectangle's commonest: its text's ink.
int InkPixels(HWND window, const VL::LControl& control) {
  const VL::PointT<double> at = control.GetPositionInRoot();
  const int left = static_cast<int>(at.x), top = static_cast<int>(at.y);
  const int right = left + static_cast<int>(control.GetFrame().width);
  const int bottom = top + static_cast<int>(control.GetFrame().height);
  std::map<uint32_t, int> colours;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) ++colours[sim::ReadWindowPixel(window, x, y) & 0xFFFFFF];
  int commonest = 0, all = 0;
  for (const auto& [colour, count] : colours) {
    commonest = std::max(commonest, count);
    all += count;
  }
  return all - commonest;
}

TEST(PanelOpenGLTest, WithTheOpenGLRendererSetThePanelStartsOnTheMachinesFontsDrawsItsTextsAndCloses) {
  machine::SimulatedMachine machine;
  ASSERT_TRUE(machine.Ready()) << "the driver did not start the emulated interface";
  std::string error;
  ASSERT_TRUE(paneltest::InstallPanelProduct(&error)) << error;

  enum class Stage { kConnected, kClose, kDone };
  Stage stage = Stage::kConnected;
  std::string failure;
  const auto deadline = std::chrono::steady_clock::now() + paneltest::kProgramHang;
  int renderer = -1;
  int stateInk = 0;
  double captionRight = -1, pageWidth = -1;

  const auto step = [&](LApplication& application) {
    if (stage == Stage::kDone) return;
    if (stage != Stage::kClose && std::chrono::steady_clock::now() > deadline) {
      failure = "timed out waiting for \"Hardware Connected\"";
      stage = Stage::kClose;
    }
    VL::LRootWindow* window = application.GetRootWindowCount() > 0 ? application.GetRootWindow(0) : nullptr;
    VL::ConstRCPtr<VL::LControl> main = window ? window->GetRootControl() : nullptr;
    HWND hwnd = FindWindowW(VL::MFCFrameworkAppBase::GetWindowClassName(), nullptr);
    if (stage == Stage::kConnected) {
      VL::RCPtr<VL::LControl> state = main ? panelrun::FindControlByPath(main, kAttachedState) : nullptr;
      if (!state || hwnd == nullptr || Narrow(state->GetText()) != "Hardware Connected") return;
      renderer = window->GetRenderer() ? window->GetRenderer()->GetRendererType() : -1;
      UpdateWindow(hwnd);
      stateInk = InkPixels(hwnd, *state);
      VL::RCPtr<VL::LControl> page = panelrun::FindControlByPath(main, kSizePage);
      VL::RCPtr<VL::LControl> caption = panelrun::FindControlByPath(main, kSizeCaption);
      if (page && caption) {
        captionRight = caption->GetFrame().x + caption->GetFrame().width;
        pageWidth = page->GetFrame().width;
      }
      stage = Stage::kClose;
      return;
    }
    if (stage == Stage::kClose) {
      if (hwnd) PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      stage = Stage::kDone;
    }
  };

  const int exitCode = paneltest::RunPanelProgramWithRendererSetting(step, VL::LRenderer::kOpenGL);
  EXPECT_EQ(failure, "");
  EXPECT_EQ(stage, Stage::kDone);
  EXPECT_EQ(exitCode, 1) << "the program ends as closed from its system menu, not with the start-up error";
  EXPECT_EQ(renderer, VL::LRenderer::kOpenGL);
  // "Hardware Connected" in its label leaves a few hundred pixels of ink; a text not drawn leaves none.
  EXPECT_GT(stateInk, 100);
  // The caption grows with its text; in the faces the skin was laid out for it fits its page.
  EXPECT_GT(captionRight, 0);
  EXPECT_LE(captionRight, pageWidth);
  machine.Unload();
}

}  // namespace
