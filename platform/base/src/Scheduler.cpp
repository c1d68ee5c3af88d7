#include <sim/Scheduler.h>
#include <sim/Stepping.h>

#include <sim/Activity.h>
#include <sim/Fatal.h>
#include <sim/MachineLevel.h>

#include "HeldWakes.h"
#include "MachineLevelThreads.h"
#include "TimeBase.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace sim {
namespace {

// The pending events in due order, equal times in the order they were scheduled, and the one firing now.
class Scheduler {
 public:
  static Scheduler& Get() {
    // Never destroyed: the clock thread runs until the process ends.
    static Scheduler* scheduler = new Scheduler;
    return *scheduler;
  }

  bool Schedule(ScheduledEvent* event, Ticks due) {
    std::lock_guard lock(mutex_);
    StartClockThread();
    bool wasPending = event->pending;
    if (wasPending) Unlink(event);
    event->due = due;
    Insert(event);
    // The clock thread has nothing to do on the manual clock; waking it there would only make it queue for
    // this lock behind the stepping thread.
    if (head_ == event && !IsManualClock()) changed_.notify_one();
    return wasPending;
  }

  bool Cancel(ScheduledEvent* event) {
    std::unique_lock lock(mutex_);
    fired_.wait(lock, [&] { return firing_ != event || firingThread_ == std::this_thread::get_id(); });
    if (!event->pending) return false;
    Unlink(event);
    return true;
  }

  bool IsScheduled(const ScheduledEvent* event) {
    std::lock_guard lock(mutex_);
    return event->pending;
  }

  void SetManual(bool manual) {
    std::lock_guard lock(mutex_);
    if (manual == IsManualClock()) return;
    if (manual) {
      timebase::FreezeAt(Now());
    } else {
      timebase::Resume();
    }
    machinelevel::ClockModeChanged();
    changed_.notify_one();
  }

  void Advance(Ticks delta) {
    if (!IsManualClock()) Fatal("AdvanceClock called while the clock runs in real time");
    if (delta < 0) Fatal("AdvanceClock called with a negative step (%lld)", static_cast<long long>(delta));
    std::unique_lock advancing(advanceMutex_, std::try_to_lock);
    if (!advancing) Fatal("AdvanceClock called while another AdvanceClock is running");
    Settle();
    Ticks target = Now() + delta;
    SteppingScope stepping;
    std::unique_lock lock(mutex_);
    // An event the clock thread fired just before the switch to manual mode finishes first.
    fired_.wait(lock, [&] { return firing_ == nullptr; });
    while (head_ && head_->due <= target) {
      const Ticks due = head_->due;
      timebase::SetManualTime(due);
      FireHead(lock);
      lock.unlock();
      if (void (*helper)() = stepHelper_.load(std::memory_order_acquire)) helper();
      lock.lock();
      // Events due at one instant (two buses' frames, a timer beside them) come as one moment, as the
      // clock thread fires them: each with the DPCs it queued, and only then the threads they woke.
      if (head_ && head_->due == due) continue;
      lock.unlock();
      dispatcher::ReleaseHeldWakes();
      Settle();
      lock.lock();
    }
    timebase::SetManualTime(target);
  }

  void SetStepHelper(void (*helper)()) { stepHelper_.store(helper, std::memory_order_release); }

  static bool IsStepping() { return t_stepping; }

 private:
  Scheduler() = default;

  struct SteppingScope {
    SteppingScope() { t_stepping = true; }
    ~SteppingScope() { t_stepping = false; }
  };
  static thread_local bool t_stepping;

  void StartClockThread() {
    if (clockThreadStarted_) return;
    clockThreadStarted_ = true;
    std::thread([this] { RunClockThread(); }).detach();
  }

  // Real-time mode: fires each event at its due time. It stands for the clock interrupt. Every pass waits
  // unless an event is due, and an event re-armed from its callback falls due later (periodic timers, frames):
  // it never spins.
  void RunClockThread() {
    EnterMachineLevel(MachineLevel::Clock);
    std::unique_lock lock(mutex_);
    for (;;) {
      if (IsManualClock() || !head_) {
        changed_.wait(lock);
      } else if (head_->due > Now()) {
        changed_.wait_until(lock, timebase::HostTimeOf(head_->due));
      } else {
        FireHead(lock);
      }
    }
  }

  // Called and returns with `lock` held; runs the callback without it.
  void FireHead(std::unique_lock<std::mutex>& lock) {
    ScheduledEvent* event = head_;
    Unlink(event);
    firing_ = event;
    firingThread_ = std::this_thread::get_id();
    firingActivity_.Add();
    ScheduledCallback callback = event->callback;
    void* context = event->context;
    lock.unlock();
    // The event may be re-used or freed by its callback: nothing below touches it.
    callback(context);
    lock.lock();
    firing_ = nullptr;
    firingThread_ = {};
    firingActivity_.Done();
    fired_.notify_all();
  }

  // Walks back from the tail: new events mostly fall due after every pending one.
  void Insert(ScheduledEvent* event) {
    ScheduledEvent* after = tail_;
    while (after && after->due > event->due) after = after->prev;
    event->prev = after;
    event->next = after ? after->next : head_;
    if (event->next) {
      event->next->prev = event;
    } else {
      tail_ = event;
    }
    if (after) {
      after->next = event;
    } else {
      head_ = event;
    }
    event->pending = true;
  }

  void Unlink(ScheduledEvent* event) {
    if (event->prev) {
      event->prev->next = event->next;
    } else {
      head_ = event->next;
    }
    if (event->next) {
      event->next->prev = event->prev;
    } else {
      tail_ = event->prev;
    }
    event->next = event->prev = nullptr;
    event->pending = false;
  }

  std::mutex mutex_;
  std::condition_variable changed_;  // the earliest event or the clock mode changed
  std::condition_variable fired_;    // an event finished firing
  ScheduledEvent* head_ = nullptr;
  ScheduledEvent* tail_ = nullptr;
  const ScheduledEvent* firing_ = nullptr;
  std::thread::id firingThread_;
  bool clockThreadStarted_ = false;
  Activity firingActivity_{"scheduled event callback"};
  std::mutex advanceMutex_;
  std::atomic<void (*)()> stepHelper_{nullptr};
};

thread_local bool Scheduler::t_stepping = false;

}  // namespace

void InitializeScheduledEvent(ScheduledEvent* event, ScheduledCallback callback, void* context) {
  *event = ScheduledEvent{};
  event->callback = callback;
  event->context = context;
}

bool Schedule(ScheduledEvent* event, Ticks due) { return Scheduler::Get().Schedule(event, due); }

bool Cancel(ScheduledEvent* event) { return Scheduler::Get().Cancel(event); }

bool IsScheduled(const ScheduledEvent* event) { return Scheduler::Get().IsScheduled(event); }

void SetManualClock(bool manual) { Scheduler::Get().SetManual(manual); }

void AdvanceClock(Ticks delta) { Scheduler::Get().Advance(delta); }

void SetStepHelper(void (*helper)()) { Scheduler::Get().SetStepHelper(helper); }

bool IsSteppingThread() { return Scheduler::IsStepping(); }

}  // namespace sim
