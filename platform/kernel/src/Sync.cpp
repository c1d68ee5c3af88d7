/*
 * Maps the kernel's event, mutex, semaphore, wait and delay calls onto the machine's dispatcher
 * objects. Each call first checks its IRQL and lock rules and reports any breach through the
 * verifier. Each object carries a dispatcher header that the sim calls act on. Waits gather those
 * headers, turn the kernel time-out into a machine deadline, and turn the sim's answer back into a
 * status.
 */
#include <km/Assert.h>
#include <km/Sync.h>
#include <km/Verifier.h>

#include "ThreadState.h"
#include "TimeBase.h"

namespace kernel {
namespace {

// Blocking above APC_LEVEL or under a spin lock would hang a real machine; a poll (zero time-out) may run
// at DISPATCH_LEVEL.
void VerifyWait(const char* call, bool poll) {
  // A blocking wait under a spin lock is reported once as that failure, with no second report
  // about the IRQL.
  if (!poll && CurrentThreadState().heldCount > 0) {
    VerifyNoSpinLockHeld(call);
    return;
  }
  if (poll) {
    VerifyIrqlAtMost(call, DISPATCH_LEVEL);
  } else if (CurrentThreadState().irql > APC_LEVEL) {
    VerifierFailure(call, "called at %s with %s; only a zero time-out may be used above APC_LEVEL",
                    IrqlName(CurrentThreadState().irql), "a time-out other than zero");
  }
}

// A missing time-out means the wait has no end, so it becomes sim::kNever.
sim::Ticks DeadlineOf(PLARGE_INTEGER timeout) { return timeout ? MachineTimeOf(timeout->QuadPart) : sim::kNever; }

NTSTATUS Wait(const char* call, ULONG count, PVOID objects[], WAIT_TYPE type, PLARGE_INTEGER timeout) {
  // Only a time-out that is present and exactly zero counts as a poll. A null pointer waits
  // without end and is checked as blocking.
  VerifyWait(call, timeout && timeout->QuadPart == 0);
  // The array is sized for the largest count KeWaitForMultipleObjects lets through;
  // KeWaitForSingleObject passes 1.
  sim::DispatcherHeader* headers[MAXIMUM_WAIT_OBJECTS];
  for (ULONG i = 0; i < count; ++i) headers[i] = static_cast<sim::DispatcherHeader*>(objects[i]);
  uint32_t result = sim::WaitForObjects(count, headers, type == WaitAll ? sim::WaitType::All : sim::WaitType::Any,
                                        DeadlineOf(timeout));
  // Any other result r becomes STATUS_WAIT_0 + r, so 2 gives STATUS_WAIT_0 + 2.
  return result == sim::kWaitTimedOut ? STATUS_TIMEOUT : static_cast<NTSTATUS>(STATUS_WAIT_0 + result);
}

}  // namespace
}  // namespace kernel

using namespace kernel;

VOID KeInitializeEvent(PRKEVENT Event, EVENT_TYPE Type, BOOLEAN State) {
  sim::InitializeEvent(&Event->Header,
                       Type == NotificationEvent ? sim::DispatcherType::NotificationEvent
                                                 : sim::DispatcherType::SynchronizationEvent,
                       State != FALSE);
}

LONG KeSetEvent(PRKEVENT Event, KPRIORITY Increment, BOOLEAN Wait) {
  VerifyIrqlAtMost("KeSetEvent", DISPATCH_LEVEL);
  return sim::SetEvent(&Event->Header);
}

LONG KeResetEvent(PRKEVENT Event) {
  VerifyIrqlAtMost("KeResetEvent", DISPATCH_LEVEL);
  return sim::ResetEvent(&Event->Header);
}

VOID KeClearEvent(PRKEVENT Event) {
  VerifyIrqlAtMost("KeClearEvent", DISPATCH_LEVEL);
  // Does the same as KeResetEvent but drops the previous state.
  sim::ResetEvent(&Event->Header);
}

LONG KePulseEvent(PRKEVENT Event, KPRIORITY Increment, BOOLEAN Wait) {
  VerifyIrqlAtMost("KePulseEvent", DISPATCH_LEVEL);
  return sim::PulseEvent(&Event->Header);
}

LONG KeReadStateEvent(PRKEVENT Event) { return sim::ReadState(&Event->Header); }

