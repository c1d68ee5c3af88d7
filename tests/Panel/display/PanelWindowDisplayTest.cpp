// The panel program on a real X display (an Xvfb of the test's own), run from its wWinMain on the simulated
// machine with the product installed: its window of the panel's class shows at the skin's client size, the
// X window holds exactly the pixels the renderer drew into the window's surface (what the headless picture
// is written from), and X clicks open the sample-rate list and choose a rate that reaches the unit's clock.
// The steps run one per idle pass on the panel's thread, so the program's own loop carries the X input.
#include <sim/Display.h>
#include <sim/UserSurface.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "Application.h"
#include "Application/MFCFrameworkAppBase.h"
#include "Controls/ComboBox.h"
#include "Controls/ListBox.h"
#include "PanelProgramRun.h"
#include "SimulatedMachine.h"
#include "System/RootWindow.h"
#include "XvfbServer.h"

// Last: Xlib's macros (Status, None) would rename the platform's own names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

constexpr char kRates[] = "viewDevice/panelDriverStandardProperties/panelSampleRate/comboBoxSampleRate";

std::string Narrow(const VL::StringT<WCHAR, char>& text) { return text.ToNarrow().GetText(); }

// Pixels of the X window that differ from the window's surface; -1 when the X image cannot be read.
int DifferingPixels(::Display* x, ::Window id, HWND window, int width, int height) {
  XImage* image = XGetImage(x, id, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                            ZPixmap);
  if (image == nullptr) return -1;
  int differing = 0;
  for (int py = 0; py < height; ++py) {
    for (int px = 0; px < width; ++px) {
      if ((XGetPixel(image, px, py) & 0xFFFFFF) != (sim::ReadWindowPixel(window, px, py) & 0xFFFFFF)) ++differing;
    }
  }
  XDestroyImage(image);
  return differing;
}

// Whether the surface holds a picture at all rather than one flat color.
bool SurfaceVaries(HWND window, int width, int height) {
  const uint32_t first = sim::ReadWindowPixel(window, 0, 0);
  for (int py = 0; py < height; ++py) {
    for (int px = 0; px < width; ++px) {
      if (sim::ReadWindowPixel(window, px, py) != first) return true;
    }
  }
  return false;
}

// A left click at a point of the window's client area, as the user's mouse gives it.
void Click(::Display* x, ::Window id, double clientX, double clientY) {
  int rootX = 0, rootY = 0;
  ::Window child;
  XTranslateCoordinates(x, id, DefaultRootWindow(x), static_cast<int>(clientX), static_cast<int>(clientY), &rootX,
                        &rootY, &child);
  XTestFakeMotionEvent(x, -1, rootX, rootY, CurrentTime);
  XTestFakeButtonEvent(x, 1, True, CurrentTime);
  XTestFakeButtonEvent(x, 1, False, CurrentTime);
  XSync(x, False);
}

