// Kernel timers and clocks on the manual machine clock: each step shows exactly the expiries due.
#include <ntddk.h>

#include <km/Verifier.h>
#include <sim/Clock.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using sim::kTicksPerMillisecond;
using sim::Ticks;

LARGE_INTEGER Relative(Ticks ticks) { return LARGE_INTEGER{.QuadPart = -ticks}; }

// A timer whose DPC logs the machine time of each expiry, relative to the test's start. The machine time
// starts each test on a whole second, so the default 15.625 ms clock grid lines up with it.
class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Ticks now = sim::Now();
    sim::AdvanceClock((now / sim::kTicksPerSecond + 1) * sim::kTicksPerSecond - now);
    start_ = sim::Now();
    KeInitializeTimer(&timer_);
    KeInitializeDpc(&dpc_, &Log, this);
  }

  void TearDown() override {
    KeCancelTimer(&timer_);
    KeFlushQueuedDpcs();
  }

  static void Log(PKDPC, PVOID context, PVOID, PVOID) {
    auto* test = static_cast<TimerTest*>(context);
    test->expiries_.push_back(static_cast<Ticks>(KeQueryInterruptTime()) - test->start_);
  }

  // Expiries in ms (or fractions of it) since the start.
  std::vector<double> ExpiriesMs() const {
    std::vector<double> ms;
    for (Ticks t : expiries_) ms.push_back(static_cast<double>(t) / kTicksPerMillisecond);
    return ms;
  }

  sim::ManualClockScope manual_;
  Ticks start_ = 0;
  KTIMER timer_;
  KDPC dpc_;
  std::vector<Ticks> expiries_;
};

