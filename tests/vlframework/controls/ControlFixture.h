// The fixture every control-core test starts from: a test application installed for the test, and a check
// that the test left no control behind.
#pragma once

#include <gtest/gtest.h>

#include "ControlTestSupport.h"

namespace test {

class ControlTest : public ::testing::Test {
 protected:
  ControlTest() : app(TestApplication::Create()) { TestControl::liveCount = 0; }
  ~ControlTest() override {
    app->Uninstall();
    TestControl::log = nullptr;
  }
  void TearDown() override {
    // Top-level controls the test made must be gone by now: every test lets its references go.
    EXPECT_EQ(TestControl::liveCount, 0) << "controls still alive after the test";
  }

  VL::RCPtr<TestApplication> app;
};

// A control tree in a root window whose system window lives in memory.
class WindowTest : public ControlTest {
 protected:
  void TearDown() override {
    if (window) window->SetRootControl(nullptr);
    window = nullptr;
    ControlTest::TearDown();
  }
  // The control becomes the window's root control, placed at (0, 0) with the given size.
  void Attach(const VL::RCPtr<TestControl>& root, double width = 200, double height = 100) {
    window = VL::LRootWindow::Create(&services);
    window->SetRootControl(root);
    Place(root, 0, 0, width, height);
  }

  // The left button goes down (up) on the control at (x, y) of its own, the window's button mask with it.
  void PressLeft(const VL::RCPtr<VL::LControl>& control, int x, int y) {
    services.mouseButtons |= 1;
    control->OnMouseDown(VL::LMouseButtonParam::Create(1, {x, y}, 0, false, services.mouseButtons));
  }
  void ReleaseLeft(const VL::RCPtr<VL::LControl>& control, int x, int y) {
    services.mouseButtons &= ~1;
    control->OnMouseUp(VL::LMouseButtonParam::Create(1, {x, y}, 0, false, services.mouseButtons));
  }

  // Through the root window as the system window hands input on (client coordinates), the cursor with it:
  // the left button down (action 0) or up (1), a move.
  void WindowLeftButton(int action, VL::PointT<LONG> point) {
    services.cursor = point;
    services.mouseButtons = action == 0 ? services.mouseButtons | 1 : services.mouseButtons & ~1;
    window->OnMouseButton(action, 1, 0, point);
  }
  void WindowMove(VL::PointT<LONG> point) {
    services.cursor = point;
    window->OnMouseMove(point, 0);
  }

  TestWindowServices services;
  VL::RCPtr<VL::LRootWindow> window;
};

}  // namespace test