VOID KeInitializeMutex(PRKMUTEX Mutex, ULONG Level) {
  VerifyIrqlAtMost("KeInitializeMutex", PASSIVE_LEVEL);
  sim::InitializeMutex(&Mutex->Header);
}

LONG KeReleaseMutex(PRKMUTEX Mutex, BOOLEAN Wait) {
  VerifyIrqlAtMost("KeReleaseMutex", DISPATCH_LEVEL);
  int32_t previous = 0;
  // A release that the sim refuses is reported, and previous is still returned as the sim left it,
  // starting from 0.
  if (!sim::ReleaseMutex(&Mutex->Header, &previous)) {
    VerifierFailure("KeReleaseMutex", "mutex %p released by a thread that does not own it", static_cast<void*>(Mutex));
  }
  return previous;
}

namespace kernel {

void AssertHeld(PRKMUTEX mutex, const char* call) {
  // The ownership question goes to the sim, and a failure is reported without stopping the caller.
  if (!sim::OwnsMutex(&mutex->Header)) {
    VerifierFailure(call, "needs mutex %p owned by its caller; this thread does not own it", static_cast<void*>(mutex));
  }
}

}  // namespace kernel

LONG KeReadStateMutex(PRKMUTEX Mutex) { return sim::ReadState(&Mutex->Header); }

VOID KeInitializeSemaphore(PRKSEMAPHORE Semaphore, LONG Count, LONG Limit) {
  sim::InitializeSemaphore(&Semaphore->Header, Count, Limit);
}

LONG KeReleaseSemaphore(PRKSEMAPHORE Semaphore, KPRIORITY Increment, LONG Adjustment, BOOLEAN Wait) {
  VerifyIrqlAtMost("KeReleaseSemaphore", DISPATCH_LEVEL);
  int32_t previous = 0;
  if (!sim::ReleaseSemaphore(&Semaphore->Header, Adjustment, &previous)) {
    VerifierFailure("KeReleaseSemaphore", "semaphore %p released by %d from %d beyond its limit",
                    static_cast<void*>(Semaphore), Adjustment, previous);
  }
  return previous;
}

LONG KeReadStateSemaphore(PRKSEMAPHORE Semaphore) { return sim::ReadState(&Semaphore->Header); }

NTSTATUS KeWaitForSingleObject(PVOID Object, KWAIT_REASON WaitReason, KPROCESSOR_MODE WaitMode, BOOLEAN Alertable,
                               PLARGE_INTEGER Timeout) {
  return Wait("KeWaitForSingleObject", 1, &Object, WaitAny, Timeout);
}

NTSTATUS KeWaitForMultipleObjects(ULONG Count, PVOID Object[], WAIT_TYPE WaitType, KWAIT_REASON WaitReason,
                                  KPROCESSOR_MODE WaitMode, BOOLEAN Alertable, PLARGE_INTEGER Timeout,
                                  PKWAIT_BLOCK WaitBlockArray) {
  // Zero objects, or more than MAXIMUM_WAIT_OBJECTS, would not fit the header array in Wait, so
  // these calls return before reaching it.
  if (Count == 0 || Count > MAXIMUM_WAIT_OBJECTS) {
    VerifierFailure("KeWaitForMultipleObjects", "called with %u objects; 1 to %d are allowed", Count,
                    MAXIMUM_WAIT_OBJECTS);
    return STATUS_INVALID_PARAMETER;
  }
  // The missing array is reported but the wait still goes ahead, because WaitBlockArray is never
  // passed on to Wait.
  if (Count > THREAD_WAIT_OBJECTS && !WaitBlockArray) {
    VerifierFailure("KeWaitForMultipleObjects", "waits on %u objects without a wait block array", Count);
  }
  return Wait("KeWaitForMultipleObjects", Count, Object, WaitType, Timeout);
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE WaitMode, BOOLEAN Alertable, PLARGE_INTEGER Interval) {
  // Always checked as blocking, even for a zero interval, so the call is reported above APC_LEVEL
  // or under a spin lock.
  VerifyWait("KeDelayExecutionThread", false);
  // Interval is read without a null check. A negative value counts from now.
  sim::DelayUntil(MachineTimeOf(Interval->QuadPart));
  return STATUS_SUCCESS;
}
