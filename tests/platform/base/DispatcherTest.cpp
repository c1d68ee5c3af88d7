// Events, mutexes, semaphores and waits: polled from the test's thread, and blocked on machine threads that
// the manual clock steps.
#include <sim/Clock.h>
#include <sim/Dispatcher.h>
#include <sim/MachineThread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

using sim::DispatcherHeader;
using sim::DispatcherType;
using sim::kWaitTimedOut;
using sim::WaitType;

// Initializes a fresh event of the given kind and start state and returns it, so a test can
// declare each event in one line.
DispatcherHeader Event(DispatcherType type, bool signalled) {
  DispatcherHeader event;
  sim::InitializeEvent(&event, type, signalled);
  return event;
}

// Waits with the current time as deadline, so the call only polls: 0 means the object was taken,
// kWaitTimedOut that it was not signalled.
uint32_t Poll(DispatcherHeader* object) { return sim::WaitForObject(object, sim::Now()); }

TEST(Events, SetResetPulseAnswerThePreviousState) {
  for (auto type : {DispatcherType::NotificationEvent, DispatcherType::SynchronizationEvent}) {
    DispatcherHeader e = Event(type, false);
    // Each call answers the state before it. A set on a reset event answers 0, and a second set
    // answers 1; reset behaves the same way in reverse.
    EXPECT_EQ(sim::SetEvent(&e), 0);
    EXPECT_EQ(sim::SetEvent(&e), 1);
    EXPECT_EQ(sim::ReadState(&e), 1);
    EXPECT_EQ(sim::ResetEvent(&e), 1);
    EXPECT_EQ(sim::ResetEvent(&e), 0);
    // The pulse answers 0 because the event was reset, and with no waiter to release it leaves the
    // event reset.
    EXPECT_EQ(sim::PulseEvent(&e), 0);
    EXPECT_EQ(sim::ReadState(&e), 0) << "a pulse leaves the event reset";
  }
}

TEST(Events, AZeroTimeOutPollsAndConsumesOnlyAnAutoResetEvent) {
  DispatcherHeader manual = Event(DispatcherType::NotificationEvent, true);
  DispatcherHeader automatic = Event(DispatcherType::SynchronizationEvent, true);
  EXPECT_EQ(Poll(&manual), 0u);
  EXPECT_EQ(Poll(&manual), 0u);
  EXPECT_EQ(Poll(&automatic), 0u);
  // The first poll consumed the auto-reset event, so the second poll finds it reset, while the
  // manual event above stayed signalled.
  EXPECT_EQ(Poll(&automatic), kWaitTimedOut);
  EXPECT_EQ(sim::ReadState(&automatic), 0);
}

TEST(Waits, WaitAnyAnswersTheLowestSignalledIndexAndConsumesOnlyIt) {
  DispatcherHeader a = Event(DispatcherType::SynchronizationEvent, false);
  DispatcherHeader b = Event(DispatcherType::SynchronizationEvent, true);
  DispatcherHeader c = Event(DispatcherType::SynchronizationEvent, true);
  DispatcherHeader* objects[] = {&a, &b, &c};
  // a is unsignalled, so b at index 1 is the lowest signalled object. Only b is reset; c keeps its
  // signal for the next wait, which answers 2.
  EXPECT_EQ(sim::WaitForObjects(3, objects, WaitType::Any, sim::Now()), 1u);
  EXPECT_EQ(sim::ReadState(&b), 0);
  EXPECT_EQ(sim::ReadState(&c), 1);
  EXPECT_EQ(sim::WaitForObjects(3, objects, WaitType::Any, sim::Now()), 2u);
  // All three events are now reset, so the wait-any times out.
  EXPECT_EQ(sim::WaitForObjects(3, objects, WaitType::Any, sim::Now()), kWaitTimedOut);
}

TEST(Waits, WaitAllTakesEverythingAtOnceOrNothing) {
  DispatcherHeader automatic = Event(DispatcherType::SynchronizationEvent, true);
  DispatcherHeader manual = Event(DispatcherType::NotificationEvent, false);
  DispatcherHeader semaphore;
  sim::InitializeSemaphore(&semaphore, 1, 5);
  DispatcherHeader* objects[] = {&automatic, &manual, &semaphore};
  // The manual event is reset, so the wait-all fails, and both the auto-reset event and the
  // semaphore's single count must be left intact.
  EXPECT_EQ(sim::WaitForObjects(3, objects, WaitType::All, sim::Now()), kWaitTimedOut);
  EXPECT_EQ(sim::ReadState(&automatic), 1) << "a failed wait-all consumed part of its objects";
  EXPECT_EQ(sim::ReadState(&semaphore), 1);
  sim::SetEvent(&manual);
  // With all three signalled the wait-all answers 0. It takes the auto-reset event and the
  // semaphore's one count, while the manual event stays set.
  EXPECT_EQ(sim::WaitForObjects(3, objects, WaitType::All, sim::Now()), 0u);
  EXPECT_EQ(sim::ReadState(&automatic), 0);
  EXPECT_EQ(sim::ReadState(&manual), 1);
  EXPECT_EQ(sim::ReadState(&semaphore), 0);
}

