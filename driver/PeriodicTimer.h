// Timers that cannot outlive their device: an armed timer holds one reference of the device's remove lock,
// and its owner is called only while the device is started.
//
// A periodic timer calls its owner at PASSIVE_LEVEL: its DPC only queues a work item (holding its own
// remove-lock reference), and the work item calls the owner. With a short period several work items can be
// queued at once.
#pragma once

#include <ntddk.h>

#include "DeviceLifetime.h"

typedef VOID PERIODIC_TIMER_CALLBACK(PVOID context);

struct PeriodicTimer {
  KTIMER timer;
  KDPC dpc;
  DeviceLifetime* device;  // whose state and remove lock are used
  volatile LONG armed;    // set while the timer is set and holds its remove-lock reference
  ULONG periodMs;
  PERIODIC_TIMER_CALLBACK* callback;
  PVOID callbackContext;
  // Work items queued by the DPC and not yet finished; workIdle is signalled while there are none. The
  // timer's memory may go only once they are done (PeriodicTimerDestroy).
  volatile LONG queuedWork;
  KEVENT workIdle;
};

VOID PeriodicTimerInit(PeriodicTimer* timer, DeviceLifetime* device, ULONG periodMs, PERIODIC_TIMER_CALLBACK* callback,
                       PVOID context);
// In the owner's context, like Start and Cancel.
VOID PeriodicTimerSetCallback(PeriodicTimer* timer, PERIODIC_TIMER_CALLBACK* callback, PVOID context);
// periodMs 0 keeps the stored period. Arming takes a remove-lock reference (none is taken when the device is
// being removed: the timer stays unarmed); starting an armed timer re-sets it with no second reference.
VOID PeriodicTimerStart(PeriodicTimer* timer, ULONG periodMs);
// Disarms the timer and returns its reference. Work items already queued still run, and skip the owner.
VOID PeriodicTimerCancel(PeriodicTimer* timer);
// Passive level. Cancels the timer, then waits for its queued DPC and every work item it queued, so the
// caller may free the timer's memory afterwards.
VOID PeriodicTimerDestroy(PeriodicTimer* timer);
