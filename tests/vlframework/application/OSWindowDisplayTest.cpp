// The native window on a real X display (an Xvfb of the test's own): its X window shows the root control as
// the renderer painted it, an X click reaches the root control and takes the window's capture for the press,
// and the window manager's close request becomes the application's exit request while the window stays.
#include <sim/Display.h>
#include <winuser.h>

#include <functional>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "ControlFixture.h"
#include "Notification/NotificationCenterManager.h"
#include "Notification/NotificationNames.h"
#include "System/OSWindow.h"
#include "XvfbServer.h"

namespace {

using VL::RCPtr;

class OSWindowDisplayTest : public test::ControlTest {
 protected:
  static void SetUpTestSuite() {
    server_ = test::XvfbServer::Shared();
    ASSERT_NE(server_, nullptr) << "Xvfb did not start";
  }

  static void Pump() { test::XvfbServer::Pump(); }
  static bool PumpUntil(const std::function<bool()>& done) { return server_->PumpUntil(done); }
  static ::Display* X() { return server_->Connection(); }
  static unsigned long XPixel(::Window id, int x, int y) {
    XImage* image = XGetImage(X(), id, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return 0xDEAD;
    unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
  }

  static inline test::XvfbServer* server_ = nullptr;
};

TEST_F(OSWindowDisplayTest, TheRootControlShowsOnXTakesAClickAndTheCloseRequestAsksTheApplication) {
  auto* window = new VL::OSWindow;
  ASSERT_TRUE(window->CreateEx(0, nullptr, u"Native", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 80, 60, 320, 240, nullptr,
                               nullptr));
  HWND handle = window->m_hWnd;
  ASSERT_EQ(window->CreateRootWindow(VL::LRenderer::kGDIPlus), 0);
  RCPtr<test::TestControl> root = test::Create(test::Describe(u"root", {test::FlatLook(0xFF2040A0)}));
  RCPtr<VL::LRootWindow>(window->GetRootWindow())->SetRootControl(root);
  UpdateWindow(handle);
  Pump();
  auto id = static_cast<::Window>(sim::DisplayWindowOf(handle));
  ASSERT_NE(id, 0u);
  EXPECT_TRUE(PumpUntil([&] { return XPixel(id, 10, 10) == 0x2040A0u; })) << std::hex << XPixel(id, 10, 10);

  // A press from X: the root control takes the capture and the window holds the system capture meanwhile.
  auto log = test::NotificationLog::Create();
  log->Listen(root, {u"NID_MOUSE_DOWN", u"NID_MOUSE_UP"});
  int rootX, rootY;
  ::Window child;
  XTranslateCoordinates(X(), id, DefaultRootWindow(X()), 30, 40, &rootX, &rootY, &child);
  XTestFakeMotionEvent(X(), -1, rootX, rootY, CurrentTime);
  XTestFakeButtonEvent(X(), 1, True, CurrentTime);
  XSync(X(), False);
  ASSERT_TRUE(PumpUntil([&] { return log->Count(u"NID_MOUSE_DOWN") == 1; }));
  EXPECT_EQ(GetCapture(), handle);
  EXPECT_EQ(window->GetRootWindow()->GetCaptureControl().Get(), root.Get());
  XTestFakeButtonEvent(X(), 1, False, CurrentTime);
  XSync(X(), False);
  ASSERT_TRUE(PumpUntil([&] { return log->Count(u"NID_MOUSE_UP") == 1; }));
  EXPECT_FALSE(window->GetRootWindow()->GetCaptureControl());

  // The window manager's close: the application is asked; the window stays until it closes it.
  auto exits = test::NotificationLog::Create();
  exits->Listen(VL::GetDefaultNotificationCenter(), VL::NID_APP_EXIT_REQ);
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = id;
  close.xclient.message_type = XInternAtom(X(), "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(X(), "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(X(), id, False, NoEventMask, &close);
  XSync(X(), False);
  ASSERT_TRUE(PumpUntil([&] {
    VL::LNotificationCenterManager::GetInstance()->ProcessAll(false);
    return exits->Count(VL::NID_APP_EXIT_REQ) == 1;
  }));
  EXPECT_TRUE(IsWindow(handle));

  SendMessageW(handle, WM_CLOSE, 0, 0);
  Pump();
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_EQ(sim::DisplayWindowOf(handle), 0u);
}

}  // namespace
