// The panel program on a real X display (an Xvfb of the test's own), run from its wWinMain on the simulated
// machine with the product installed and driven only as a user drives it: X input through XTest and, where a
// row says so, a window manager (openbox) asked what its user asks of it. Each row is one run of the program:
// its steps are taken one after the other on the program's idle passes (so the program's own loop carries the
// X input and the unit's answers), and its last step closes the panel as a user does. One row pulls the unit
// out and plugs it back in meanwhile: the window tells the truth and takes no choice while the unit is gone,
// and once it is back shows the rate it runs at and sets the one chosen. The picture checked is the X
// window's against the window's surface, which is what the renderer drew (and the headless picture).
#include <sim/Display.h>
#include <sim/UserSurface.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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
#include <X11/keysym.h>

namespace {

constexpr char kRates[] = "viewDevice/panelDriverStandardProperties/panelSampleRate/comboBoxSampleRate";
constexpr char kAttachedState[] = "viewDevice/labelAttachedState";

std::string Narrow(const VL::StringT<WCHAR, char>& text) { return text.ToNarrow().GetText(); }

// What a row's steps share: the program's window on both sides, and what a step found.
struct Scene {
  Scene(test::XvfbServer& server, machine::SimulatedMachine& machine)
      : server(server), x(server.Connection()), machine(machine), unit(machine.Interface()) {}

