/*
 * Runs one worker thread that executes posted jobs in order, the handlers of watched events, and
 * jobs timed with After. Post queues a job under lock_ and sets wake_. Body waits on wake_ and the
 * watched events at once, with a time-out set to the earliest timed job, and after every wake it
 * runs the timed jobs that are due. Run blocks its caller until its job is done, or runs the job
 * inline on the thread itself. Watch, Unwatch and After take no lock; the lists they change are
 * read by Body between its waits.
 */
#include "LibraryThread.h"

#include <windows.h>

#include <algorithm>

LibraryThread::LibraryThread()
    : wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)), started_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  InitializeCriticalSection(&lock_);
  thread_ = std::make_unique<sim::MachineThread>("Halvern", [this] { Body(); });
  // Waits until Body has stored threadId_, so IsCurrent answers correctly from the first Run.
  WaitForSingleObject(started_, INFINITE);
}

LibraryThread::~LibraryThread() {
  EnterCriticalSection(&lock_);
  // Body stops only once the queue is empty and stopping_ is set, so jobs posted before this point
  // still run.
  stopping_ = true;
  LeaveCriticalSection(&lock_);
  SetEvent(wake_);
  thread_.reset();
  CloseHandle(started_);
  CloseHandle(wake_);
  DeleteCriticalSection(&lock_);
}

void LibraryThread::Post(Job job) {
  EnterCriticalSection(&lock_);
  jobs_.push_back(std::move(job));
  LeaveCriticalSection(&lock_);
  SetEvent(wake_);
}

void LibraryThread::Run(const Job& job) {
  // On the thread itself, waiting for a posted job would wait forever, so the job runs inline.
  if (IsCurrent()) {
    job();
    return;
  }
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Capturing job by reference holds because this call waits for done before it returns.
  Post([&job, done] {
    job();
    SetEvent(done);
  });
  WaitForSingleObject(done, INFINITE);
  CloseHandle(done);
}

void LibraryThread::Watch(HANDLE event, Job handler) { watched_.push_back({event, std::move(handler)}); }

void LibraryThread::Unwatch(HANDLE event) {
  watched_.erase(
      std::remove_if(watched_.begin(), watched_.end(), [event](const Watched& w) { return w.event == event; }),
      watched_.end());
}

void LibraryThread::After(DWORD milliseconds, Job job) {
  timed_.push_back({GetTickCount64() + milliseconds, std::move(job)});
}

DWORD LibraryThread::Timeout() const {
  if (timed_.empty()) return INFINITE;
  ULONGLONG first = timed_.front().due;
  for (const Timed& t : timed_) first = std::min(first, t.due);
  const ULONGLONG now = GetTickCount64();
  // An overdue job gives a zero time-out, and a far deadline is capped below INFINITE so it is not
  // taken as no deadline. A job due at 1500 when now is 1200 gives 300 ms.
  return first <= now ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(first - now, INFINITE - 1));
}

void LibraryThread::RunDueJobs() {
  const ULONGLONG now = GetTickCount64();
  std::vector<Job> due;
  // Due jobs are taken out before any of them runs, so a job that calls After does not change
  // timed_ while it is being walked.
  for (auto it = timed_.begin(); it != timed_.end();) {
    if (it->due <= now) {
      due.push_back(std::move(it->job));
      it = timed_.erase(it);
    } else {
      ++it;
    }
  }
  // A job may time another.
  for (Job& job : due) job();
}

bool LibraryThread::IsCurrent() const { return GetCurrentThreadId() == threadId_; }

void LibraryThread::Body() {
  threadId_ = GetCurrentThreadId();
  SetEvent(started_);
  std::vector<HANDLE> handles;
  for (;;) {
    // Rebuilt on every pass, since handlers and jobs may change the watches. wake_ is index 0, so
    // watch i is handle i + 1.
    handles.assign(1, wake_);
    for (const Watched& w : watched_) handles.push_back(w.event);
    DWORD signalled = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, Timeout());
    if (signalled == WAIT_TIMEOUT) {
      // Only the timed jobs below were waited for.
    } else if (signalled == WAIT_OBJECT_0) {
      // Posted jobs run until the queue is empty; false means stopping, which ends the thread.
      if (!RunPosted()) return;
    } else if (signalled > WAIT_OBJECT_0 && signalled < WAIT_OBJECT_0 + handles.size()) {
      // The handler may unwatch itself: run a copy.
      Job handler = watched_[signalled - WAIT_OBJECT_0 - 1].handler;
      handler();
    } else {
      // A watched event was closed under the watch: drop the watches that no longer wait.
      watched_.erase(std::remove_if(watched_.begin(), watched_.end(),
                                    [](const Watched& w) { return WaitForSingleObject(w.event, 0) == WAIT_FAILED; }),
                     watched_.end());
    }
    // Timed jobs are checked after every wake, not only after a time-out.
    RunDueJobs();
  }
}

bool LibraryThread::RunPosted() {
  for (;;) {
    EnterCriticalSection(&lock_);
    if (jobs_.empty()) {
      bool stop = stopping_;
      LeaveCriticalSection(&lock_);
      return !stop;
    }
    // Each job runs outside lock_, so it may post more jobs, and those run in the same pass.
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    LeaveCriticalSection(&lock_);
    job();
  }
}
