// Settling: after a step of the manual clock, all the work it caused has run, however it was handed on.
#include <sim/Activity.h>
#include <sim/Clock.h>
#include <sim/Dispatcher.h>
#include <sim/MachineThread.h>
#include <sim/Scheduler.h>
#include <sim/Stepping.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using sim::Ticks;

// A queue of work run by its own thread, accounted like the kernel's DPC queue: an item counts from the
// moment it is queued until it has run; the idle thread blocks outside the machine's waits.
class WorkQueue {
 public:
  WorkQueue() : thread_([this] { Run(); }) {}
  ~WorkQueue() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    more_.notify_one();
    thread_.join();
  }

  void Queue(std::function<void()> work) {
    activity_.Add();
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(work));
    }
    more_.notify_one();
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      more_.wait(lock, [this] { return stop_ || !items_.empty(); });
      if (items_.empty()) return;
      auto work = std::move(items_.front());
      items_.pop_front();
      lock.unlock();
      work();
      activity_.Done();
      lock.lock();
    }
  }

  sim::Activity activity_{"test work queue"};
  std::mutex mutex_;
  std::condition_variable more_;
  std::deque<std::function<void()>> items_;
  bool stop_ = false;
  std::thread thread_;
};

// A timer fires, queues work, which wakes a machine thread, which queues more work and goes back to sleep.
// Every step must end with the whole chain done, never half of it.
TEST(Settle, AStepWaitsForTheWholeChainOfWorkItCaused) {
  sim::ManualClockScope manual;
  WorkQueue queue;
  sim::DispatcherHeader wake;
  sim::InitializeEvent(&wake, sim::DispatcherType::SynchronizationEvent, false);
  std::atomic<int> timerRuns{0}, threadRuns{0}, lastItemRuns{0};
  std::atomic<bool> stop{false};

  sim::MachineThread thread("chain thread", [&] {
    for (;;) {
      sim::WaitForObject(&wake, sim::kNever);
      if (stop) return;
      ++threadRuns;
      queue.Queue([&] { ++lastItemRuns; });
    }
  });

  struct Timer {
    sim::ScheduledEvent event;
    std::function<void()> fire;
  } timer;
  timer.fire = [&] {
    ++timerRuns;
    queue.Queue([&] { sim::SetEvent(&wake); });
    sim::Schedule(&timer.event, sim::Now() + sim::kTicksPerMillisecond);
  };
  sim::InitializeScheduledEvent(&timer.event, [](void* t) { static_cast<Timer*>(t)->fire(); }, &timer);
  sim::Schedule(&timer.event, sim::Now() + sim::kTicksPerMillisecond);

  for (int step = 1; step <= 200; ++step) {
    sim::AdvanceClock(sim::kTicksPerMillisecond);
    EXPECT_EQ(timerRuns, step);
    EXPECT_EQ(threadRuns, step);
    EXPECT_EQ(lastItemRuns, step);
    if (HasFailure()) break;
  }
  // A longer step settles after each of the events on its way.
  sim::AdvanceClock(5 * sim::kTicksPerMillisecond);
  EXPECT_EQ(lastItemRuns, 205);

  sim::Cancel(&timer.event);
  stop = true;
  sim::SetEvent(&wake);
  sim::Settle();
}

// A machine thread sleeping on the machine's clock runs exactly once per elapsed period, also when one step
// covers several periods: each wake-up settles before the next deadline fires.
TEST(Settle, ThreadsSleepingOnTheClockWakeOncePerPeriod) {
  sim::ManualClockScope manual;
  std::atomic<int> wakeups{0};
  std::atomic<bool> stop{false};
  Ticks start = sim::Now();
  std::vector<Ticks> seen;
  {
    sim::MachineThread thread("sleeper", [&] {
      for (Ticks next = start + 10; !stop; next += 10) {
        sim::DelayUntil(next);
        seen.push_back(sim::Now() - start);
        ++wakeups;
      }
    });
    sim::AdvanceClock(9);
    EXPECT_EQ(wakeups, 0);
    sim::AdvanceClock(1);
    EXPECT_EQ(wakeups, 1);
    sim::AdvanceClock(35);
    EXPECT_EQ(wakeups, 4);
    stop = true;
    sim::AdvanceClock(5);
  }
  EXPECT_EQ(seen, (std::vector<Ticks>{10, 20, 30, 40, 50}));
}

