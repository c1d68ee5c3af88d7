// Kernel dispatcher objects (events, mutexes, semaphores) and the waits on them. Their header is the
// machine's shared dispatcher header, so kernel and user mode wait on the same objects (an event created in
// user mode and referenced by handle is a KEVENT here).
//
// Waits: a null time-out waits forever; a negative one is relative, in 100 ns units; a positive one is an
// absolute system time (KeQuerySystemTime); zero polls. All count on the machine's clock. Waiting with any
// time-out but zero above APC_LEVEL, or while holding a spin lock, is a verifier failure.
#pragma once

#include <km/KernelTypes.h>
#include <sim/Dispatcher.h>

typedef sim::DispatcherHeader DISPATCHER_HEADER;

typedef enum _EVENT_TYPE { NotificationEvent, SynchronizationEvent } EVENT_TYPE;

typedef struct _KEVENT {
  DISPATCHER_HEADER Header;
} KEVENT, *PKEVENT, *PRKEVENT;

typedef struct _KMUTANT {
  DISPATCHER_HEADER Header;
} KMUTANT, *PKMUTANT, *PRKMUTANT, KMUTEX, *PKMUTEX, *PRKMUTEX;

typedef struct _KSEMAPHORE {
  DISPATCHER_HEADER Header;
} KSEMAPHORE, *PKSEMAPHORE, *PRKSEMAPHORE;

// The caller's wait blocks for more than THREAD_WAIT_OBJECTS objects. The machine keeps its own, so the
// array only has to be there.
typedef struct _KWAIT_BLOCK {
  PVOID Reserved[6];
} KWAIT_BLOCK, *PKWAIT_BLOCK, *PRKWAIT_BLOCK;
#define THREAD_WAIT_OBJECTS 3
#define MAXIMUM_WAIT_OBJECTS 64

VOID KeInitializeEvent(PRKEVENT Event, EVENT_TYPE Type, BOOLEAN State);
// Each answers the state before the call. Increment and Wait are accepted and have no effect here.
LONG KeSetEvent(PRKEVENT Event, KPRIORITY Increment, BOOLEAN Wait);
LONG KeResetEvent(PRKEVENT Event);
VOID KeClearEvent(PRKEVENT Event);
LONG KePulseEvent(PRKEVENT Event, KPRIORITY Increment, BOOLEAN Wait);
LONG KeReadStateEvent(PRKEVENT Event);

VOID KeInitializeMutex(PRKMUTEX Mutex, ULONG Level);
// Releasing a mutex the caller does not own is a verifier failure.
LONG KeReleaseMutex(PRKMUTEX Mutex, BOOLEAN Wait);
LONG KeReadStateMutex(PRKMUTEX Mutex);

VOID KeInitializeSemaphore(PRKSEMAPHORE Semaphore, LONG Count, LONG Limit);
// Releasing beyond the limit is a verifier failure.
LONG KeReleaseSemaphore(PRKSEMAPHORE Semaphore, KPRIORITY Increment, LONG Adjustment, BOOLEAN Wait);
LONG KeReadStateSemaphore(PRKSEMAPHORE Semaphore);

// STATUS_SUCCESS or STATUS_TIMEOUT.
NTSTATUS KeWaitForSingleObject(PVOID Object, KWAIT_REASON WaitReason, KPROCESSOR_MODE WaitMode, BOOLEAN Alertable,
                               PLARGE_INTEGER Timeout);
// STATUS_WAIT_0 + the index answered by a wait-any, STATUS_WAIT_0 for a wait-all, or STATUS_TIMEOUT. More
// than THREAD_WAIT_OBJECTS objects need a WaitBlockArray.
NTSTATUS KeWaitForMultipleObjects(ULONG Count, PVOID Object[], WAIT_TYPE WaitType, KWAIT_REASON WaitReason,
                                  KPROCESSOR_MODE WaitMode, BOOLEAN Alertable, PLARGE_INTEGER Timeout,
                                  PKWAIT_BLOCK WaitBlockArray);
// Interval as a wait's time-out (not null). Answers STATUS_SUCCESS.
NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE WaitMode, BOOLEAN Alertable, PLARGE_INTEGER Interval);
