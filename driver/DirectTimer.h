// A 1 ms timer whose callback runs in its DPC, at DISPATCH_LEVEL (the callback must not block). Like the
// periodic timer it holds a remove-lock reference while armed and calls its owner only while the device is
// started.
#pragma once

#include <ntddk.h>

#include "DeviceLifetime.h"

typedef VOID DIRECT_TIMER_CALLBACK(PVOID context);

struct DirectTimer {
  DeviceLifetime* device;
  KTIMER timer;
  KDPC dpc;
  volatile LONG armed;
  volatile LONG64 referenceTime;  // written by the owner when it arms the timer; cleared by the DPC and cancel
  DIRECT_TIMER_CALLBACK* callback;
  PVOID callbackContext;
};

VOID DirectTimerInit(DirectTimer* timer, DeviceLifetime* device, DIRECT_TIMER_CALLBACK* callback, PVOID context);
// When not armed: takes a remove-lock reference (FALSE, and nothing armed, when refused) and sets the timer
// to 1 ms, every 1 ms. When armed already only the reference time is replaced. Up to DISPATCH_LEVEL.
BOOLEAN DirectTimerArm(DirectTimer* timer, LONG64 referenceTime);
// Disarms the timer and returns its reference; TRUE when the kernel still had the timer queued. Up to
// DISPATCH_LEVEL.
BOOLEAN DirectTimerCancel(DirectTimer* timer);
// Passive level. Cancels the timer and waits until its DPC can no longer run, so the caller may free it.
VOID DirectTimerDestroy(DirectTimer* timer);
