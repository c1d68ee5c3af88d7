#include "PeriodicTimer.h"

#include "PoolTags.h"

namespace {

// What one tick's work item carries.
struct TimerWorkRecord {
  PIO_WORKITEM workItem;
  PeriodicTimer* timer;
};

LARGE_INTEGER RelativeDueTime(ULONG periodMs) {
  LARGE_INTEGER due;
  due.QuadPart = -static_cast<LONGLONG>(periodMs) * 10000;
  return due;
}

// On a system worker thread.
VOID PeriodicTimerWork(PDEVICE_OBJECT, PVOID context) {
  kernel::AssertIrql(PASSIVE_LEVEL);
  auto* record = static_cast<TimerWorkRecord*>(context);
  PeriodicTimer* timer = record->timer;
  DeviceLifetime* device = timer->device;
  PIO_WORKITEM workItem = record->workItem;
  ExFreePoolWithTag(record, POOL_TAG_TIMER_WORK);

  if (ReadAcquire(&timer->armed) && device->IsStarted()) timer->callback(timer->callbackContext);

  // The last touch of the timer: once its count is down its owner may free it.
  if (InterlockedDecrement(&timer->queuedWork) == 0) KeSetEvent(&timer->workIdle, IO_NO_INCREMENT, FALSE);
  device->ReleaseLifetime();
  IoFreeWorkItem(workItem);
}

// DISPATCH_LEVEL: no waiting. A tick only queues the work; with a short period several may be queued.
VOID PeriodicTimerDpc(PKDPC, PVOID context, PVOID, PVOID) {
  kernel::AssertIrql(DISPATCH_LEVEL);
  auto* timer = static_cast<PeriodicTimer*>(context);
  DeviceLifetime* device = timer->device;
  if (!device->IsStarted() || !device->AcquireLifetime()) return;

  auto* record = static_cast<TimerWorkRecord*>(
      ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(TimerWorkRecord), POOL_TAG_TIMER_WORK));
  if (!record) {
    device->ReleaseLifetime();
    return;
  }
  record->workItem = IoAllocateWorkItem(device->FunctionalDevice());
  if (!record->workItem) {
    ExFreePoolWithTag(record, POOL_TAG_TIMER_WORK);
    device->ReleaseLifetime();
    return;
  }
  record->timer = timer;
  if (InterlockedIncrement(&timer->queuedWork) == 1) KeClearEvent(&timer->workIdle);
  IoQueueWorkItem(record->workItem, PeriodicTimerWork, DelayedWorkQueue, record);
}

}  // namespace

VOID PeriodicTimerInit(PeriodicTimer* timer, DeviceLifetime* device, ULONG periodMs, PERIODIC_TIMER_CALLBACK* callback,
                       PVOID context) {
  timer->device = device;
  timer->armed = 0;
  timer->periodMs = periodMs;
  timer->callback = callback;
  timer->callbackContext = context;
  timer->queuedWork = 0;
  KeInitializeEvent(&timer->workIdle, NotificationEvent, TRUE);
  KeInitializeDpc(&timer->dpc, PeriodicTimerDpc, timer);
  KeInitializeTimer(&timer->timer);
}

VOID PeriodicTimerSetCallback(PeriodicTimer* timer, PERIODIC_TIMER_CALLBACK* callback, PVOID context) {
  timer->callback = callback;
  timer->callbackContext = context;
}

VOID PeriodicTimerStart(PeriodicTimer* timer, ULONG periodMs) {
  if (periodMs != 0) timer->periodMs = periodMs;
  if (!ReadAcquire(&timer->armed)) {
    if (!timer->device->AcquireLifetime()) return;
    WriteRelease(&timer->armed, 1);
  }
  KeSetTimerEx(&timer->timer, RelativeDueTime(timer->periodMs), static_cast<LONG>(timer->periodMs), &timer->dpc);
}

VOID PeriodicTimerCancel(PeriodicTimer* timer) {
  if (!ReadAcquire(&timer->armed)) return;
  WriteRelease(&timer->armed, 0);
  KeCancelTimer(&timer->timer);
  timer->device->ReleaseLifetime();
}

VOID PeriodicTimerDestroy(PeriodicTimer* timer) {
  PeriodicTimerCancel(timer);
  // A tick that fired before the cancel may still have its DPC queued, and that DPC may queue one more
  // work item; both refer to the timer.
  KeFlushQueuedDpcs();
  KeWaitForSingleObject(&timer->workIdle, Executive, KernelMode, FALSE, nullptr);
}
