// The machine's clock and scheduled events in manual mode (plus the real-time clock thread once).
#include <sim/Clock.h>
#include <sim/Dispatcher.h>
#include <sim/Scheduler.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using sim::Ticks;

// Events that log "name@time-since-start" when they fire.
class SchedulerTest : public ::testing::Test {
 protected:
  // Ties one scheduled event to its test and name. After logging, Fire runs then, which may
  // reschedule or cancel the same event.
  struct Logged {
    SchedulerTest* test;
    std::string name;
    sim::ScheduledEvent event;
    std::function<void(Logged&)> then;
  };

  // Each Logged lives in a unique_ptr, so its ScheduledEvent, whose address the scheduler holds,
  // keeps that address while events_ grows.
  Logged& Add(std::string name, std::function<void(Logged&)> then = nullptr) {
    auto logged = std::make_unique<Logged>(Logged{this, std::move(name), {}, std::move(then)});
    sim::InitializeScheduledEvent(&logged->event, &Fire, logged.get());
    events_.push_back(std::move(logged));
    return *events_.back();
  }

  Ticks At(Ticks offset) const { return start_ + offset; }

  // Static because the scheduler takes a plain function plus a context pointer. The logged time is
  // Now() minus start_, so "a@10" means it fired with the clock at start_+10.
  static void Fire(void* context) {
    auto* logged = static_cast<Logged*>(context);
    logged->test->log_.push_back(logged->name + "@" + std::to_string(sim::Now() - logged->test->start_));
    if (logged->then) logged->then(*logged);
  }

  // Cancels every event so none stays pending after its Logged is destroyed with the fixture.
  void TearDown() override {
    for (auto& logged : events_) sim::Cancel(&logged->event);
  }

  // manual_ is declared before start_, so the clock is already manual when start_ reads Now().
  // Reordering these members would capture a moving time.
  sim::ManualClockScope manual_;
  const Ticks start_ = sim::Now();
  std::vector<std::string> log_;
  std::vector<std::unique_ptr<Logged>> events_;
};

TEST_F(SchedulerTest, FiresInDueOrderWithTheClockAtEachDueTime) {
  // Events are scheduled out of due order, so the log shows the scheduler's own sorting.
  sim::Schedule(&Add("c").event, At(30));
  sim::Schedule(&Add("a").event, At(10));
  sim::Schedule(&Add("late").event, At(41));
  // Equal times fire in the order they were scheduled, also when one was inserted in front later.
  sim::Schedule(&Add("b1").event, At(20));
  sim::Schedule(&Add("b2").event, At(20));
  sim::Schedule(&Add("b3").event, At(20));

  // A step of 40 fires everything due up to At(40) and stops the clock there. "late" at 41 stays
  // pending until the next tick.
  sim::AdvanceClock(40);
  EXPECT_EQ(log_, (std::vector<std::string>{"a@10", "b1@20", "b2@20", "b3@20", "c@30"}));
  EXPECT_EQ(sim::Now(), At(40));

  sim::AdvanceClock(1);
  EXPECT_EQ(log_.back(), "late@41");
}

TEST_F(SchedulerTest, EventsScheduledByACallbackFireInTheSameStepWhenDue) {
  Logged& inner = Add("inner");
  Logged& beyond = Add("beyond");
  Logged& same = Add("same-time");
  // outer's callback schedules three events. "same-time", due at Now(), fires in this step before
  // "other" at 12. "inner" at 15 fires before the step ends at 20. "beyond" at 110 stays pending.
  sim::Schedule(&Add("outer", [&](Logged&) {
                  sim::Schedule(&inner.event, sim::Now() + 5);
                  sim::Schedule(&same.event, sim::Now());
                  sim::Schedule(&beyond.event, sim::Now() + 100);
                }).event,
                At(10));
  sim::Schedule(&Add("other").event, At(12));

  sim::AdvanceClock(20);
  EXPECT_EQ(log_, (std::vector<std::string>{"outer@10", "same-time@10", "other@12", "inner@15"}));
  EXPECT_TRUE(sim::IsScheduled(&beyond.event));
  sim::AdvanceClock(90);
  EXPECT_EQ(log_.back(), "beyond@110");
}

TEST_F(SchedulerTest, APeriodicEventReschedulingItselfFiresOncePerPeriod) {
  // Each fire schedules the next one 10 ticks on. A step of 35 gives fires at 10, 20 and 30, and
  // the one at 40 stays pending until TearDown.
  sim::Schedule(&Add("tick", [](Logged& self) { sim::Schedule(&self.event, sim::Now() + 10); }).event, At(10));
  sim::AdvanceClock(35);
  EXPECT_EQ(log_, (std::vector<std::string>{"tick@10", "tick@20", "tick@30"}));
}