TEST(Semaphores, CountDownByWaitsAndStopAtTheirLimit) {
  DispatcherHeader s;
  // Count 1, limit 2: a release of 1 reaches the limit and reports the previous count 1. The next
  // release would make 3, so it is refused, reporting 2.
  sim::InitializeSemaphore(&s, 1, 2);
  int32_t previous = -1;
  EXPECT_TRUE(sim::ReleaseSemaphore(&s, 1, &previous));
  EXPECT_EQ(previous, 1);
  EXPECT_FALSE(sim::ReleaseSemaphore(&s, 1, &previous)) << "above the limit";
  EXPECT_EQ(previous, 2);
  EXPECT_FALSE(sim::ReleaseSemaphore(&s, 0, nullptr));
  // The two polls take the two counts, and the third finds the count at 0.
  EXPECT_EQ(Poll(&s), 0u);
  EXPECT_EQ(Poll(&s), 0u);
  EXPECT_EQ(Poll(&s), kWaitTimedOut);
}

TEST(Mutexes, AreRecursiveForTheOwnerAndHeldAgainstOthers) {
  DispatcherHeader m;
  sim::InitializeMutex(&m);
  EXPECT_FALSE(sim::ReleaseMutex(&m)) << "released while free";
  // The test's thread takes the mutex twice, recursively.
  EXPECT_EQ(Poll(&m), 0u);
  EXPECT_EQ(Poll(&m), 0u);
  std::atomic<uint32_t> other{0};
  {
    // The thread is scoped to the block so that its answer is in before other is read. Its poll
    // cannot take a mutex that the test's thread holds.
    sim::MachineThread thread("other", [&] { other = Poll(&m); });
  }
  EXPECT_EQ(other, kWaitTimedOut);
  {
    sim::MachineThread thread("other", [&] { other = sim::ReleaseMutex(&m); });
  }
  EXPECT_EQ(other, 0u) << "released by a thread that does not own it";
  // Two releases by the owner undo its two acquisitions; the third fails because the mutex is then
  // free.
  EXPECT_TRUE(sim::ReleaseMutex(&m));
  EXPECT_TRUE(sim::ReleaseMutex(&m));
  EXPECT_FALSE(sim::ReleaseMutex(&m));
  {
    // The mutex is free now, so the other thread takes it and releases it again before it exits.
    sim::MachineThread thread("other", [&] { other = Poll(&m); sim::ReleaseMutex(&m); });
  }
  EXPECT_EQ(other, 0u);
}

// Blocked waits on machine threads, stepped by the manual clock: the answer is in when AdvanceClock returns.
class BlockedWaits : public ::testing::Test {
 protected:
  // Value of result_ until the waiter writes its answer.
  static constexpr uint32_t kRunning = 0xFFFF;

  // Starts a machine thread that waits once and records the answer and the time it saw.
  void Wait(uint32_t count, DispatcherHeader** objects, WaitType type, sim::Ticks deadline) {
    // count, objects, type and deadline are captured by copy; for objects only the pointer is
    // copied, not the array it points to.
    thread_ = std::make_unique<sim::MachineThread>("waiter", [=, this] {
      result_ = sim::WaitForObjects(count, objects, type, deadline);
      wokeAt_ = sim::Now();
    });
    // Settle lets the new thread reach its wait, so the test's next step finds the waiter blocked.
    sim::Settle();
  }

  // Ends the waiter thread after each test.
  void TearDown() override { thread_.reset(); }

  // Puts the clock under manual control for the fixture's life, so time moves only through
  // AdvanceClock.
  sim::ManualClockScope manual_;
  std::atomic<uint32_t> result_{kRunning};
  // The time the waiter read right after its wait returned.
  std::atomic<sim::Ticks> wokeAt_{0};
  std::unique_ptr<sim::MachineThread> thread_;
};

TEST_F(BlockedWaits, ATimeOutElapsesExactlyWhenTheClockIsSteppedToIt) {
  DispatcherHeader e = Event(DispatcherType::NotificationEvent, false);
  DispatcherHeader* objects[] = {&e};
  sim::Ticks deadline = sim::Now() + 10 * sim::kTicksPerMillisecond;
  Wait(1, objects, WaitType::Any, deadline);
  // One tick short of the deadline the waiter is still blocked. The last tick makes it time out,
  // and it sees Now() equal to the deadline.
  sim::AdvanceClock(10 * sim::kTicksPerMillisecond - 1);
  EXPECT_EQ(result_, kRunning);
  sim::AdvanceClock(1);
  EXPECT_EQ(result_, kWaitTimedOut);
  EXPECT_EQ(wokeAt_, deadline);
}

