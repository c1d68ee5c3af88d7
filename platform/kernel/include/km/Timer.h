// Kernel timers on the machine's clock (sim/Scheduler.h): in manual clock mode a test steps time and sees
// exactly the expiries due. An expiry signals the timer (a dispatcher object) and queues its DPC.
//
// Expiries fall on the system's clock interrupts: a due time is rounded up to the current timer resolution
// (15.625 ms unless someone asked for finer with ExSetTimerResolution). A periodic timer's next due time is
// its previous one plus the period, so it does not drift.
#pragma once

#include <km/Dpc.h>
#include <km/Sync.h>
#include <sim/Scheduler.h>

typedef enum _TIMER_TYPE { NotificationTimer, SynchronizationTimer } TIMER_TYPE;

typedef struct _KTIMER {
  DISPATCHER_HEADER Header;
  sim::ScheduledEvent Expiry;
  ULONGLONG DueTime;  // machine time of the next expiry
  LONG Period;        // milliseconds, 0 for a one-shot timer
  PKDPC Dpc;
} KTIMER, *PKTIMER, *PRKTIMER;

VOID KeInitializeTimer(PKTIMER Timer);
VOID KeInitializeTimerEx(PKTIMER Timer, TIMER_TYPE Type);
// DueTime: negative relative, in 100 ns units; positive absolute system time. Re-arming an armed timer
// cancels it first (as KeCancelTimer) and replaces its due time, period and DPC. Each answers whether the
// timer was armed (queued) before.
BOOLEAN KeSetTimer(PKTIMER Timer, LARGE_INTEGER DueTime, PKDPC Dpc);
BOOLEAN KeSetTimerEx(PKTIMER Timer, LARGE_INTEGER DueTime, LONG Period, PKDPC Dpc);
// Waits for an expiry of the timer that is running. TRUE when the timer was still queued (one not yet
// expired, or any periodic one): it is taken off, and the DPC call an earlier expiry queued is cancelled with
// it. FALSE when it was not queued: the DPC its last expiry queued still runs. Either way a DPC routine that
// already started may still be running (KeFlushQueuedDpcs waits for it).
BOOLEAN KeCancelTimer(PKTIMER Timer);
BOOLEAN KeReadStateTimer(PKTIMER Timer);

// DesiredTime in 100 ns units. Each SetResolution TRUE asks for a resolution and must be matched by one
// FALSE. The resolution is the finest asked for (never below 0.5 ms) or the default 15.625 ms when nobody
// asks. It is the machine's one resolution (sim/TimerResolution.h), which user mode's timeBeginPeriod asks too.
// Answers the resolution now in force.
ULONG ExSetTimerResolution(ULONG DesiredTime, BOOLEAN SetResolution);