TEST_F(SchedulerTest, AnEventAlreadyDueFiresOnTheNextStepEvenOfZero) {
  sim::Schedule(&Add("past").event, At(-5));
  EXPECT_TRUE(log_.empty());
  // A zero step still runs events already due, and the log shows 0 because the clock did not move.
  sim::AdvanceClock(0);
  // The clock never goes back for it.
  EXPECT_EQ(log_, (std::vector<std::string>{"past@0"}));
}

// Schedule returns true only when it moved an event that was already pending. Cancel returns true
// only when it removed one.
TEST_F(SchedulerTest, CancelAndRescheduleAnswerWhetherTheEventWasPending) {
  Logged& e = Add("e");
  EXPECT_FALSE(sim::Cancel(&e.event));               // never scheduled
  EXPECT_FALSE(sim::Schedule(&e.event, At(10)));
  EXPECT_TRUE(sim::Schedule(&e.event, At(20)));      // moved, not doubled
  EXPECT_TRUE(sim::Cancel(&e.event));
  EXPECT_FALSE(sim::Cancel(&e.event));
  sim::AdvanceClock(30);
  EXPECT_TRUE(log_.empty());

  // The clock already stands at 30 after start, so the step of 10 reaches exactly At(40).
  sim::Schedule(&e.event, At(40));
  sim::AdvanceClock(10);
  EXPECT_EQ(log_, (std::vector<std::string>{"e@40"}));
  EXPECT_FALSE(sim::Cancel(&e.event));               // already fired
}

TEST_F(SchedulerTest, CancelInsideTheCallbackRemovesItsOwnReschedule) {
  bool answer = false;
  sim::Schedule(&Add("self", [&](Logged& self) {
                  sim::Schedule(&self.event, sim::Now() + 1);
                  // Cancel answers true because the reschedule just made is pending, so "self"
                  // fires only once.
                  answer = sim::Cancel(&self.event);
                }).event,
                At(1));
  sim::AdvanceClock(10);
  EXPECT_TRUE(answer);
  EXPECT_EQ(log_, (std::vector<std::string>{"self@1"}));
}

TEST(Clock, SwitchingModesKeepsTimeContinuous) {
  // Starts in real-time mode. The scope below switches to manual and switches back when it ends.
  sim::SetManualClock(false);
  Ticks before = sim::Now();
  {
    sim::ManualClockScope manual;
    Ticks frozen = sim::Now();
    EXPECT_GE(frozen, before);
    sim::AdvanceClock(sim::kTicksPerSecond);
    EXPECT_EQ(sim::Now(), frozen + sim::kTicksPerSecond);
  }
  EXPECT_FALSE(sim::IsManualClock());
  // Real time goes on from the stepped time, not from the host's time.
  EXPECT_GE(sim::Now(), before + sim::kTicksPerSecond);
  // The 60-second bound catches real time resuming from some unrelated base rather than from the
  // stepped time.
  EXPECT_LT(sim::Now(), before + 60 * sim::kTicksPerSecond);
}

// Real time: the clock thread fires the event, and Cancel from another thread waits for a running callback.
TEST(ClockThread, CancelWaitsForTheRunningCallback) {
  sim::SetManualClock(false);
  // The fields are atomic because the callback runs on the clock thread while the test thread
  // polls them.
  struct Context {
    std::atomic<bool> entered{false};
    std::atomic<bool> cancelling{false};
    std::atomic<bool> running{false};
  } context;
  sim::ScheduledEvent event;
  sim::InitializeScheduledEvent(
      &event,
      [](void* p) {
        auto* c = static_cast<Context*>(p);
        c->running = true;
        c->entered = true;
        while (!c->cancelling) std::this_thread::yield();
        // Gives a Cancel that does not wait ample time to return while the callback still runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        c->running = false;
      },
      &context);
  // The event is due 1 ms ahead in real time, and the test thread spins until the clock thread is
  // inside the callback.
  sim::Schedule(&event, sim::Now() + sim::kTicksPerMillisecond);
  while (!context.entered) std::this_thread::yield();
  context.cancelling = true;
  // Cancel answers false because a running event is no longer pending. running being false
  // afterwards shows Cancel returned only after the callback ended.
  EXPECT_FALSE(sim::Cancel(&event));
  EXPECT_FALSE(context.running);
}

}  // namespace