TEST_F(BlockedWaits, ASignalBeforeTheDeadlineAnswersTheObject) {
  DispatcherHeader a = Event(DispatcherType::SynchronizationEvent, false);
  DispatcherHeader b = Event(DispatcherType::SynchronizationEvent, false);
  DispatcherHeader* objects[] = {&a, &b};
  Wait(2, objects, WaitType::Any, sim::Now() + sim::kTicksPerMillisecond);
  // Setting b, index 1, wakes the waiter with the answer 1.
  sim::SetEvent(&b);
  sim::Settle();
  EXPECT_EQ(result_, 1u);
  EXPECT_EQ(sim::ReadState(&b), 0) << "the waiter consumed the auto-reset event";
  // Its time-out was cancelled: stepping past it changes nothing.
  sim::AdvanceClock(sim::kTicksPerMillisecond);
  EXPECT_EQ(result_, 1u);
}

TEST_F(BlockedWaits, WaitAllBlocksUntilTheLastObjectIsSignalled) {
  DispatcherHeader a = Event(DispatcherType::SynchronizationEvent, false);
  DispatcherHeader m;
  sim::InitializeMutex(&m);
  DispatcherHeader* objects[] = {&a, &m};
  // The test's thread holds the mutex, so the waiter cannot own it yet.
  EXPECT_EQ(Poll(&m), 0u);  // held by the test's thread
  Wait(2, objects, WaitType::All, sim::kNever);
  sim::SetEvent(&a);
  sim::Settle();
  EXPECT_EQ(result_, kRunning);
  EXPECT_EQ(sim::ReadState(&a), 1) << "a blocked wait-all took part of its objects";
  // Releasing the mutex lets the waiter take both objects at once, consuming a.
  sim::ReleaseMutex(&m);
  sim::Settle();
  EXPECT_EQ(result_, 0u);
  EXPECT_EQ(sim::ReadState(&a), 0);
}

TEST_F(BlockedWaits, APulseReleasesTheWaitersOfAManualResetEvent) {
  DispatcherHeader e = Event(DispatcherType::NotificationEvent, false);
  DispatcherHeader* objects[] = {&e};
  Wait(1, objects, WaitType::Any, sim::kNever);
  // The pulse answers the previous state 0. It releases the blocked waiter yet leaves the event
  // reset.
  EXPECT_EQ(sim::PulseEvent(&e), 0);
  sim::Settle();
  EXPECT_EQ(result_, 0u);
  EXPECT_EQ(sim::ReadState(&e), 0);
}

TEST_F(BlockedWaits, TheThreadObjectIsSignalledWhenTheThreadExits) {
  DispatcherHeader exited;
  sim::InitializeThreadObject(&exited);
  DispatcherHeader* objects[] = {&exited};
  Wait(1, objects, WaitType::Any, sim::kNever);
  EXPECT_EQ(result_, kRunning);
  // The thread object is signalled on exit and, unlike an auto-reset event, later polls still
  // succeed.
  sim::SignalThreadExit(&exited);
  sim::Settle();
  EXPECT_EQ(result_, 0u);
  EXPECT_EQ(Poll(&exited), 0u) << "stays signalled";
}

// One set of an auto-reset event releases exactly one of several waiters, first come first served.
TEST(Waits, AnAutoResetEventReleasesOneWaiterPerSet) {
  DispatcherHeader e = Event(DispatcherType::SynchronizationEvent, false);
  std::atomic<int> released{0};
  {
    sim::MachineThread first("first", [&] { sim::WaitForObject(&e, sim::kNever); released += 1; });
    // Settling between the starts lets first block before second, which fixes their order in the
    // queue.
    sim::Settle();
    sim::MachineThread second("second", [&] { sim::WaitForObject(&e, sim::kNever); released += 10; });
    sim::Settle();
    // This set releases only first (+1), and the event is consumed.
    sim::SetEvent(&e);
    sim::Settle();
    EXPECT_EQ(released, 1);
    EXPECT_EQ(sim::ReadState(&e), 0);
    // The second set releases second (+10). Leaving the block ends both threads, so released reads
    // 1 + 10 = 11.
    sim::SetEvent(&e);
  }
  EXPECT_EQ(released, 11);
}

// The way a completion routine wakes a thread waiting on an event in its own frame: the woken thread may
// end the event's life at once, so the set must be through with the event before the thread runs on (the
// sanitizers see a set that still reads it).
TEST(Waits, AWokenThreadMayEndTheLifeOfTheEventThatWokeIt) {
  // The race is repeated to give the sanitizers many chances to see it.
  for (int round = 0; round < 100; ++round) {
    std::atomic<DispatcherHeader*> event{nullptr};
    sim::MachineThread waiter("waiter", [&] {
      // The event lives on the heap and is freed when the lambda returns, right after the wait is
      // satisfied.
      auto own = std::make_unique<DispatcherHeader>(Event(DispatcherType::SynchronizationEvent, false));
      event = own.get();
      sim::WaitForObject(own.get(), sim::kNever);
    });
    // Settling lets the waiter publish its event and block on it.
    sim::Settle();
    ASSERT_NE(event.load(), nullptr);
    // SetEvent wakes the waiter, which may free the event at once, so the set must not touch the
    // event after the wake.
    sim::SetEvent(event);
  }
}

}  // namespace