// A thread woken by an event of the manual clock starts only once that event and the work the stepping
// thread takes on after it (the step helper: the kernel's DPCs) are through, so it never runs into the locks
// its waker still holds; the step still ends with the thread's work done.
TEST(Settle, AThreadWokenWhileTheClockStepsStartsOnceTheStepsOwnWorkIsThrough) {
  sim::ManualClockScope manual;
  static std::atomic<bool> woken{false};
  static std::atomic<int> seenEarly{0};
  woken = false;
  seenEarly = 0;
  // Long enough for a thread let go at once to have run on any loaded machine.
  static auto lookForTheThread = [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (woken) ++seenEarly;
  };
  sim::DispatcherHeader wake;
  sim::InitializeEvent(&wake, sim::DispatcherType::SynchronizationEvent, false);
  sim::MachineThread thread("woken", [&] {
    sim::WaitForObject(&wake, sim::kNever);
    woken = true;
  });
  sim::Settle();

  sim::ScheduledEvent event;
  sim::InitializeScheduledEvent(
      &event,
      [](void* wakeEvent) {
        sim::SetEvent(static_cast<sim::DispatcherHeader*>(wakeEvent));
        lookForTheThread();
      },
      &wake);
  sim::Schedule(&event, sim::Now() + sim::kTicksPerMillisecond);
  sim::SetStepHelper([] { lookForTheThread(); });
  sim::AdvanceClock(sim::kTicksPerMillisecond);
  sim::SetStepHelper(nullptr);

  EXPECT_EQ(seenEarly, 0) << "the woken thread ran while the step's own work was still going on";
  EXPECT_TRUE(woken) << "the step ended before the woken thread had run";
}

// Events due at one time are one moment, as the clock thread fires them back to back: a thread the first
// woke starts only after the last of them (two buses' frames that end together both deliver before the
// thread their first completion woke reads anything), and before anything due later.
TEST(Settle, AThreadWokenAtOneTimeStartsOnceEveryEventDueThenHasFired) {
  sim::ManualClockScope manual;
  static std::atomic<bool> woken{false};
  woken = false;
  sim::DispatcherHeader wake;
  sim::InitializeEvent(&wake, sim::DispatcherType::SynchronizationEvent, false);
  sim::MachineThread thread("woken", [&] {
    sim::WaitForObject(&wake, sim::kNever);
    woken = true;
  });
  sim::Settle();

  struct Seen {
    sim::DispatcherHeader* wake;
    bool woken = false;
  } atSameTime{&wake}, later{&wake};
  sim::ScheduledEvent first, second, third;
  sim::InitializeScheduledEvent(
      &first, [](void* seen) { sim::SetEvent(static_cast<Seen*>(seen)->wake); }, &atSameTime);
  auto look = [](void* context) {
    // Long enough for a thread let go at once to have run on any loaded machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    static_cast<Seen*>(context)->woken = woken;
  };
  sim::InitializeScheduledEvent(&second, look, &atSameTime);
  sim::InitializeScheduledEvent(&third, look, &later);
  const Ticks due = sim::Now() + sim::kTicksPerMillisecond;
  sim::Schedule(&first, due);
  sim::Schedule(&second, due);
  sim::Schedule(&third, due + 1);
  sim::AdvanceClock(sim::kTicksPerMillisecond + 1);

  EXPECT_FALSE(atSameTime.woken) << "the woken thread ran between two events due at one time";
  EXPECT_TRUE(later.woken) << "the woken thread had not run before an event due later";
}

TEST(Settle, IsIdleWhileMachineThreadsAreBlockedInPlatformWaits) {
  sim::DispatcherHeader never;
  sim::InitializeEvent(&never, sim::DispatcherType::NotificationEvent, false);
  {
    sim::MachineThread thread("blocked", [&] { sim::WaitForObject(&never, sim::kNever); });
    sim::Settle();
    EXPECT_TRUE(sim::IsIdle());
    sim::SetEvent(&never);
  }
  EXPECT_TRUE(sim::IsIdle());
}

// Waiting for one thread to block does not wait for the rest of the machine, which may stay busy.
TEST(Settle, WaitingForOneThreadToBlockLeavesTheRestOfTheMachineAlone) {
  sim::Activity elsewhere("work elsewhere");
  elsewhere.Add();
  sim::DispatcherHeader go;
  sim::InitializeEvent(&go, sim::DispatcherType::NotificationEvent, false);
  std::atomic<bool> past{false};
  {
    sim::MachineThread thread("blocks", [&] {
      sim::WaitForObject(&go, sim::kNever);
      past = true;
    });
    thread.WaitUntilWaiting();
    EXPECT_TRUE(thread.Waiting());
    EXPECT_FALSE(past);
    EXPECT_FALSE(sim::IsIdle());
    sim::SetEvent(&go);
    thread.WaitUntilWaiting();
    EXPECT_TRUE(past) << "returned before the thread ended";
  }
  elsewhere.Done();
}

TEST(SettleDeathTest, AMachineThatNeverSettlesIsReportedByName) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        sim::SetSettleLimit(std::chrono::milliseconds(50));
        sim::Activity stuck("stuck bus");
        stuck.Add();
        sim::Settle();
      },
      "did not settle.*stuck bus \\(1\\)");
}

TEST(SettleDeathTest, SettleFromAMachineThreadIsAFault) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        sim::Activity self("worker");
        self.Add();
        sim::ThreadActivityScope scope(&self);
        sim::Settle();
      },
      "Settle called from a machine thread \\(worker\\)");
}

}  // namespace
