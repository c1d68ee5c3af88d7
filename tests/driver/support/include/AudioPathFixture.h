// The audio path rig as a test fixture: the ring configured with the product at 48 kHz (sequence 0) and a
// capture start delay of 15 ms before every test,
// the hub reporting to the recording device.
#pragma once

#include <gtest/gtest.h>

#include "AudioPathRig.h"

namespace audiopath {

class AudioPath : public ::testing::Test, protected AudioPathRig {
 protected:
  void SetUp() override {
    ASSERT_EQ(ConfigureProductAt(kRate48), 48000u);
    ring.captureStartDelay = 15;
    hub.SetNotify(&device);
  }
};

}  // namespace audiopath
