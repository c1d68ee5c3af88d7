// Periodic and direct timers: the remove-lock reference an armed timer and each queued tick hold, nothing
// run for the owner unless the device is started, and a timer whose work is still in flight freed safely.
#include <DirectTimer.h>
#include <PeriodicTimer.h>
#include <PoolTags.h>

#include <km/Verifier.h>
#include <sim/Clock.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "DeviceFixture.h"

namespace {

using sim::kTicksPerMillisecond;

constexpr ULONG kTestTag = 0x74736554;  // "Test"

void Count(PVOID context) { ++*static_cast<std::atomic<int>*>(context); }

// Holds the DPC thread until released, so DPCs queued meanwhile run only afterwards.
class DpcThreadHold {
 public:
  DpcThreadHold() {
    KeInitializeEvent(&release_, NotificationEvent, FALSE);
    KeInitializeDpc(&dpc_, &Spin, this);
    KeInsertQueueDpc(&dpc_, nullptr, nullptr);
    while (!holding_) std::this_thread::yield();
  }
  ~DpcThreadHold() {
    Release();
    KeFlushQueuedDpcs();  // the spinning DPC reads the event until it returns
  }
  void Release() { KeSetEvent(&release_, IO_NO_INCREMENT, FALSE); }

 private:
  static void Spin(PKDPC, PVOID context, PVOID, PVOID) {
    auto* self = static_cast<DpcThreadHold*>(context);
    self->holding_ = true;
    LARGE_INTEGER zero{.QuadPart = 0};
    while (KeWaitForSingleObject(&self->release_, Executive, KernelMode, FALSE, &zero) == STATUS_TIMEOUT) {
      std::this_thread::yield();
    }
  }
  KDPC dpc_;
  KEVENT release_;
  std::atomic<bool> holding_{false};
};

// Waits (in real time; only a hang of a minute fails) until the timer's expiry has queued its DPC. Taking the
// DPC off the queue is the race-free way to see that it was queued; it goes straight back.
void AwaitQueuedDpc(KDPC& dpc) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!KeRemoveQueueDpc(&dpc)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the timer never fired";
    std::this_thread::yield();
  }
  KeInsertQueueDpc(&dpc, nullptr, nullptr);
}

class FineTimerResolution {
 public:
  FineTimerResolution() { ExSetTimerResolution(10000, TRUE); }
  ~FineTimerResolution() { ExSetTimerResolution(0, FALSE); }
};

class PeriodicTimerTest : public ::testing::Test {
 protected:
  void SetUp() override { AlignClockToSecond(); }
  sim::ManualClockScope manual_;
  BareDevice device_;
  std::atomic<int> calls_{0};
  PeriodicTimer timer_;
};

TEST_F(PeriodicTimerTest, StartWithZeroArmsWithTheStoredPeriodAndCancelStopsIt) {
  PeriodicTimerInit(&timer_, device_.context(), 750, Count, &calls_);
  PeriodicTimerStart(&timer_, 0);
  EXPECT_EQ(device_.RemoveLockHeld(), 1);
  sim::AdvanceClock(749 * kTicksPerMillisecond);
  EXPECT_EQ(calls_, 0);
  sim::AdvanceClock(1 * kTicksPerMillisecond);
  EXPECT_EQ(calls_, 1);
  sim::AdvanceClock(750 * kTicksPerMillisecond);
  EXPECT_EQ(calls_, 2);
  EXPECT_EQ(device_.RemoveLockHeld(), 1) << "finished ticks return their references";

  PeriodicTimerCancel(&timer_);
  EXPECT_EQ(device_.RemoveLockHeld(), 0);
  sim::AdvanceClock(1500 * kTicksPerMillisecond);
  EXPECT_EQ(calls_, 2);
  PeriodicTimerDestroy(&timer_);
}

TEST_F(PeriodicTimerTest, StartingTwiceTakesOneReferenceAndCancelReturnsItOnce) {
  PeriodicTimerInit(&timer_, device_.context(), 750, Count, &calls_);
  PeriodicTimerStart(&timer_, 0);
  PeriodicTimerStart(&timer_, 250);
  EXPECT_EQ(device_.RemoveLockHeld(), 1);
  EXPECT_EQ(timer_.periodMs, 250u);
  sim::AdvanceClock(250 * kTicksPerMillisecond);
  EXPECT_EQ(calls_, 1) << "re-starting re-sets the timer with the new period";
  PeriodicTimerCancel(&timer_);
  PeriodicTimerCancel(&timer_);
  EXPECT_EQ(device_.RemoveLockHeld(), 0);
  PeriodicTimerDestroy(&timer_);
}

