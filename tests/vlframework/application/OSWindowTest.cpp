// The system window under a root window, driven through its messages on this machine's windows (headless):
// the wheel in steps of 120 with the remainder kept, the capture held across a press and given up by a
// release outside, the system close left to the application, another instance's command line taken only
// under its identifier and only by an enabled window, a minimised window's empty surface without a relayout,
// characters typed with a Windows key held dropped, key events with the modifier word and flag 0, Alt+F4
// that nothing takes as the system close, and the root control painted through the window's renderer.
#include <sim/UserInput.h>
#include <sim/UserSurface.h>
#include <winuser.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Application/KeyCode.h"
#include "ControlFixture.h"
#include "Notification/NotificationCenterManager.h"
#include "Notification/NotificationNames.h"
#include "Renderer/RenderContextInfo.h"
#include "System/OSWindow.h"

namespace {

using test::Create;
using test::Describe;
using test::FlatLook;
using test::TestControl;
using VL::RCPtr;

constexpr uint32_t kRootColour = 0xFF2040A0;

void Pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// A visible window of 320 x 240 at (40, 30) whose root control is one flat-coloured test control.
struct TestWindow {
  TestWindow() {
    window = new VL::OSWindow;
    if (!window->CreateEx(0, nullptr, u"Native", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30, 320, 240, nullptr, nullptr)) {
      ADD_FAILURE() << "no window";
      return;
    }
    handle = window->m_hWnd;
    window->CreateRootWindow(VL::LRenderer::kGDIPlus);
    root = Create(Describe(u"root", {FlatLook(kRootColour)}));
    root->onRelayout = [this] { ++relayouts; };
    RCPtr<VL::LRootWindow>(window->GetRootWindow())->SetRootControl(root);
    Pump();
  }
  ~TestWindow() {
    // WM_CLOSE ends the window and its object.
    if (IsWindow(handle)) SendMessageW(handle, WM_CLOSE, 0, 0);
    Pump();
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  POINT Screen(int x, int y) const {
    POINT p{x, y};
    ClientToScreen(handle, &p);
    return p;
  }
  void Wheel(int delta, bool horizontal) {
    POINT p = Screen(20, 20);
    SendMessageW(handle, horizontal ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL, MAKEWPARAM(0, delta), MAKELPARAM(p.x, p.y));
  }

  VL::OSWindow* window = nullptr;
  HWND handle = nullptr;
  RCPtr<TestControl> root;
  int relayouts = 0;
};

class OSWindowTest : public test::ControlTest {};

TEST_F(OSWindowTest, TheWheelMovesInStepsOf120AndKeepsTheRemainderOneCallPerMessage) {
  struct Row {
    const char* what;
    bool horizontal;
    std::vector<int> deltas;
    std::vector<int> directions;
    LONG remainder;
  } rows[] = {
      {"half a notch", false, {60}, {}, 60},
      {"two halves", false, {60, 60}, {1}, 0},
      {"three notches at once", false, {360}, {1}, 0},  // one call however many steps
      {"towards the user", false, {-130}, {0}, -10},
      {"to the right", true, {120}, {3}, 0},
      {"to the left, then back", true, {-120, 60}, {2}, 60},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TestWindow w;
    w.root->wheelResult = 0;
    for (int delta : row.deltas) w.Wheel(delta, row.horizontal);
    EXPECT_EQ(w.root->wheelDirections, row.directions);
    VL::PointT<LONG> sums = w.window->GetWheelSums();
    EXPECT_EQ(row.horizontal ? sums.x == 0 && sums.y == row.remainder : sums.x == row.remainder && sums.y == 0, true)
        << sums.x << " " << sums.y;
  }
}

TEST_F(OSWindowTest, AReleaseOutsideTheWindowGivesUpTheCaptureAndOneInsideKeepsIt) {
  TestWindow w;
  POINT inside = w.Screen(30, 30);
  POINT outside = w.Screen(-50, 400);
  sim::InjectMouseMove(inside.x, inside.y);
  sim::InjectMouseButton(VK_LBUTTON, true, inside.x, inside.y);
  Pump();
  EXPECT_EQ(GetCapture(), w.handle);
  EXPECT_TRUE(w.window->HoldsCapture());
  sim::InjectMouseButton(VK_LBUTTON, false, inside.x, inside.y);
  Pump();
  EXPECT_EQ(GetCapture(), w.handle);  // the pointer is still over the window

  sim::InjectMouseButton(VK_LBUTTON, true, inside.x, inside.y);
  sim::InjectMouseMove(outside.x, outside.y);
  Pump();
  EXPECT_EQ(GetCapture(), w.handle);  // held while the button is down
  sim::InjectMouseButton(VK_LBUTTON, false, outside.x, outside.y);
  Pump();
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_FALSE(w.window->HoldsCapture());
  EXPECT_FALSE(w.window->GetRootWindow()->GetCaptureControl());  // the release reached the root window
}

TEST_F(OSWindowTest, TheSystemCloseOfTheMainWindowAsksTheApplicationAndTheWindowStaysOpen) {
  TestWindow main;
  auto log = test::NotificationLog::Create();
  log->Listen(VL::GetDefaultNotificationCenter(), VL::NID_APP_EXIT_REQ);
  SendMessageW(main.handle, WM_SYSCOMMAND, SC_CLOSE, 0);
  VL::LNotificationCenterManager::GetInstance()->ProcessAll(false);
  EXPECT_EQ(log->Count(VL::NID_APP_EXIT_REQ), 1);
  EXPECT_TRUE(IsWindow(main.handle));

  // Any other system command is the system's.
  SendMessageW(main.handle, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(IsIconic(main.handle));

  // Another window closes itself at the application's next pass.
  TestWindow second;
  SendMessageW(second.handle, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(IsWindow(second.handle));
  app->ProcessNotifications(false);
  EXPECT_FALSE(IsWindow(second.handle));
  EXPECT_EQ(app->GetRootWindowCount(), 1);
  EXPECT_EQ(log->Count(VL::NID_APP_EXIT_REQ), 1);
}

TEST_F(OSWindowTest, AnotherInstancesCommandLineIsTakenOnlyUnderItsIdentifierByAnEnabledWindow) {
  TestWindow w;
  // The sender's bytes end at cbData: nothing past it is read.
  static const char text[] = "/open settings";
  struct Row {
    ULONG_PTR identifier;
    bool enabled;
    size_t taken;
  } rows[] = {{1124, true, 0}, {1125, false, 0}, {1125, true, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.identifier << (row.enabled ? " enabled" : " disabled"));
    app->commandLines.clear();
    EnableWindow(w.handle, row.enabled);
    COPYDATASTRUCT data{row.identifier, 5, const_cast<char*>(text)};
    SendMessageW(w.handle, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    ASSERT_EQ(app->commandLines.size(), row.taken);
    if (row.taken) {
      EXPECT_TRUE(app->commandLines[0] == u"/open");
    }
  }
}

TEST_F(OSWindowTest, AMinimisedWindowHasAnEmptySurfaceAndKeepsItsLayout) {
  TestWindow w;
  const int before = w.relayouts;
  ShowWindow(w.handle, SW_MINIMIZE);
  Pump();
  EXPECT_EQ(w.relayouts, before);
  EXPECT_EQ(w.window->GetRenderContext()->GetWindowRect(), (VL::RectT<LONG>{0, 0, 0, 0}));
  ShowWindow(w.handle, SW_RESTORE);
  Pump();
  EXPECT_GT(w.relayouts, before);
  RECT client{};
  GetClientRect(w.handle, &client);
  EXPECT_EQ(w.window->GetRenderContext()->GetWindowRect(), (VL::RectT<LONG>{0, 0, client.right, client.bottom}));
}

TEST_F(OSWindowTest, KeysCarryTheModifierWordAndFlagZeroAndCharactersWithAWindowsKeyAreDropped) {
  TestWindow w;
  ASSERT_EQ(w.window->GetRootWindow()->GetFocusControl().Get(), w.root.Get());
  sim::InjectKey(VK_SHIFT, true);
  sim::InjectKey('A', true);
  Pump();
  ASSERT_FALSE(w.root->keys.empty());
  // Shift held on the left: 8 and its side 0x10.
  EXPECT_EQ(w.root->keys.front().code, VL::KeyCode::FromVirtualKey(VK_SHIFT, true, 0, 0x18).code);
  bool sawA = false;
  for (const VL::KeyCode& key : w.root->keys) {
    if (key.code == VL::KeyCode::FromVirtualKey('A', true, 0, 0x18).code) sawA = true;
  }
  EXPECT_TRUE(sawA);
  for (int flag : w.root->keyFlags) EXPECT_EQ(flag, 0);
  sim::InjectKey('A', false);
  sim::InjectKey(VK_SHIFT, false);
  Pump();

  w.root->keys.clear();
  PostMessageW(w.handle, WM_CHAR, 'x', 1);
  Pump();
  ASSERT_EQ(w.root->keys.size(), 1u);
  EXPECT_EQ(w.root->keys[0].code, VL::KeyCode::FromCharacter('x', 0).code);

  sim::InjectKey(VK_LWIN, true);
  Pump();
  w.root->keys.clear();
  PostMessageW(w.handle, WM_CHAR, 'y', 1);
  Pump();
  EXPECT_TRUE(w.root->keys.empty());
  sim::InjectKey(VK_LWIN, false);
  Pump();
}

TEST_F(OSWindowTest, AltF4ThatNoControlTakesIsTheSystemCloseAndOneAControlTakesIsNot) {
  const struct Row {
    const char* what;
    int keyResult;  // the focus control's answer: 1 leaves the key
    int exitRequests;
  } rows[] = {{"left by the control", 1, 1}, {"taken by the control", 0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TestWindow main;
    main.root->keyResult = row.keyResult;
    auto log = test::NotificationLog::Create();
    log->Listen(VL::GetDefaultNotificationCenter(), VL::NID_APP_EXIT_REQ);
    sim::InjectKey(VK_LMENU, true);
    sim::InjectKey(VK_F4, true);
    sim::InjectKey(VK_F4, false);
    sim::InjectKey(VK_LMENU, false);
    Pump();
    VL::LNotificationCenterManager::GetInstance()->ProcessAll(false);
    EXPECT_EQ(log->Count(VL::NID_APP_EXIT_REQ), row.exitRequests);
    EXPECT_TRUE(IsWindow(main.handle));  // the application closes it, not the system
    EXPECT_FALSE(main.root->keys.empty());
  }
}

TEST_F(OSWindowTest, ABorderDraggedPastTheRootControlsMaximumStopsThere) {
  TestWindow w;
  VL::LLayoutLimit none;
  VL::LLayoutLimit maximum;
  maximum.absolute = 150;
  ASSERT_GE(w.root->SetAxisLimits(0, none, maximum), 0);
  RECT window{};
  RECT client{};
  GetWindowRect(w.handle, &window);
  GetClientRect(w.handle, &client);
  const LONG border = (window.right - window.left) - client.right;
  RECT dragged = window;
  dragged.left -= 400;  // the left edge dragged: the right edge is moved to fit, whatever edge moves
  constexpr WPARAM kLeftEdge = 1;  // the sizing message's code of the left edge
  SendMessageW(w.handle, WM_SIZING, kLeftEdge, reinterpret_cast<LPARAM>(&dragged));
  EXPECT_EQ(dragged.left, window.left - 400);
  EXPECT_EQ(dragged.right, dragged.left + 150 + border);
  EXPECT_EQ(dragged.bottom, window.bottom);
}

TEST_F(OSWindowTest, AModalRunEndsWithTheResultOfTheCloseTheRootWindowWasAsked) {
  CWinApp host(u"ModalRun");  // the class library's loop pumps through the application's thread object
  TestWindow w;
  RCPtr<VL::LRootWindow> root(w.window->GetRootWindow());
  ASSERT_EQ(root->RequestClose(5), 0);
  // The close runs at the first idle pass of the loop; the window and its object go with the loop.
  EXPECT_EQ(w.window->RunModal(), 5);
  EXPECT_FALSE(IsWindow(w.handle));
  EXPECT_EQ(app->GetRootWindowCount(), 0);
  EXPECT_FALSE(root->GetRootControl());
}

TEST_F(OSWindowTest, ThePaintDrawsTheRootControlThroughTheWindowsRenderer) {
  TestWindow w;
  UpdateWindow(w.handle);
  EXPECT_EQ(sim::ReadWindowPixel(w.handle, 10, 10), kRootColour);
  RECT client{};
  GetClientRect(w.handle, &client);
  EXPECT_EQ(sim::ReadWindowPixel(w.handle, client.right - 1, client.bottom - 1), kRootColour);
}

}  // namespace