// With 1 ms resolution, as the engine asks for it.
class FineTimerTest : public TimerTest {
 protected:
  void SetUp() override {
    ExSetTimerResolution(10'000, TRUE);
    TimerTest::SetUp();
  }
  void TearDown() override {
    TimerTest::TearDown();
    ExSetTimerResolution(10'000, FALSE);
  }
};

TEST_F(FineTimerTest, APeriodicTimerExpiresOncePerPeriodFromItsDueTime) {
  EXPECT_FALSE(KeSetTimerEx(&timer_, Relative(2 * kTicksPerMillisecond), 3, &dpc_));
  sim::AdvanceClock(2 * kTicksPerMillisecond - 1);
  EXPECT_TRUE(expiries_.empty());
  sim::AdvanceClock(1);
  EXPECT_EQ(ExpiriesMs(), (std::vector<double>{2}));
  sim::AdvanceClock(9 * kTicksPerMillisecond);
  EXPECT_EQ(ExpiriesMs(), (std::vector<double>{2, 5, 8, 11}));
  EXPECT_TRUE(KeCancelTimer(&timer_)) << "a periodic timer stays queued";
  EXPECT_FALSE(KeCancelTimer(&timer_));
  sim::AdvanceClock(10 * kTicksPerMillisecond);
  EXPECT_EQ(expiries_.size(), 4u);
}

TEST_F(FineTimerTest, ReArmingAnArmedTimerReplacesItsDueTimeAndPeriod) {
  KeSetTimerEx(&timer_, Relative(5 * kTicksPerMillisecond), 1, &dpc_);
  sim::AdvanceClock(3 * kTicksPerMillisecond);
  EXPECT_TRUE(KeSetTimer(&timer_, Relative(4 * kTicksPerMillisecond), &dpc_)) << "it was armed";
  sim::AdvanceClock(10 * kTicksPerMillisecond);
  EXPECT_EQ(ExpiriesMs(), (std::vector<double>{7})) << "one-shot now";
  EXPECT_FALSE(KeCancelTimer(&timer_)) << "a one-shot timer that expired is no longer queued";
  EXPECT_FALSE(KeSetTimer(&timer_, Relative(kTicksPerMillisecond), &dpc_));
}

TEST_F(FineTimerTest, AbsoluteDueTimesAreSystemTimes) {
  LARGE_INTEGER now;
  KeQuerySystemTime(&now);
  LARGE_INTEGER due{.QuadPart = now.QuadPart + 4 * kTicksPerMillisecond};
  KeSetTimer(&timer_, due, &dpc_);
  sim::AdvanceClock(5 * kTicksPerMillisecond);
  EXPECT_EQ(ExpiriesMs(), (std::vector<double>{4}));
}

// Without a finer resolution, expiries fall on the 15.625 ms clock interrupts: a 1 ms periodic timer runs
// once per interrupt, not sixteen times in a burst.
TEST_F(TimerTest, DefaultResolutionPutsExpiriesOnTheClockInterrupts) {
  EXPECT_EQ(KeQueryTimeIncrement(), 156'250u);
  KeSetTimerEx(&timer_, Relative(kTicksPerMillisecond), 1, &dpc_);
  sim::AdvanceClock(50 * kTicksPerMillisecond);
  EXPECT_EQ(ExpiriesMs(), (std::vector<double>{15.625, 31.25, 46.875}));
}

TEST(TimerResolution, IsTheFinestAskedForUntilEveryAskIsWithdrawn) {
  EXPECT_EQ(ExSetTimerResolution(0, FALSE), 156'250u) << "nobody asks";
  EXPECT_EQ(ExSetTimerResolution(10'000, TRUE), 10'000u);
  EXPECT_EQ(ExSetTimerResolution(1, TRUE), 5'000u) << "never below 0.5 ms";
  EXPECT_EQ(ExSetTimerResolution(1, FALSE), 10'000u);
  EXPECT_EQ(ExSetTimerResolution(10'000, FALSE), 156'250u);
}

// A timer is a dispatcher object: a thread can wait for it.
TEST_F(FineTimerTest, WaitersOfATimerWakeWhenItExpires) {
  KeSetTimer(&timer_, Relative(3 * kTicksPerMillisecond), nullptr);
  LARGE_INTEGER zero{.QuadPart = 0};
  EXPECT_EQ(KeWaitForSingleObject(&timer_, Executive, KernelMode, FALSE, &zero), STATUS_TIMEOUT);
  sim::AdvanceClock(3 * kTicksPerMillisecond);
  EXPECT_TRUE(KeReadStateTimer(&timer_));
  EXPECT_EQ(KeWaitForSingleObject(&timer_, Executive, KernelMode, FALSE, &zero), STATUS_SUCCESS);
  EXPECT_TRUE(KeReadStateTimer(&timer_)) << "a notification timer stays signalled";
  KeSetTimer(&timer_, Relative(3 * kTicksPerMillisecond), nullptr);
  EXPECT_FALSE(KeReadStateTimer(&timer_)) << "setting a timer resets it";
}

// Real time: a DPC that keeps the DPC thread busy holds the DPC call of a 1 ms periodic timer's expiry in
// the queue. Cancelling the timer, which stays queued after it expires, or re-arming it cancels that call
// too; the timer's DPC never runs.
TEST(TimerCancel, ATimerTakenOffTheQueueTakesItsQueuedDpcCall) {
  struct Busy {
    std::atomic<bool> running{false};
    std::atomic<bool> release{false};
    static void Routine(PKDPC, PVOID context, PVOID, PVOID) {
      auto* busy = static_cast<Busy*>(context);
      busy->running = true;
      while (!busy->release) std::this_thread::yield();
    }
  };
  static std::atomic<int> ticks;
  auto tick = [](PKDPC, PVOID, PVOID, PVOID) { ++ticks; };
  enum class Off { Cancel, ReArm };
  ExSetTimerResolution(10'000, TRUE);
  for (Off off : {Off::Cancel, Off::ReArm}) {
    SCOPED_TRACE(off == Off::Cancel ? "cancel" : "re-arm");
    ticks = 0;
    Busy busy;
    KDPC busyDpc, tickDpc;
    KTIMER timer;
    KeInitializeDpc(&busyDpc, &Busy::Routine, &busy);
    KeInitializeDpc(&tickDpc, tick, nullptr);
    KeInitializeTimer(&timer);
    KeInsertQueueDpc(&busyDpc, nullptr, nullptr);
    while (!busy.running) std::this_thread::yield();
    KeSetTimerEx(&timer, Relative(kTicksPerMillisecond), 1, &tickDpc);
    // Signalled by the expiry before it queues the DPC call; the cancel waits for the expiry to end.
    while (!KeReadStateTimer(&timer)) std::this_thread::yield();
    if (off == Off::Cancel) {
      EXPECT_TRUE(KeCancelTimer(&timer)) << "a periodic timer stays queued";
    } else {
      EXPECT_TRUE(KeSetTimer(&timer, Relative(1'000 * kTicksPerMillisecond), &tickDpc));
    }
    busy.release = true;
    KeFlushQueuedDpcs();
    EXPECT_EQ(ticks.load(), 0);
    KeCancelTimer(&timer);
  }
  ExSetTimerResolution(10'000, FALSE);
}

TEST(KernelTime, AllClocksReadTheMachineClock) {
  sim::ManualClockScope manual;
  LARGE_INTEGER frequency;
  LARGE_INTEGER counter = KeQueryPerformanceCounter(&frequency);
  LARGE_INTEGER system, ticks;
  KeQuerySystemTime(&system);
  ULONGLONG interrupt = KeQueryInterruptTime();
  EXPECT_EQ(frequency.QuadPart, 10'000'000);

  sim::AdvanceClock(1'000 * kTicksPerMillisecond);
  LARGE_INTEGER system2;
  KeQuerySystemTime(&system2);
  EXPECT_EQ(KeQueryPerformanceCounter(nullptr).QuadPart - counter.QuadPart, 10'000'000);
  EXPECT_EQ(KeQueryInterruptTime() - interrupt, 10'000'000u);
  EXPECT_EQ(system2.QuadPart - system.QuadPart, 10'000'000);
  KeQueryTickCount(&ticks);
  EXPECT_EQ(ticks.QuadPart, static_cast<LONGLONG>(KeQueryInterruptTime() / KeQueryTimeIncrement()));
  // System time is in 100 ns units since 1601: after 2020 and before 2100.
  EXPECT_GT(system.QuadPart, 132'223'104'000'000'000LL);
  EXPECT_LT(system.QuadPart, 157'469'184'000'000'000LL);
}

}  // namespace