TEST_F(PeriodicTimerTest, TicksWhileTheDeviceIsNotStartedQueueNothing) {
  PeriodicTimerInit(&timer_, device_.context(), 750, Count, &calls_);
  PeriodicTimerStart(&timer_, 0);
  const ULONGLONG allocations = kernel::PoolAllocationCount();
  for (LONG state : {DeviceStateStopPending, DeviceStateSurpriseRemoved, DeviceStateStopped, DeviceStatePoweredDown}) {
    device_.SetState(state);
    sim::AdvanceClock(750 * kTicksPerMillisecond);
  }
  EXPECT_EQ(calls_, 0);
  EXPECT_EQ(kernel::PoolAllocationCount(), allocations) << "no work record, no work item";
  device_.SetState(DeviceStateStarted);
  sim::AdvanceClock(750 * kTicksPerMillisecond);
  EXPECT_EQ(calls_, 1);
  PeriodicTimerDestroy(&timer_);
}

TEST_F(PeriodicTimerTest, ATickThatCannotGetItsWorkRecordIsSkipped) {
  PeriodicTimerInit(&timer_, device_.context(), 750, Count, &calls_);
  PeriodicTimerStart(&timer_, 0);
  kernel::FailNextAllocations(POOL_TAG_TIMER_WORK, 1);
  sim::AdvanceClock(750 * kTicksPerMillisecond);
  EXPECT_EQ(calls_, 0);
  EXPECT_EQ(device_.RemoveLockHeld(), 1) << "the tick returned its reference";
  sim::AdvanceClock(750 * kTicksPerMillisecond);
  EXPECT_EQ(calls_, 1);
  PeriodicTimerDestroy(&timer_);
}

TEST_F(PeriodicTimerTest, ARemovedDeviceLeavesTheTimerUnarmed) {
  PeriodicTimerInit(&timer_, device_.context(), 750, Count, &calls_);
  IO_REMOVE_LOCK& lock = device_.context()->removeLock;
  IoAcquireRemoveLockEx(&lock, nullptr, "", 1, sizeof(IO_REMOVE_LOCK));
  IoReleaseRemoveLockAndWaitEx(&lock, nullptr, sizeof(IO_REMOVE_LOCK));
  PeriodicTimerStart(&timer_, 0);
  EXPECT_EQ(timer_.armed, 0);
  sim::AdvanceClock(750 * kTicksPerMillisecond);
  EXPECT_EQ(calls_, 0);
  PeriodicTimerDestroy(&timer_);
}

