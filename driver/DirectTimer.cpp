/*
 * Drives the direct timer. Arming takes one remove-lock reference and sets a periodic 1 ms timer.
 * Each DPC clears the reference time and calls the owner under a further reference of its own.
 * Cancelling returns the reference taken at arming, and Destroy adds a DPC flush so the timer may
 * be freed.
 */
#include "DirectTimer.h"


namespace {

VOID DirectTimerDpc(PKDPC, PVOID context, PVOID, PVOID) {
  kernel::AssertIrql(DISPATCH_LEVEL);
  auto* timer = static_cast<DirectTimer*>(context);
  InterlockedExchange64(&timer->referenceTime, 0);
  DeviceLifetime* device = timer->device;
  // A stopped device or a refused reference skips only this tick: the timer stays set and fires
  // again 1 ms later.
  if (!device->IsStarted() || !device->AcquireLifetime()) return;
  timer->callback(timer->callbackContext);
  device->ReleaseLifetime();
}

}  // namespace

VOID DirectTimerInit(DirectTimer* timer, DeviceLifetime* device, DIRECT_TIMER_CALLBACK* callback, PVOID context) {
  timer->device = device;
  timer->armed = 0;
  timer->referenceTime = 0;
  timer->callback = callback;
  timer->callbackContext = context;
  KeInitializeTimer(&timer->timer);
  KeInitializeDpc(&timer->dpc, DirectTimerDpc, timer);
}

BOOLEAN DirectTimerArm(DirectTimer* timer, LONG64 referenceTime) {
  InterlockedExchange64(&timer->referenceTime, referenceTime);
  // Already armed: the reference held since arming covers the new time, so no second one is taken.
  if (ReadAcquire(&timer->armed)) return TRUE;
  if (!timer->device->AcquireLifetime()) return FALSE;
  WriteRelease(&timer->armed, 1);
  LARGE_INTEGER due;
  due.QuadPart = -10000;  // 1 ms, relative
  KeSetTimerEx(&timer->timer, due, 1, &timer->dpc);
  return TRUE;
}

BOOLEAN DirectTimerCancel(DirectTimer* timer) {
  if (!ReadAcquire(&timer->armed)) return FALSE;
  InterlockedExchange64(&timer->referenceTime, 0);
  WriteRelease(&timer->armed, 0);
  BOOLEAN wasQueued = KeCancelTimer(&timer->timer);
  timer->device->ReleaseLifetime();
  return wasQueued;
}

VOID DirectTimerDestroy(DirectTimer* timer) {
  DirectTimerCancel(timer);
  // An expiry just before the cancel may still have the DPC queued; it reads the timer.
  KeFlushQueuedDpcs();
}
