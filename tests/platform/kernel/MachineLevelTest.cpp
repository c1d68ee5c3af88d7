// The clock thread and the DPC thread stand for the clock interrupt and for DPCs: above every thread of a
// program and on one processor while the machine's clock runs in real time, ordinary threads on the manual
// clock or where the host refuses real-time scheduling, and following each change of either. A program's
// real-time thread joins their processor only while they are raised.
#include <ntddk.h>

#include <sim/Clock.h>
#include <sim/MachineLevel.h>
#include <sim/Scheduler.h>

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

struct Scheduling {
  int policy = -1;
  int priority = -1;
  bool operator==(const Scheduling&) const = default;
};

void PrintTo(const Scheduling& s, std::ostream* out) { *out << "policy " << s.policy << " priority " << s.priority; }

Scheduling SchedulingOf(pthread_t thread) {
  Scheduling s;
  sched_param parameters{};
  if (pthread_getschedparam(thread, &s.policy, &parameters) == 0) s.priority = parameters.sched_priority;
  return s;
}

cpu_set_t AffinityOf(pthread_t thread) {
  cpu_set_t set;
  CPU_ZERO(&set);
  pthread_getaffinity_np(thread, sizeof set, &set);
  return set;
}

// Whether this host lets the process raise a thread to FIFO scheduling at all.
bool HostPermitsRealTime() {
  bool permitted = false;
  std::thread([&] {
    sched_param parameters{};
    parameters.sched_priority = 1;
    permitted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) == 0;
  }).join();
  return permitted;
}

// Where a callback of the clock thread and a DPC ran.
class MachineLevelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(sim::IsManualClock()) << "the test starts on the real-time clock";
    permitted_ = HostPermitsRealTime();
  }

  Scheduling Expected(sim::MachineLevel level) const {
    return permitted_ ? Scheduling{SCHED_FIFO, static_cast<int>(level)} : Scheduling{SCHED_OTHER, 0};
  }

  // Real-time mode only: the clock thread fires the event.
  pthread_t ClockThread() {
    sim::ScheduledEvent event;
    sim::InitializeScheduledEvent(&event, &OnEvent, this);
    {
      std::lock_guard lock(mutex_);
      fired_ = false;
    }
    sim::Schedule(&event, sim::Now());
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(done_.wait_for(lock, std::chrono::seconds(60), [&] { return fired_; })) << "a hang";
    return clockThread_;
  }

  pthread_t DpcThread() {
    KDPC dpc;
    KeInitializeDpc(&dpc, &OnDpc, this);
    KeInsertQueueDpc(&dpc, nullptr, nullptr);
    KeFlushQueuedDpcs();
    return dpcThread_;
  }

  static void OnEvent(void* context) {
    auto* test = static_cast<MachineLevelTest*>(context);
    std::lock_guard lock(test->mutex_);
    test->clockThread_ = pthread_self();
    test->fired_ = true;
    test->done_.notify_all();
  }

  static void OnDpc(PKDPC, PVOID context, PVOID, PVOID) { static_cast<MachineLevelTest*>(context)->dpcThread_ = pthread_self(); }

  bool permitted_ = false;
  std::mutex mutex_;
  std::condition_variable done_;
  bool fired_ = false;
  pthread_t clockThread_{};
  pthread_t dpcThread_{};
};

const Scheduling kOrdinary{SCHED_OTHER, 0};

TEST_F(MachineLevelTest, RaisedOnlyWhileTheClockRunsInRealTime) {
  pthread_t clock = ClockThread();
  pthread_t dpc = DpcThread();
  EXPECT_EQ(SchedulingOf(clock), Expected(sim::MachineLevel::Clock));
  EXPECT_EQ(SchedulingOf(dpc), Expected(sim::MachineLevel::Dispatch));
  const cpu_set_t everywhere = AffinityOf(pthread_self());
  if (permitted_) {
    cpu_set_t clockSet = AffinityOf(clock), dpcSet = AffinityOf(dpc);
    EXPECT_EQ(CPU_COUNT(&clockSet), 1);
    EXPECT_TRUE(CPU_EQUAL(&clockSet, &dpcSet));
  }
  std::thread([&] {
    cpu_set_t before = AffinityOf(pthread_self()), previous;
    ASSERT_EQ(sim::PlaceOnMachineProcessor(pthread_self(), &previous), permitted_);
    cpu_set_t placed = AffinityOf(pthread_self()), clockSet = AffinityOf(clock);
    if (permitted_) {
      EXPECT_TRUE(CPU_EQUAL(&previous, &before));
      EXPECT_TRUE(CPU_EQUAL(&placed, &clockSet));
    }
  }).join();
  {
    sim::ManualClockScope manual;
    std::thread([&] {
      cpu_set_t before = AffinityOf(pthread_self()), previous;
      EXPECT_FALSE(sim::PlaceOnMachineProcessor(pthread_self(), &previous));
      cpu_set_t after = AffinityOf(pthread_self());
      EXPECT_TRUE(CPU_EQUAL(&after, &before));
    }).join();
    EXPECT_EQ(SchedulingOf(clock), kOrdinary);
    EXPECT_EQ(SchedulingOf(dpc), kOrdinary);
    cpu_set_t clockSet = AffinityOf(clock), dpcSet = AffinityOf(dpc);
    EXPECT_TRUE(CPU_EQUAL(&clockSet, &everywhere));
    EXPECT_TRUE(CPU_EQUAL(&dpcSet, &everywhere));
  }
  EXPECT_EQ(SchedulingOf(clock), Expected(sim::MachineLevel::Clock));
  EXPECT_EQ(SchedulingOf(dpc), Expected(sim::MachineLevel::Dispatch));
}

TEST_F(MachineLevelTest, ARefusingHostLeavesThemOrdinaryUntilItPermitsAgain) {
  pthread_t clock = ClockThread();
  pthread_t dpc = DpcThread();
  sim::RefuseRealTimeScheduling(true);
  EXPECT_EQ(SchedulingOf(clock), kOrdinary);
  EXPECT_EQ(SchedulingOf(dpc), kOrdinary);
  {
    // Back to real time while refused: still ordinary.
    sim::ManualClockScope manual;
  }
  EXPECT_EQ(SchedulingOf(clock), kOrdinary);
  EXPECT_EQ(SchedulingOf(dpc), kOrdinary);
  sim::RefuseRealTimeScheduling(false);
  EXPECT_EQ(SchedulingOf(clock), Expected(sim::MachineLevel::Clock));
  EXPECT_EQ(SchedulingOf(dpc), Expected(sim::MachineLevel::Dispatch));
}

}  // namespace