TEST(PanelWindowDisplayTest, TheWindowShowsTheRenderedPanelAndAClickedRateReachesTheUnit) {
  test::XvfbServer server;
  ASSERT_TRUE(server.Start()) << "Xvfb did not start";
  ::Display* x = server.Connection();
  machine::SimulatedMachine machine;
  ASSERT_TRUE(machine.Ready()) << "the driver did not start the emulated interface";
  std::string error;
  ASSERT_TRUE(paneltest::InstallPanelProduct(&error)) << error;
  hw::EmulatedInterface& unit = machine.Interface();

  enum class Stage { kShown, kSamePixels, kOpenList, kChooseRate, kRateOnUnit, kClose, kDone };
  Stage stage = Stage::kShown;
  std::string failure;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  HWND hwnd = nullptr;
  ::Window xid = 0;
  RECT client{};
  int differing = -1;
  bool painted = false;
  std::string chosenRate;

  const auto step = [&](LApplication& application) {
    if (stage == Stage::kDone) return;
    if (stage != Stage::kClose && std::chrono::steady_clock::now() > deadline) {
      failure = "timed out at stage " + std::to_string(static_cast<int>(stage)) +
                " (differing pixels: " + std::to_string(differing) + ")";
      stage = Stage::kClose;
    }
    VL::LRootWindow* window = application.GetRootWindowCount() > 0 ? application.GetRootWindow(0) : nullptr;
    VL::ConstRCPtr<VL::LControl> main = window ? window->GetRootControl() : nullptr;
    if (!main && stage != Stage::kClose) return;
    VL::RCPtr<VL::LComboBox> rates{VL::ConstRCPtr<VL::LComboBox>(panelrun::FindControlByPath(main, kRates))};
    switch (stage) {
      case Stage::kShown: {
        if (panelrun::ControlTextByPath(main, "viewDevice/labelAttachedState") != "Hardware Connected" || !rates ||
            rates->GetItemCount() < 2)
          return;
        hwnd = FindWindowW(VL::MFCFrameworkAppBase::GetWindowClassName(), nullptr);
        if (hwnd == nullptr) return;
        GetClientRect(hwnd, &client);
        UpdateWindow(hwnd);
        sim::FlushDisplay();
        xid = static_cast<::Window>(sim::DisplayWindowOf(hwnd));
        if (xid != 0) stage = Stage::kSamePixels;
        return;
      }
      case Stage::kSamePixels:
        // The window shows its surface asynchronously: wait until the X window holds every pixel of it.
        sim::FlushDisplay();
        XSync(x, False);
        differing = DifferingPixels(x, xid, hwnd, client.right, client.bottom);
        if (differing == 0) {
          painted = SurfaceVaries(hwnd, client.right, client.bottom);
          stage = Stage::kOpenList;
        }
        return;
      case Stage::kOpenList: {
        const VL::PointT<double> at = rates->GetPositionInRoot();
        Click(x, xid, at.x + rates->GetFrame().width / 2, at.y + rates->GetFrame().height / 2);
        stage = Stage::kChooseRate;
        return;
      }
      case Stage::kChooseRate: {
        if (!rates->IsDropDownOpen()) return;
        VL::ConstRCPtr<VL::LListBox> list = rates->GetListBox();
        // An item other than the unit's rate, in the list's visible rows (the rows start inside the list's
        // frame, at its client area).
        const VL::RectT<double> rows = list->GetLookClientRect(-1);
        const std::string current = std::to_string(unit.SampleRate());
        int item = -1;
        for (int i = 0; i < static_cast<int>(list->GetItemCount()) && item < 0; ++i) {
          const double top = i * list->GetItemHeight() - list->GetScrollOffset().y;
          if (top >= 0 && top + list->GetItemHeight() <= rows.height && Narrow(list->GetItemText(i)) != current)
            item = i;
        }
        if (item < 0) {
          failure = "the open list shows no other rate than " + current;
          stage = Stage::kClose;
          return;
        }
        chosenRate = Narrow(list->GetItemText(item));
        const VL::PointT<double> at = list->GetPositionInRoot();
        Click(x, xid, at.x + rows.x + rows.width / 2,
              at.y + rows.y + (item + 0.5) * list->GetItemHeight() - list->GetScrollOffset().y);
        stage = Stage::kRateOnUnit;
        return;
      }
      case Stage::kRateOnUnit:
        if (std::to_string(unit.SampleRate()) == chosenRate && Narrow(rates->GetText()) == chosenRate &&
            !rates->IsDropDownOpen())
          stage = Stage::kClose;
        return;
      case Stage::kClose:
        if (hwnd) PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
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
  EXPECT_NE(hwnd, nullptr) << "no window of the panel's class";
  EXPECT_EQ(client.right, 324);
  EXPECT_EQ(client.bottom, 200);
  EXPECT_EQ(differing, 0);
  EXPECT_TRUE(painted) << "the window shows one flat color";
  EXPECT_FALSE(chosenRate.empty());
  EXPECT_EQ(std::to_string(unit.SampleRate()), chosenRate);
  machine.Unload();
}

}  // namespace
