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

}  // namespace test
