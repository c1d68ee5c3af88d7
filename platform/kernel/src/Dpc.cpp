#include <km/Dpc.h>
#include <km/Verifier.h>

#include <sim/Activity.h>
#include <sim/Stepping.h>
#include <sim/MachineLevel.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "ListEntry.h"
#include "ThreadState.h"

namespace kernel {
namespace {

// The machine's DPC queue and the one thread that runs it. A queued DPC counts as machine activity until
// its routine has returned.
class DpcQueue {
 public:
  static DpcQueue& Get() {
    // Never destroyed: the DPC thread runs until the process ends.
    static DpcQueue* queue = new DpcQueue;
    return *queue;
  }

  bool Insert(PRKDPC dpc, PVOID argument1, PVOID argument2) {
    {
      std::lock_guard lock(mutex_);
      if (dpc->DpcData) return false;
      dpc->DpcData = this;
      dpc->SystemArgument1 = argument1;
      dpc->SystemArgument2 = argument2;
      InsertTail(&queue_, &dpc->DpcListEntry);
      activity_.Add();
    }
    // Queued while the manual clock steps: the stepping thread runs it right after the event (RunOnStepper).
    if (!sim::IsSteppingThread()) more_.notify_one();
    return true;
  }

  bool Remove(PRKDPC dpc) {
    {
      std::lock_guard lock(mutex_);
      if (!dpc->DpcData) return false;
      RemoveEntry(&dpc->DpcListEntry);
      dpc->DpcData = nullptr;
    }
    ran_.notify_all();
    activity_.Done();
    return true;
  }

  // Waits for a moment when nothing is queued or running, which comes after every DPC queued before.
  void Flush() {
    std::unique_lock lock(mutex_);
    ran_.wait(lock, [&] { return IsListEmpty(&queue_) && !running_; });
  }

 private:
  DpcQueue() {
    InitializeList(&queue_);
    std::thread([this] { Run(); }).detach();
    sim::SetStepHelper(&RunOnStepper);
  }

  // Runs above every thread of a program while the clock runs in real time (sim/MachineLevel.h); it waits
  // whenever the queue is empty, or while the stepping thread runs a DPC: one DPC runs at a time, in order.
  void Run() {
    sim::EnterMachineLevel(sim::MachineLevel::Dispatch);
    std::unique_lock lock(mutex_);
    for (;;) {
      more_.wait(lock, [this] { return !IsListEmpty(&queue_) && !running_; });
      RunHead(lock);
    }
  }

  // The manual clock's step helper: after an event, its caller runs what the event queued (and whatever the
  // routines queue in turn) as the DPC thread would, unless the DPC thread is inside a routine already; then
  // the rest is the DPC thread's, in order. Saves waking the DPC thread and waiting for it at every frame.
  static void RunOnStepper() {
    DpcQueue& queue = Get();
    std::unique_lock lock(queue.mutex_);
    if (queue.running_) return;
    while (!IsListEmpty(&queue.queue_)) queue.RunHead(lock);
  }

  // Takes the head and runs it at DISPATCH_LEVEL without the lock; the calling thread's IRQL is given back.
  void RunHead(std::unique_lock<std::mutex>& lock) {
    auto* dpc = CONTAINING_RECORD(RemoveHead(&queue_), KDPC, DpcListEntry);
    dpc->DpcData = nullptr;
    running_ = true;
    // The routine may queue its own DPC again: it runs with what it had when it was taken off the queue.
    PKDEFERRED_ROUTINE routine = dpc->DeferredRoutine;
    PVOID context = dpc->DeferredContext;
    PVOID argument1 = dpc->SystemArgument1;
    PVOID argument2 = dpc->SystemArgument2;
    lock.unlock();
    KIRQL& irql = CurrentThreadState().irql;
    const KIRQL caller = irql;
    irql = DISPATCH_LEVEL;
    routine(dpc, context, argument1, argument2);
    VerifyRoutineReturned("DPC", reinterpret_cast<const void*>(routine), DISPATCH_LEVEL);
    irql = caller;
    lock.lock();
    running_ = false;
    ran_.notify_all();
    activity_.Done();
  }

  std::mutex mutex_;
  std::condition_variable more_;
  std::condition_variable ran_;
  LIST_ENTRY queue_;
  bool running_ = false;
  sim::Activity activity_{"DPC queue"};
};

}  // namespace
}  // namespace kernel

using kernel::DpcQueue;

VOID KeInitializeDpc(PRKDPC Dpc, PKDEFERRED_ROUTINE DeferredRoutine, PVOID DeferredContext) {
  *Dpc = KDPC{};
  Dpc->DeferredRoutine = DeferredRoutine;
  Dpc->DeferredContext = DeferredContext;
}

BOOLEAN KeInsertQueueDpc(PRKDPC Dpc, PVOID SystemArgument1, PVOID SystemArgument2) {
  return DpcQueue::Get().Insert(Dpc, SystemArgument1, SystemArgument2);
}

BOOLEAN KeRemoveQueueDpc(PRKDPC Dpc) { return DpcQueue::Get().Remove(Dpc); }

VOID KeFlushQueuedDpcs() {
  kernel::VerifyIrqlAtMost("KeFlushQueuedDpcs", PASSIVE_LEVEL);
  DpcQueue::Get().Flush();
}
