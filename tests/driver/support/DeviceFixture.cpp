#include "DeviceFixture.h"

#include <gtest/gtest.h>
#include <km/Verifier.h>
#include <sim/Clock.h>

#include <cstring>
#include <new>

BareDevice::BareDevice(PDEVICE_OBJECT functionalDevice) {
  // Only the state a new context has: Create, which builds the rest, needs the device stack.
  memset(storage_, 0, sizeof(storage_));
  context_ = new (storage_) DeviceContext(nullptr, functionalDevice != nullptr ? functionalDevice : &functionalDevice_);
  IoInitializeRemoveLockEx(&context_->removeLock, 0x74736554, 0, 1000, sizeof(IO_REMOVE_LOCK));
  context_->state = DeviceStateStarted;
}

BareDevice::~BareDevice() {
  kernel::Drain();
  // The lock is drained as removal drains it; the context owns nothing else.
  if (context_->removeLock.Common.Removed) return;
  EXPECT_EQ(RemoveLockHeld(), 0) << "remove-lock references left";
  IoAcquireRemoveLockEx(&context_->removeLock, nullptr, "", 1, sizeof(IO_REMOVE_LOCK));
  IoReleaseRemoveLockAndWaitEx(&context_->removeLock, nullptr, sizeof(IO_REMOVE_LOCK));
}

void AlignClockToSecond() {
  sim::Ticks now = sim::Now();
  sim::AdvanceClock((now / sim::kTicksPerSecond + 1) * sim::kTicksPerSecond - now);
}