// Each tick's work item holds its own reference beside the armed timer's, so removing the device waits for
// a tick still running in its owner even after the timer was cancelled.
TEST_F(PeriodicTimerTest, RemovalWaitsForATickStillRunning) {
  struct Owner {
    KEVENT release;
    std::atomic<int> calls{0};
    static void Block(PVOID context) {
      auto* owner = static_cast<Owner*>(context);
      ++owner->calls;
      KeWaitForSingleObject(&owner->release, Executive, KernelMode, FALSE, nullptr);
    }
  } owner;
  KeInitializeEvent(&owner.release, NotificationEvent, FALSE);
  PeriodicTimerInit(&timer_, device_.context(), 750, Owner::Block, &owner);
  PeriodicTimerStart(&timer_, 0);
  sim::AdvanceClock(750 * kTicksPerMillisecond);
  ASSERT_EQ(owner.calls, 1);
  EXPECT_EQ(device_.RemoveLockHeld(), 2) << "the armed timer and the running tick";
  PeriodicTimerCancel(&timer_);
  EXPECT_EQ(device_.RemoveLockHeld(), 1) << "the tick keeps its own";

  std::atomic<bool> removed{false};
  std::thread remover([&] {
    EXPECT_EQ(device_.context()->Remove(), STATUS_SUCCESS);
    removed = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // a hang, not a slow thread
  while (!__atomic_load_n(&device_.context()->removeLock.Common.Removed, __ATOMIC_ACQUIRE)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the removal never began";
    std::this_thread::yield();
  }
  EXPECT_FALSE(removed) << "removal waits for the tick";
  KeSetEvent(&owner.release, IO_NO_INCREMENT, FALSE);
  remover.join();
  EXPECT_TRUE(removed);
  EXPECT_EQ(device_.context()->State(), DeviceStateRemoved);
  PeriodicTimerDestroy(&timer_);
  EXPECT_EQ(kernel::PoolUsageOfTag(POOL_TAG_TIMER_WORK).blocks, 0u);
}

// A tick that fired just before the cancel still has its DPC queued; the work item it queues runs after the
// cancel, skips the owner and returns its reference.
TEST(PeriodicTimerRealTime, WorkQueuedAroundACancelSkipsTheOwner) {
  FineTimerResolution fine;
  BareDevice device;
  std::atomic<int> calls{0};
  PeriodicTimer timer;
  PeriodicTimerInit(&timer, device.context(), 1, Count, &calls);
  {
    DpcThreadHold hold;
    PeriodicTimerStart(&timer, 0);
    AwaitQueuedDpc(timer.dpc);
    PeriodicTimerCancel(&timer);
  }
  kernel::Drain();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(device.RemoveLockHeld(), 0);
  EXPECT_EQ(kernel::PoolUsageOfTag(POOL_TAG_TIMER_WORK).blocks, 0u);
  PeriodicTimerDestroy(&timer);
}

// Freeing a timer whose DPC and work item are still to run: destroying it waits for both, so they never
// touch freed memory (the address sanitizer build turns a miss into a failure).
TEST(PeriodicTimerRealTime, DestroyWaitsForTheQueuedDpcAndWorkItemBeforeTheMemoryGoes) {
  FineTimerResolution fine;
  BareDevice device;
  std::atomic<int> calls{0};
  auto* timer = static_cast<PeriodicTimer*>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(PeriodicTimer), kTestTag));
  ASSERT_NE(timer, nullptr);
  PeriodicTimerInit(timer, device.context(), 1, Count, &calls);
  std::atomic<bool> destroyed{false};
  std::thread owner;
  {
    DpcThreadHold hold;
    PeriodicTimerStart(timer, 0);
    AwaitQueuedDpc(timer->dpc);
    owner = std::thread([&] {
      PeriodicTimerDestroy(timer);
      destroyed = true;
      ExFreePoolWithTag(timer, kTestTag);
    });
    // Destroy has cancelled the timer and waits for the held DPC.
    while (ReadAcquire(&timer->armed) != 0) std::this_thread::yield();
    EXPECT_FALSE(destroyed) << "the DPC has not run yet";
  }
  owner.join();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(calls, 0);
  kernel::Drain();
  EXPECT_EQ(kernel::PoolUsageOfTag(POOL_TAG_TIMER_WORK).blocks, 0u);
}

// ---- the direct timer ----

class DirectTimerTest : public ::testing::Test {
 protected:
  void SetUp() override { AlignClockToSecond(); }
  sim::ManualClockScope manual_;
  FineTimerResolution fine_;
  BareDevice device_;
  std::atomic<int> calls_{0};
  DirectTimer timer_;
};

TEST_F(DirectTimerTest, RunsEveryMillisecondWhileArmedAndStarted) {
  DirectTimerInit(&timer_, device_.context(), Count, &calls_);
  EXPECT_TRUE(DirectTimerArm(&timer_, 1234));
  EXPECT_TRUE(DirectTimerArm(&timer_, 1235)) << "arming an armed timer keeps its one reference";
  EXPECT_EQ(device_.RemoveLockHeld(), 1);
  EXPECT_EQ(timer_.referenceTime, 1235);
  sim::AdvanceClock(3 * kTicksPerMillisecond);
  EXPECT_EQ(calls_, 3);
  EXPECT_EQ(timer_.referenceTime, 0) << "the DPC clears the reference time";

  device_.SetState(DeviceStateStopped);
  sim::AdvanceClock(3 * kTicksPerMillisecond);
  EXPECT_EQ(calls_, 3);
  device_.SetState(DeviceStateStarted);

  EXPECT_TRUE(DirectTimerCancel(&timer_)) << "the kernel still had it queued";
  EXPECT_FALSE(DirectTimerCancel(&timer_));
  EXPECT_EQ(device_.RemoveLockHeld(), 0);
  sim::AdvanceClock(3 * kTicksPerMillisecond);
  EXPECT_EQ(calls_, 3);
  DirectTimerDestroy(&timer_);
}

}  // namespace
