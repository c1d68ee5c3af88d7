// Activity accounting: how the machine knows it has settled. Every source of work (the kernel's DPC queue,
// its worker threads, the bus, threads created by the platform layer) counts its outstanding work on a named
// Activity. The machine is idle when every count is zero; Settle waits for that.
//
// Rules that keep "idle" honest:
// - Queued work counts from the moment it is queued until it has run.
// - A thread of the machine counts one unit while it runs, charged to its Activity (SetThreadActivity). A
//   platform wait (sim/Dispatcher.h) drops the unit while the thread is blocked.
// - Whoever wakes a blocked thread (a signal, a time-out) adds the unit back on the thread's behalf before
//   the thread can run, so the machine never looks idle while a woken thread has yet to run.
// - A thread that blocks on anything but a platform wait still counts as busy; Settle then reports it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace sim {

// How a thread sleeps until a count of outstanding work falls to zero, and how the work that brings it
// there wakes it: no system call unless someone sleeps.
class IdleWatch {
 public:
  // The count just fell to zero.
  void Fell();
  // Returns true once `count` reads zero; false when `limit` passes first.
  bool Wait(const std::atomic<int64_t>& count, std::chrono::steady_clock::time_point limit);

 private:
  std::atomic<int32_t> watchers_{0};
  std::atomic<uint32_t> generation_{0};  // counts the falls to zero a watcher may sleep through
};

class Activity {
 public:
  explicit Activity(std::string name);
  ~Activity();
  Activity(const Activity&) = delete;
  Activity& operator=(const Activity&) = delete;

  void Add();
  void Done();
  int64_t Pending() const { return pending_.load(std::memory_order_relaxed); }
  const std::string& Name() const { return name_; }
  // Waits until nothing is pending here (this activity's threads blocked or ended, its work run), not for
  // the rest of the machine. Like Settle, not from a thread of the machine.
  void WaitUntilIdle();

 private:
  friend class ActivityRegistry;
  std::string name_;
  std::atomic<int64_t> pending_{0};
  IdleWatch idle_;
  Activity* next_ = nullptr;
  Activity* prev_ = nullptr;
};

// The Activity the calling thread's running unit is charged to; null for threads outside the machine (the
// test's own threads), which are never waited for.
Activity* ThreadActivity();
void SetThreadActivity(Activity* activity);

// Runs a machine thread's body: charges the thread to `activity` and drops its unit at the end. The creator
// adds the unit before starting the thread, so the thread counts as busy from its creation on.
class ThreadActivityScope {
 public:
  explicit ThreadActivityScope(Activity* activity);
  ~ThreadActivityScope();
  ThreadActivityScope(const ThreadActivityScope&) = delete;
  ThreadActivityScope& operator=(const ThreadActivityScope&) = delete;

 private:
  Activity* activity_;
};

bool IsIdle();

// Waits until the machine is idle. Works in both clock modes; never advances the manual clock. If the
// machine is still busy after a generous real-time limit, it is deadlocked: Settle aborts with a message
// naming every Activity still busy. Calling it from a machine thread is a fault (it would wait for itself).
void Settle();

// The real-time limit of Settle (30 s by default). Tests of the deadlock report shorten it.
void SetSettleLimit(std::chrono::milliseconds limit);

}  // namespace sim
