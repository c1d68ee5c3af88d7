#include <sim/Activity.h>

#include <sim/Fatal.h>

#include <chrono>
#include <climits>
#include <mutex>

#include "Futex.h"

namespace sim {


class ActivityRegistry {
 public:
  static ActivityRegistry& Get() {
    // Never destroyed: machine threads may still count work while the process exits.
    static ActivityRegistry* registry = new ActivityRegistry;
    return *registry;
  }

  void Register(Activity* activity) {
    std::lock_guard lock(listMutex_);
    activity->next_ = head_;
    if (head_) head_->prev_ = activity;
    head_ = activity;
  }

  void Unregister(Activity* activity) {
    std::lock_guard lock(listMutex_);
    if (activity->prev_) {
      activity->prev_->next_ = activity->next_;
    } else {
      head_ = activity->next_;
    }
    if (activity->next_) activity->next_->prev_ = activity->prev_;
  }

  void Added() { total_.fetch_add(1, std::memory_order_seq_cst); }

  void Finished() {
    if (total_.fetch_sub(1, std::memory_order_seq_cst) == 1) idle_.Fell();
  }

  bool IsIdle() const { return total_.load(std::memory_order_acquire) == 0; }

  void Settle() {
    if (ThreadActivity()) {
      Fatal("Settle called from a machine thread (%s): it would wait for itself", ThreadActivity()->Name().c_str());
    }
    if (!idle_.Wait(total_, Limit())) ReportDeadlock();
  }

  void WaitUntilIdle(Activity* activity) {
    if (ThreadActivity()) {
      Fatal("waiting for '%s' from a machine thread (%s): it may wait for itself", activity->Name().c_str(),
            ThreadActivity()->Name().c_str());
    }
    if (!activity->idle_.Wait(activity->pending_, Limit())) {
      Fatal("'%s' was still busy after %lld ms", activity->Name().c_str(),
            static_cast<long long>(limit_.load().count()));
    }
  }

  std::chrono::steady_clock::time_point Limit() const { return std::chrono::steady_clock::now() + limit_.load(); }

  void SetLimit(std::chrono::milliseconds limit) { limit_ = limit; }

 private:
  [[noreturn]] void ReportDeadlock() {
    std::string busy;
    {
      std::lock_guard lock(listMutex_);
      for (Activity* a = head_; a; a = a->next_) {
        int64_t pending = a->Pending();
        if (pending == 0) continue;
        if (!busy.empty()) busy += ", ";
        busy += a->Name() + " (" + std::to_string(pending) + ")";
      }
    }
    Fatal("the machine did not settle within %lld ms; still busy: %s", static_cast<long long>(limit_.load().count()),
          busy.empty() ? "(nothing named)" : busy.c_str());
  }

  std::mutex listMutex_;
  Activity* head_ = nullptr;
  std::atomic<int64_t> total_{0};
  IdleWatch idle_;
  // A real deadlock, not a slow machine: the busiest settle of a test under a sanitizer on a loaded 2-core
  // machine stays far below this.
  std::atomic<std::chrono::milliseconds> limit_{std::chrono::seconds(30)};
};

namespace {
thread_local Activity* tlsActivity = nullptr;
}  // namespace

// Either the one who brings the count to zero sees the watcher counted, or the watcher sees the count at
// zero: both sides are sequentially consistent.
void IdleWatch::Fell() {
  if (watchers_.load(std::memory_order_seq_cst) == 0) return;
  generation_.fetch_add(1, std::memory_order_seq_cst);
  futex::Wake(&generation_, INT_MAX);
}

bool IdleWatch::Wait(const std::atomic<int64_t>& count, std::chrono::steady_clock::time_point limit) {
  if (count.load(std::memory_order_seq_cst) == 0) return true;
  watchers_.fetch_add(1, std::memory_order_seq_cst);
  bool idle = false;
  for (;;) {
    // Read before looking at the count: a fall to zero after the look changes it, so the sleep ends at once.
    uint32_t generation = generation_.load(std::memory_order_seq_cst);
    if (count.load(std::memory_order_seq_cst) == 0) {
      idle = true;
      break;
    }
    auto left = limit - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) break;
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    timespec timeout{static_cast<time_t>(seconds.count()),
                     static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count())};
    futex::Wait(&generation_, generation, &timeout);
  }
  watchers_.fetch_sub(1, std::memory_order_seq_cst);
  return idle;
}

Activity::Activity(std::string name) : name_(std::move(name)) { ActivityRegistry::Get().Register(this); }

Activity::~Activity() {
  if (Pending() != 0) {
    Fatal("activity '%s' destroyed with %lld units of work pending", name_.c_str(), static_cast<long long>(Pending()));
  }
  ActivityRegistry::Get().Unregister(this);
}

void Activity::Add() {
  // The total goes up first so that it never reads zero while this activity has work.
  ActivityRegistry::Get().Added();
  pending_.fetch_add(1, std::memory_order_relaxed);
}

void Activity::Done() {
  int64_t before = pending_.fetch_sub(1, std::memory_order_seq_cst);
  if (before <= 0) Fatal("activity '%s' finished more work than it started", name_.c_str());
  if (before == 1) idle_.Fell();
  ActivityRegistry::Get().Finished();
}

void Activity::WaitUntilIdle() { ActivityRegistry::Get().WaitUntilIdle(this); }

Activity* ThreadActivity() { return tlsActivity; }

void SetThreadActivity(Activity* activity) { tlsActivity = activity; }

ThreadActivityScope::ThreadActivityScope(Activity* activity) : activity_(activity) { SetThreadActivity(activity); }

ThreadActivityScope::~ThreadActivityScope() {
  SetThreadActivity(nullptr);
  activity_->Done();
}

bool IsIdle() { return ActivityRegistry::Get().IsIdle(); }

void Settle() { ActivityRegistry::Get().Settle(); }

void SetSettleLimit(std::chrono::milliseconds limit) { ActivityRegistry::Get().SetLimit(limit); }

}  // namespace sim
