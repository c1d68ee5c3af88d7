// The library's own thread. Every parameter callback runs here, in the order the changes were posted,
// and so do the watches of the device's notification events and the jobs timed to run later. Jobs run one at a time and in posting
// order, so a job posted after another also runs after it: Run of an empty job is a barrier.
//
// It is a thread of the simulated machine that blocks only in the platform's waits, so the machine counts
// it idle while it has nothing to do and busy from the moment work is posted for it.
#pragma once

#include <sim/MachineThread.h>
#include <synchapi.h>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class LibraryThread {
 public:
  using Job = std::function<void()>;

  LibraryThread();
  // Runs the jobs posted before, then ends the thread.
  ~LibraryThread();
  LibraryThread(const LibraryThread&) = delete;
  LibraryThread& operator=(const LibraryThread&) = delete;

  void Post(Job job);
  // Returns once job has run: at once when called on this thread, else after every job posted before.
  void Run(const Job& job);
  // On this thread only: handler runs each time event is signalled, until Unwatch. The event stays the
  // caller's to close, after Unwatch.
  void Watch(HANDLE event, Job handler);
  void Unwatch(HANDLE event);
  // On this thread only: job runs once, here, after about milliseconds (the system's tick count), unless
  // the thread ends first.
  void After(DWORD milliseconds, Job job);

  bool IsCurrent() const;
  DWORD ThreadId() const { return threadId_; }

 private:
  struct Watched {
    HANDLE event;
    Job handler;
  };

  void Body();
  // Takes the posted jobs and runs them; false once asked to stop.
  bool RunPosted();

  CRITICAL_SECTION lock_;
  std::deque<Job> jobs_;   // guarded by lock_
  bool stopping_ = false;  // guarded by lock_
  HANDLE wake_;
  struct Timed {
    ULONGLONG due;
    Job job;
  };

  // The wait until the first timed job is due; INFINITE without one.
  DWORD Timeout() const;
  void RunDueJobs();

  std::vector<Watched> watched_;  // this thread only
  std::vector<Timed> timed_;      // this thread only
  DWORD threadId_ = 0;
  HANDLE started_;
  std::unique_ptr<sim::MachineThread> thread_;
};
