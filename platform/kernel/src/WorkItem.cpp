#include <km/Pool.h>
#include <km/Verifier.h>
#include <km/WorkItem.h>

#include <sim/Activity.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "ListEntry.h"
#include "ThreadState.h"

struct _IO_WORKITEM {
  LIST_ENTRY link;
  PDEVICE_OBJECT device;
  PIO_WORKITEM_ROUTINE routine;
  PVOID context;
  bool queued;
};

namespace kernel {
namespace {

constexpr ULONG kWorkItemTag = 0x6B576F49;  // "IoWk"
// Several, as on the platform: a work item that blocks does not hold up the others.
constexpr int kWorkerThreads = 4;

// The system worker threads and their one queue (every queue type is served alike). A queued item counts
// as activity of the queue; a running one as activity of its worker thread, which drops it while blocked in
// a wait.
class WorkQueue {
 public:
  static WorkQueue& Get() {
    // Never destroyed: the worker threads run until the process ends.
    static WorkQueue* queue = new WorkQueue;
    return *queue;
  }

  // False when the item was queued already.
  bool Queue(PIO_WORKITEM item, PIO_WORKITEM_ROUTINE routine, PVOID context) {
    {
      std::lock_guard lock(mutex_);
      if (item->queued) return false;
      item->queued = true;
      item->routine = routine;
      item->context = context;
      InsertTail(&queue_, &item->link);
      activity_.Add();
    }
    more_.notify_one();
    return true;
  }

  bool IsQueued(PIO_WORKITEM item) {
    std::lock_guard lock(mutex_);
    return item->queued;
  }

 private:
  WorkQueue() {
    InitializeList(&queue_);
    for (int i = 0; i < kWorkerThreads; ++i) std::thread([this, i] { Run(i); }).detach();
  }

  void Run(int index) {
    sim::Activity self("system worker thread " + std::to_string(index));
    std::unique_lock lock(mutex_);
    for (;;) {
      more_.wait(lock, [this] { return !IsListEmpty(&queue_); });
      auto* item = CONTAINING_RECORD(RemoveHead(&queue_), IO_WORKITEM, link);
      item->queued = false;
      // The routine may free or re-queue its item: nothing below touches it.
      PDEVICE_OBJECT device = item->device;
      PIO_WORKITEM_ROUTINE routine = item->routine;
      PVOID context = item->context;
      self.Add();
      activity_.Done();
      lock.unlock();
      {
        sim::ThreadActivityScope running(&self);
        routine(device, context);
        VerifyRoutineReturned("work item", reinterpret_cast<const void*>(routine), PASSIVE_LEVEL);
      }
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable more_;
  LIST_ENTRY queue_;
  sim::Activity activity_{"delayed work queue"};
};

}  // namespace
}  // namespace kernel

using namespace kernel;

PIO_WORKITEM IoAllocateWorkItem(PDEVICE_OBJECT DeviceObject) {
  VerifyIrqlAtMost("IoAllocateWorkItem", DISPATCH_LEVEL);
  auto* item = static_cast<PIO_WORKITEM>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(IO_WORKITEM), kWorkItemTag));
  if (!item) return nullptr;
  *item = IO_WORKITEM{};
  item->device = DeviceObject;
  return item;
}

VOID IoQueueWorkItem(PIO_WORKITEM IoWorkItem, PIO_WORKITEM_ROUTINE WorkerRoutine, WORK_QUEUE_TYPE QueueType,
                     PVOID Context) {
  VerifyIrqlAtMost("IoQueueWorkItem", DISPATCH_LEVEL);
  if (!WorkQueue::Get().Queue(IoWorkItem, WorkerRoutine, Context)) {
    VerifierFailure("IoQueueWorkItem", "work item %p queued again while still queued", static_cast<void*>(IoWorkItem));
  }
}

VOID IoFreeWorkItem(PIO_WORKITEM IoWorkItem) {
  VerifyIrqlAtMost("IoFreeWorkItem", DISPATCH_LEVEL);
  if (WorkQueue::Get().IsQueued(IoWorkItem)) {
    VerifierFailure("IoFreeWorkItem", "work item %p freed while still queued", static_cast<void*>(IoWorkItem));
    return;
  }
  ExFreePoolWithTag(IoWorkItem, kWorkItemTag);
}