  test::XvfbServer& server;
  ::Display* x;
  machine::SimulatedMachine& machine;
  hw::EmulatedInterface& unit;
  VL::ConstRCPtr<VL::LControl> main;  // the root control, on the idle pass the step runs in
  HWND hwnd = nullptr;
  ::Window xid = 0;
  RECT client{};  // as first shown
  bool mark = false;
  std::string chosenRate;
  std::string failure;  // what a step found wrong; the row ends there
  // The unit pulled out: the rate shown then, when a click went to the rate list, and the replug's thread.
  std::string rateWhenGone;
  std::chrono::steady_clock::time_point clicked;
  std::thread replug;
  std::atomic<bool> replugged{false};
};

VL::RCPtr<VL::LComboBox> Rates(const Scene& scene) {
  return VL::RCPtr<VL::LComboBox>{VL::ConstRCPtr<VL::LComboBox>(panelrun::FindControlByPath(scene.main, kRates))};
}

// A left click at a point of the window's client area, as the user's mouse gives it.
void Click(const Scene& scene, double clientX, double clientY) {
  int rootX = 0, rootY = 0;
  ::Window child;
  XTranslateCoordinates(scene.x, scene.xid, DefaultRootWindow(scene.x), static_cast<int>(clientX),
                        static_cast<int>(clientY), &rootX, &rootY, &child);
  XTestFakeMotionEvent(scene.x, -1, rootX, rootY, CurrentTime);
  XTestFakeButtonEvent(scene.x, 1, True, CurrentTime);
  XTestFakeButtonEvent(scene.x, 1, False, CurrentTime);
  XSync(scene.x, False);
}

// ---- steps: each answers true when it is done, and is asked again on the next idle pass until then ----

// The panel is up with the unit connected and its window on the display.
bool Shown(Scene& scene) {
  VL::RCPtr<VL::LComboBox> rates = Rates(scene);
  if (panelrun::ControlTextByPath(scene.main, "viewDevice/labelAttachedState") != "Hardware Connected" || !rates ||
      rates->GetItemCount() < 2)
    return false;
  scene.hwnd = FindWindowW(VL::MFCFrameworkAppBase::GetWindowClassName(), nullptr);
  if (scene.hwnd == nullptr) return false;
  GetClientRect(scene.hwnd, &scene.client);
  UpdateWindow(scene.hwnd);
  sim::FlushDisplay();
  scene.xid = static_cast<::Window>(sim::DisplayWindowOf(scene.hwnd));
  return scene.xid != 0;
}

bool Managed(Scene& scene) {
  return scene.server.Managed(scene.xid) && !scene.server.AtomNames(scene.xid, "_NET_WM_ALLOWED_ACTIONS").empty();
}

// The X window holds every pixel of the window's surface (it shows asynchronously: wait for it), and the
// surface a picture rather than one flat colour.
bool ShowsItsPicture(Scene& scene) {
  sim::FlushDisplay();
  XSync(scene.x, False);
  if (scene.server.DifferingPixels(scene.xid, scene.hwnd) != 0) return false;
  const uint32_t first = sim::ReadWindowPixel(scene.hwnd, 0, 0);
  bool varies = false;
  for (int py = 0; py < scene.client.bottom && !varies; ++py)
    for (int px = 0; px < scene.client.right && !varies; ++px)
      varies = sim::ReadWindowPixel(scene.hwnd, px, py) != first;
  if (!varies) scene.failure = "the window shows one flat colour";
  return true;
}

// The panel has no sizing border and no maximize box: the manager offers neither sizing nor maximizing.
bool OffersNoMaximizeOrResize(Scene& scene) {
  std::vector<std::string> actions = scene.server.AtomNames(scene.xid, "_NET_WM_ALLOWED_ACTIONS");
  auto allowed = [&](const char* action) { return std::count(actions.begin(), actions.end(), action) != 0; };
  if (allowed("_NET_WM_ACTION_RESIZE") || allowed("_NET_WM_ACTION_MAXIMIZE_HORZ") ||
      allowed("_NET_WM_ACTION_MAXIMIZE_VERT") || !allowed("_NET_WM_ACTION_MOVE") || !allowed("_NET_WM_ACTION_CLOSE"))
    scene.failure = "the manager offers the wrong actions";
  return true;
}

void Mark(Scene& scene) {
  scene.mark = !scene.mark;
  scene.server.AskManagerForMark(scene.xid, scene.mark);
}

// What the manager's maximize button and a pager's maximize ask of it.
bool AskedToMaximize(Scene& scene) {
  scene.server.AskManager(scene.xid, "_NET_WM_STATE",
                          {1, static_cast<long>(XInternAtom(scene.x, "_NET_WM_STATE_MAXIMIZED_HORZ", False)),
                           static_cast<long>(XInternAtom(scene.x, "_NET_WM_STATE_MAXIMIZED_VERT", False)), 2});
  Mark(scene);
  return true;
}

// What dragging the frame's edge asks of it.
bool AskedAnotherSize(Scene& scene) {
  // Width and height given, source 2 (acting for the user).
  const long flags = (1 << 10) | (1 << 11) | (2 << 12);
  scene.server.AskManager(scene.xid, "_NET_MOVERESIZE_WINDOW",
                          {flags, 0, 0, scene.client.right + 120, scene.client.bottom + 90});
  Mark(scene);
  return true;
}

// Once the manager has taken the requests: the window, on the display and in memory, has its size.
bool KeepsItsSize(Scene& scene) {
  if (!scene.server.ManagerShowsMark(scene.xid, scene.mark)) return false;
  sim::FlushDisplay();
  XWindowAttributes attributes{};
  RECT now{};
  GetClientRect(scene.hwnd, &now);
  if (!XGetWindowAttributes(scene.x, scene.xid, &attributes) || attributes.width != scene.client.right ||
      attributes.height != scene.client.bottom || now.right != scene.client.right || now.bottom != scene.client.bottom)
    scene.failure = "the size changed: X " + std::to_string(attributes.width) + " x " +
                    std::to_string(attributes.height) + ", window " + std::to_string(now.right) + " x " +
                    std::to_string(now.bottom);
  return true;
}

bool OpensTheRateList(Scene& scene) {
  VL::RCPtr<VL::LComboBox> rates = Rates(scene);
  const VL::PointT<double> at = rates->GetPositionInRoot();
  Click(scene, at.x + rates->GetFrame().width / 2, at.y + rates->GetFrame().height / 2);
  return true;
}

// A click on a rate in view other than the unit's.
bool ChoosesAnotherRate(Scene& scene) {
  VL::RCPtr<VL::LComboBox> rates = Rates(scene);
  if (!rates->IsDropDownOpen()) return false;
  VL::ConstRCPtr<VL::LListBox> list = rates->GetListBox();
  // The rows start inside the list's frame, at its client area.
  const VL::RectT<double> rows = list->GetLookClientRect(-1);
  const std::string current = std::to_string(scene.unit.SampleRate());
  int item = -1;
  for (int i = 0; i < static_cast<int>(list->GetItemCount()) && item < 0; ++i) {
    const double top = i * list->GetItemHeight() - list->GetScrollOffset().y;
    if (top >= 0 && top + list->GetItemHeight() <= rows.height && Narrow(list->GetItemText(i)) != current) item = i;
  }
  if (item < 0) {
    scene.failure = "the open list shows no other rate than " + current;
    return true;
  }
  scene.chosenRate = Narrow(list->GetItemText(item));
  const VL::PointT<double> at = list->GetPositionInRoot();
  Click(scene, at.x + rows.x + rows.width / 2,
        at.y + rows.y + (item + 0.5) * list->GetItemHeight() - list->GetScrollOffset().y);
  return true;
}

// ---- the unit pulled out and plugged back in ----

bool PullsTheUnitOut(Scene& scene) {
  scene.machine.Unplug();
  return true;
}

// The window says the unit is gone, and a click on the rate list meets a disabled field.
bool SaysNotConnectedAndIsClicked(Scene& scene) {
  if (panelrun::ControlTextByPath(scene.main, kAttachedState) != "Hardware Not Connected") return false;
  scene.rateWhenGone = Narrow(Rates(scene)->GetText());
  OpensTheRateList(scene);
  // The click's messages wait in this thread's queue, taken before the next idle pass however late the
  // display's thread runs: a click still to come could meet the list once the unit is back.
  sim::FlushDisplay();
  scene.clicked = std::chrono::steady_clock::now();
  return true;
}

// Once the click has had time to come through: no list open, and the rate shown is the one the unit had.
bool TakesNothingWhileGone(Scene& scene) {
  if (std::chrono::steady_clock::now() - scene.clicked < std::chrono::milliseconds(300)) return false;
  VL::RCPtr<VL::LComboBox> rates = Rates(scene);
  if (rates->IsDropDownOpen() || Narrow(rates->GetText()) != scene.rateWhenGone || rates->IsUsable())
    scene.failure = "with no unit the rate list took a click, or shows " + Narrow(rates->GetText());
  return true;
}

// The replug waits for the old stack's removal: on a thread of its own.
bool PlugsTheUnitBackIn(Scene& scene) {
  scene.replug = std::thread([&scene] { scene.replugged = scene.machine.Replug(); });
  return true;
}

bool SaysConnectedAgain(Scene& scene) {
  VL::RCPtr<VL::LComboBox> rates = Rates(scene);
  return scene.replugged && panelrun::ControlTextByPath(scene.main, kAttachedState) == "Hardware Connected" &&
         rates->IsUsable() && rates->GetItemCount() > 1;
}

// Once the unit's values have come back: the list shows the rate the unit runs at, whatever was chosen
// before it went.
bool ShowsTheRateTheUnitRunsAt(Scene& scene) {
  return Narrow(Rates(scene)->GetText()) == std::to_string(scene.unit.SampleRate());
}

bool TheUnitHasTheRate(Scene& scene) {
  VL::RCPtr<VL::LComboBox> rates = Rates(scene);
  return std::to_string(scene.unit.SampleRate()) == scene.chosenRate && Narrow(rates->GetText()) == scene.chosenRate &&
         !rates->IsDropDownOpen();
}

// ---- the last steps: the panel closed as a user closes it ----

bool ClosedBySystemCommand(Scene& scene) {
  PostMessageW(scene.hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  return true;
}

bool ClosedByTheManager(Scene& scene) {
  scene.server.AskManager(scene.xid, "_NET_CLOSE_WINDOW", {CurrentTime, 2});
  return true;
}

bool PressesAltF4(Scene& scene) {
  const KeyCode alt = XKeysymToKeycode(scene.x, XK_Alt_L);
  const KeyCode f4 = XKeysymToKeycode(scene.x, XK_F4);
  XTestFakeKeyEvent(scene.x, alt, True, CurrentTime);
  XTestFakeKeyEvent(scene.x, f4, True, CurrentTime);
  XTestFakeKeyEvent(scene.x, f4, False, CurrentTime);
  XTestFakeKeyEvent(scene.x, alt, False, CurrentTime);
  XSync(scene.x, False);
  return true;
}

struct Step {
  const char* name;
  bool (*take)(Scene&);
};

const struct Row {
  const char* what;
  bool manager;  // openbox runs while the program does
  std::vector<Step> steps;
} kRows[] = {
    {"no window manager: the picture, and a rate chosen by clicks",
     false,
     {{"shown", Shown},
      {"shows its picture", ShowsItsPicture},
      {"opens the rate list", OpensTheRateList},
      {"chooses another rate", ChoosesAnotherRate},
      {"the unit has the rate", TheUnitHasTheRate},
      {"shows its picture after", ShowsItsPicture},
      {"closed by the system command", ClosedBySystemCommand}}},
    {"a window manager: no maximize, no other size, the picture, a rate chosen by clicks, its close",
     true,
     {{"shown", Shown},
      {"managed", Managed},
      {"shows its picture", ShowsItsPicture},
      {"offers no maximize or resize", OffersNoMaximizeOrResize},
      {"asked to maximize", AskedToMaximize},
      {"keeps its size", KeepsItsSize},
      {"asked another size", AskedAnotherSize},
      {"keeps its size again", KeepsItsSize},
      {"shows its picture whole", ShowsItsPicture},
      {"opens the rate list", OpensTheRateList},
      {"chooses another rate", ChoosesAnotherRate},
      {"the unit has the rate", TheUnitHasTheRate},
      {"closed by the manager", ClosedByTheManager}}},
    {"no window manager: Alt+F4 closes the panel",
     false,
     {{"shown", Shown}, {"shows its picture", ShowsItsPicture}, {"Alt+F4", PressesAltF4}}},
    {"the unit pulled out and plugged back in: the window shows the truth, and a rate chosen by clicks",
     false,
     {{"shown", Shown},
      {"opens the rate list", OpensTheRateList},
      {"chooses another rate before the unit goes", ChoosesAnotherRate},
      {"the unit has that rate", TheUnitHasTheRate},
      {"pulls the unit out", PullsTheUnitOut},
      {"says not connected and is clicked", SaysNotConnectedAndIsClicked},
      {"takes nothing while gone", TakesNothingWhileGone},
      {"shows its picture while gone", ShowsItsPicture},
      {"plugs the unit back in", PlugsTheUnitBackIn},
      {"says connected again", SaysConnectedAgain},
      {"shows the rate the unit runs at", ShowsTheRateTheUnitRunsAt},
      {"opens the rate list", OpensTheRateList},
      {"chooses another rate", ChoosesAnotherRate},
      {"the unit has the rate", TheUnitHasTheRate},
      {"closed by the system command", ClosedBySystemCommand}}},
};

TEST(PanelWindowDisplayTest, ThePanelOnTheDisplayShowsItsPictureTakesClicksAndKeysAndKeepsItsSizeAndCloses) {
  test::XvfbServer* shared = test::XvfbServer::Shared();
  ASSERT_NE(shared, nullptr) << "Xvfb did not start";
  test::XvfbServer& server = *shared;
  machine::SimulatedMachine machine;
  ASSERT_TRUE(machine.Ready()) << "the driver did not start the emulated interface";
  std::string error;
  ASSERT_TRUE(paneltest::InstallPanelProduct(&error)) << error;

  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    if (row.manager) {
      ASSERT_TRUE(server.StartWindowManager()) << "openbox did not start (scripts/setup installs it)";
    }
    Scene scene(server, machine);
    size_t next = 0;
    bool closing = false;
    const auto deadline = std::chrono::steady_clock::now() + paneltest::kProgramHang;
    const auto step = [&](LApplication& application) {
      if (closing) return;
      if (scene.failure.empty() && std::chrono::steady_clock::now() > deadline)
        scene.failure = next < row.steps.size() ? std::string("timed out at: ") + row.steps[next].name
                                                : std::string("the program did not end");
      if (!scene.failure.empty()) {
        // Whatever went wrong, the program still ends.
        closing = true;
        if (scene.hwnd != nullptr) PostMessageW(scene.hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        else PostQuitMessage(0);
        return;
      }
      VL::LRootWindow* window = application.GetRootWindowCount() > 0 ? application.GetRootWindow(0) : nullptr;
      scene.main = window ? window->GetRootControl() : nullptr;
      if (scene.main && next < row.steps.size() && row.steps[next].take(scene)) ++next;
      scene.main = nullptr;
    };
    const int exitCode = paneltest::RunPanelProgram(step);
    if (scene.replug.joinable()) scene.replug.join();
    server.StopWindowManager();
    EXPECT_EQ(scene.failure, "");
    EXPECT_EQ(next, row.steps.size());
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(scene.client.right, 324);
    EXPECT_EQ(scene.client.bottom, 200);
    if (!scene.chosenRate.empty()) {
      EXPECT_EQ(std::to_string(machine.Interface().SampleRate()), scene.chosenRate);
    }
  }
  machine.Unload();
}

}  // namespace
